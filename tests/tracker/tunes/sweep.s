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

active  .byt 1, 0, 0
listlo  .byt <tune, <tune, <tune
listhi  .byt >tune, >tune, >tune
loopat  .byt 12, 12, 12
wave    .byt $40, $40, $40
ad      .byt $09, $09, $09
sr      .byt $a6, $a6, $a6
lead    .byt 2, 2, 2
tune
        .byt $67, $11, 24
        .byt $70, $12, 24
        .byt $89, $13, 24
        .byt $b2, $14, 24
        .byt $ce, $22, 24
        .byt $11, $27, 24
        .byt $da, $2b, 24
        .byt $76, $2e, 24
        .byt $26, $34, 24
        .byt $89, $3a, 24
        .byt $b4, $41, 24
        .byt $9c, $45, 24
        .byt $b4, $41, 24
        .byt $89, $3a, 24
        .byt $26, $34, 24
        .byt $76, $2e, 24
        .byt $da, $2b, 24
        .byt $11, $27, 24
        .byt $ce, $22, 24
        .byt $da, $20, 24
        .byt $45, $1d, 24
        .byt $13, $1a, 24
        .byt $3b, $17, 24
        .byt $ed, $15, 24
        .byt $89, $13, 24
        .byt $3b, $17, 24
        .byt $45, $1d, 24
        .byt $13, $1a, 24
        .byt $02, $1f, 24
        .byt 0, 0, 0
