; Corvane's Atari 2600 player: plays the two tone tables of "tsmsong.h" on the
; TIA's two sound channels and loops at the end. 4 KiB cartridge, NTSC.
;
; Assemble beside a "tsmsong.h" made by corvane-cli, with tones.h and vcs.h:
;   dasm player.asm -f3 -ocart.bin
;
; The song fills most of the ROM: channel 1's table at $F100-$F7FE, channel
; 2's at $F800-$FEFE. The player lives in what is left, $F000-$F0FF and
; $FF00-$FFFB, with the 6502 vectors at $FFFC. The resolution value sits at
; the fixed byte $F0FF, so a program can place a new song into a copy of
; this image without assembling it again.
;
; A table byte is the tone's index: bits 7-5 pick the distortion (AUDC),
; bits 4-0 are the frequency divider (AUDF), and tone 0 (SILENT) is volume
; 0. Both channels step to the next byte when (frame counter AND
; SIDRES_AND_VAL) = 0, so each byte plays for SIDRES_AND_VAL + 1 frames.
;
; The frame is timed by WSYNC alone, 262 lines: 3 of VSYNC, 37 of VBLANK
; (the song's work is done in the first of them, one scanline per piece),
; 192 visible lines and 30 of overscan. The top half of the screen shows
; channel 1's tone as a colour, the bottom half channel 2's: the hue says
; the distortion, the brightness the pitch, black is silence.
;
; No BRK, RTI or decimal arithmetic, and no interrupts.

        processor 6502

        include "vcs.h"         ; the TIA's register names

SONG_STEPS  = 1791      ; bytes in each channel's table
TONE_VOLUME = 15        ; AUDV of every tone but SILENT

; RAM ($80-$FF)
Frame   = $80           ; counts frames, wraps at 256
Song1   = $81           ; pointer to channel 1's current byte (2 bytes)
Song2   = $83           ; pointer to channel 2's current byte (2 bytes)
Color1  = $85           ; background of the top half
Color2  = $86           ; background of the bottom half
Shade   = $87           ; scratch: brightness of the tone being set

        include "tones.h"

; Sets one channel from the byte its pointer points at, in two scanlines.
; {1} = pointer, {2} = channel (0 or 1), {3} = colour variable.
        MAC SET_VOICE
        ldy #0
        lda ({1}),y             ; the tone index
        tax
        and #$1F
        sta AUDF0+{2}           ; AUDF = index mod 32
        txa
        lsr
        lsr
        lsr
        lsr
        lsr
        tay                     ; family = index / 32
        lda FamilyAudc,y
        sta AUDC0+{2}
        lda #0
        cpx #1                  ; C set unless SILENT
        bcc .quiet
        lda #TONE_VOLUME
.quiet  sta AUDV0+{2}
        sta WSYNC
        txa                     ; SILENT stays black
        beq .black
        and #$1F
        eor #$1F                ; a small divider is a high pitch: brighter
        lsr
        and #$0E
        ora FamilyHue,y
.black  sta {3}
        sta WSYNC
        ENDM

        SEG code
        ORG $F000

Reset
        sei
        cld
        ldx #0
        txa
.clear  sta 0,x                 ; the TIA's registers and all of RAM
        inx
        bne .clear
        dex
        txs
        jsr Rewind

NextFrame
        lda #2
        sta VBLANK
        sta VSYNC
        sta WSYNC               ; 3 lines of VSYNC
        sta WSYNC
        sta WSYNC
        lda #0
        sta VSYNC

        ; VBLANK: 6 lines of song work, then 31 more
        SET_VOICE Song1, 0, Color1
        SET_VOICE Song2, 1, Color2
        jsr NextStep
        sta WSYNC
        ldx #31
.vblank sta WSYNC
        dex
        bne .vblank

        lda #0
        sta VBLANK              ; the beam is on from the next line
        lda Color1
        sta COLUBK
        ldx #96
.top    sta WSYNC
        dex
        bne .top
        lda Color2
        sta COLUBK
        ldx #96
.bottom sta WSYNC
        dex
        bne .bottom

        lda #2
        sta VBLANK              ; overscan
        lda #0
        sta COLUBK
        ldx #30
.over   sta WSYNC
        dex
        bne .over
        jmp NextFrame

; The distortion of each family of 32 tones.
FamilyAudc
        .byte 4                 ; SQUARE:  pure, divide by 2
        .byte 1                 ; SAW:     4-bit poly
        .byte 3                 ; ENGINE:  5-bit poly clocking the 4-bit poly
        .byte 6                 ; BASS:    pure, divide by 31
        .byte 7                 ; PITFALL: 5-bit poly, divide by 2
        .byte 8                 ; NOISE:   9-bit poly
        .byte 12                ; LEAD:    pure, divide by 6
        .byte 15                ; BUZZ:    5-bit poly, divide by 6

; The hue of each family on screen (NTSC palette).
FamilyHue
        .byte $C0, $80, $20, $60, $D0, $A0, $40, $F0

; Placed here, where the code above cannot grow into it unnoticed: dasm
; refuses an ORG below the current address.
        ORG $F0FF
Resolution
        .byte SIDRES_AND_VAL

        include "tsmsong.h"

        ORG $FF00

; Counts the frame and, when the resolution says so, moves both pointers to
; the next byte, back to the first after the last. Two scanlines on every
; path, the caller ending the second.
NextStep
        inc Frame
        lda Frame
        and Resolution
        bne .hold
        inc Song1
        bne .low1
        inc Song1+1
.low1   inc Song2
        bne .hold
        inc Song2+1
.hold   sta WSYNC
        lda Frame
        and Resolution
        bne .same
        lda Song1
        cmp #<(channeldata1 + SONG_STEPS)
        bne .same
        lda Song1+1
        cmp #>(channeldata1 + SONG_STEPS)
        bne .same
Rewind
        lda #<channeldata1
        sta Song1
        lda #>channeldata1
        sta Song1+1
        lda #<channeldata2
        sta Song2
        lda #>channeldata2
        sta Song2+1
.same   rts

        ORG $FFFC
        .word Reset             ; reset
        .word Reset             ; IRQ/BRK: never taken
