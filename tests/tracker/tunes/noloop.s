; A tune that never repeats itself - voice 1's pitch rises by one register
; step every frame from $0800, and the gate is struck every 16 frames, so
; no two frames in ten minutes hold the same registers.
;
; Built with xa65 into a PSID file (psid_header.inc), then the C64 program.

load    = $1000

#define TITLE "Ever upwards"
#include "psid_header.inc"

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
