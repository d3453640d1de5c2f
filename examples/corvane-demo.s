; Frere Jacques as a three-voice round, an example tune for Corvane.
;
; A PSID file built from this one source with xa65, the 124-byte version 2
; header comes first, then the C64 program with its load address in front.
; The melody is traditional. The three SID voices sing it an octave apart,
; each two bars behind the one before, so all three move at once and both
; TIA channels get real tones.
;
; Build with   xa -o corvane-demo.sid corvane-demo.s
; (xa65 reads a colon as a statement separator, even in comments.)

load    = $1000

; --- PSID header (big-endian fields) ---------------------------------------
        * = 0
        .asc "PSID"
        .byt $00, $02           ; version 2
        .byt $00, $7c           ; data offset, right after this header
        .byt $00, $00           ; load address 0, so it is taken from the data
        .byt >init, <init
        .byt >play, <play
        .byt $00, $01           ; one song
        .byt $00, $01           ; which starts first
        .byt $00, $00, $00, $00 ; play once a frame from the vertical blank
name    .asc "Frere Jacques (round)"
        .dsb name + 32 - *, 0
author  .asc "Traditional, arr. Corvane"
        .dsb author + 32 - *, 0
rel     .asc "2026 Corvane example"
        .dsb rel + 32 - *, 0
        .byt $00, $14           ; flags PAL and MOS 6581
        .byt $00, $00, $00, $00 ; no relocation info, one SID

; --- C64 program -------------------------------------------------------------
        .word load
        * = load

sid     = $d400
tmp     = $fb                   ; zero page scratch
tmplo   = $fc

init    ldx #$18                ; silence all 25 SID registers
        lda #0
clear   sta sid,x
        dex
        bpl clear
        lda #$0f                ; full volume, no filter
        sta sid + $18
        ldx #2
setup   ldy voiceoff,x
        lda #$09                ; quick attack, short decay
        sta sid + 5,y
        lda #$a6                ; sustain high, short release
        sta sid + 6,y
        lda #$08                ; 50 % pulse width for the pulse voice
        sta sid + 3,y
        lda start,x
        sta pos,x
        lda #1                  ; first note on the first play call
        sta timer,x
        dex
        bpl setup
        rts

; Once a frame, count each voice's note down, release its gate two frames
; before the next note so repeated notes are heard, and start the next note
; when the count runs out.
play    ldx #2
pvoice  dec timer,x
        bne pgate
        jsr note
        jmp pnext
pgate   lda timer,x
        cmp #2
        bne pnext
        ldy voiceoff,x
        lda wave,x              ; waveform without the gate bit
        sta sid + 4,y
pnext   dex
        bpl pvoice
        rts

; Starts the next note of voice X. Melody bytes are (semitone, frames)
; pairs, and a byte with bit 7 set starts the melody again.
note    ldy pos,x
        lda melody,y
        bpl nplay
        ldy #0
        lda melody
nplay   clc
        adc transpose,x
        asl
        sta tmp
        lda melody + 1,y
        sta timer,x
        iny
        iny
        tya
        sta pos,x
        ldy tmp
        lda freqs,y
        sta tmplo
        lda freqs + 1,y
        ldy voiceoff,x
        sta sid + 1,y
        lda tmplo
        sta sid,y
        lda wave,x
        ora #$01                ; gate on
        sta sid + 4,y
        rts

voiceoff .byt 0, 7, 14
wave     .byt $40, $10, $20     ; pulse, triangle, sawtooth
transpose .byt 12, 0, 244       ; voice 1 an octave up, voice 3 an octave down
start    .byt 0, 52, 28         ; bars 1, 7 and 5, two bars apart
pos      .byt 0, 0, 0
timer    .byt 0, 0, 0

; Semitones counted from C2; in the melody, C4 = 24. Durations in frames 
; a quarter note is 24 (125 beats a minute at 50 frames a second).
; The round is already going when the tune starts, so voice 2 sings two
; bars behind voice 1 and voice 3 two bars behind voice 2 from the first
; frame on.
C4 = 24
D4 = 26
E4 = 28
F4 = 29
G4 = 31
A4 = 33
G3 = 19
QN = 24
HN = 48
EN = 12

melody  .byt C4, QN, D4, QN, E4, QN, C4, QN
        .byt C4, QN, D4, QN, E4, QN, C4, QN
        .byt E4, QN, F4, QN, G4, HN
        .byt E4, QN, F4, QN, G4, HN
        .byt G4, EN, A4, EN, G4, EN, F4, EN, E4, QN, C4, QN
        .byt G4, EN, A4, EN, G4, EN, F4, EN, E4, QN, C4, QN
        .byt C4, QN, G3, QN, C4, HN
        .byt C4, QN, G3, QN, C4, HN
        .byt $ff

; SID frequency register values for a PAL C64 (985,248 Hz clock), C2 to B5.
freqs   .word 1114, 1180, 1250, 1325, 1403, 1487, 1575, 1669, 1768, 1873, 1985, 2103
        .word 2228, 2360, 2500, 2649, 2807, 2973, 3150, 3338, 3536, 3746, 3969, 4205
        .word 4455, 4720, 5001, 5298, 5613, 5947, 6300, 6675, 7072, 7493, 7938, 8410
        .word 8910, 9440, 10001, 10596, 11226, 11894, 12601, 13350, 14144, 14985, 15876, 16820
