; A loop under a sweep that never repeats - the notes of "loop" (four of
; intro, then twenty-five that start over), while every frame moves voice
; 1s pulse width and the filters cutoff along a 16-bit count, so no two
; frames in ten minutes hold the same registers. The voice does not go
; through the filter, and its pulse never reaches width 0.
;
; Built with xa65 into a PSID file (psid_header.inc), then the C64 program.

load    = $1000

#define TITLE "Loop under a sweep"
#define EVERY_FRAME sweep
#include "psid_header.inc"

#include "note_engine.inc"

sweep   inc count
        bne sset
        inc count + 1
sset    lda count
        sta sid + 2             ; pulse width, low byte
        lda count + 1
        sta sid + $16           ; cutoff, high byte
        and #$07
        ora #$04
        sta sid + 3             ; pulse width, high nibble - $4xx to $7xx
        rts

count   .byt 0, 0

#include "loop_notes.inc"
