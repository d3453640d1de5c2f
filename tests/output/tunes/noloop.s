; A tune that never repeats itself - voice 1's pitch rises by one register
; step every frame from $0800, and the gate is struck every 16 frames, so
; no two frames in ten minutes hold the same registers.
;
; Built with xa65 into a PSID file - the 124-byte version 2 header, then the
; C64 program with its load address in front.

load    = $1000

        * = 0
        .asc "PSID"
        .byt $00, $02
        .byt $00, $7c
        .byt $00, $00
        .byt >init, <init
        .byt >play, <play
        .byt $00, $01
        .byt $00, $01
        .byt $00, $00, $00, $00
name    .asc "Ever upwards"
        .dsb name + 32 - *, 0
author  .asc "Corvane tests"
        .dsb author + 32 - *, 0
rel     .asc "2026"
        .dsb rel + 32 - *, 0
        .byt $00, $14           ; PAL, MOS 6581
        .byt $00, $00, $00, $00

        .word load
        * = load

sid     = $d400

init    lda #$0f
        sta sid + $18
        lda #$09
        sta sid + 5
        lda #$a6
        sta sid + 6
        lda #$08
        sta sid + 3
        lda #$00
        sta freq
        lda #$08
        sta freq + 1
        lda #0
        sta count
        rts

play    inc freq
        bne pset
        inc freq + 1
pset    lda freq
        sta sid
        lda freq + 1
        sta sid + 1
        inc count
        lda count
        and #$0f
        beq pstrike
        cmp #$0e
        bne pdone
        lda #$40                ; the gate off two frames before the next strike
        sta sid + 4
        rts
pstrike lda #$41
        sta sid + 4
pdone   rts

freq    .word 0
count   .byt 0
