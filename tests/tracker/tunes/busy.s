; A tune too busy for the replayers tables over ten minutes - voices 1 and
; 2 strike a note every 3 frames, each at a pitch a 16-bit shift register
; picks anew each time (voice 1 its high byte, voice 2 its low byte), so no
; two bars are alike.
;
; Built with xa65 into a PSID file (psid_header.inc), then the C64 program.

load    = $1000

#define TITLE "Never the same"
#include "psid_header.inc"

sid     = $d400

init    lda #$0f
        sta sid + $18
        lda #$00
        sta sid + 5
        lda #$f0
        sta sid + 6
        lda #$08
        sta sid + 3
        sta sid + 10
        lda #$00
        sta sid + 12
        lda #$f0
        sta sid + 13
        lda #$2d
        sta seed
        lda #$93
        sta seed + 1
        lda #0
        sta step
        rts

play    lda step
        bne poff
        lsr seed + 1            ; a new pitch - the next state of the register
        ror seed
        bcc pkeep
        lda seed + 1
        eor #$b4
        sta seed + 1
pkeep   lda seed + 1
        sta sid + 1             ; voice 1 frequency high byte - the pitch
        lda seed
        lsr
        ora #$08
        sta sid + 8             ; voice 2 - lower
        lda #$41
        sta sid + 4
        sta sid + 11
        jmp pnext
poff    cmp #2
        bne pnext
        lda #$40
        sta sid + 4
        sta sid + 11
pnext   inc step
        lda step
        cmp #3
        bne pdone
        lda #0
        sta step
pdone   rts

seed    .byt 0, 0
step    .byt 0
