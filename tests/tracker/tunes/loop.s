; An intro, then a loop - voice 1 plays four notes of 24 frames once, then
; 25 notes of 24 frames (600 frames, 12 seconds) over and over.
;
; Built with xa65 into a PSID file (psid_header.inc), then the C64 program.

load    = $1000

#define TITLE "Intro and a loop"
#include "psid_header.inc"

#include "note_engine.inc"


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
