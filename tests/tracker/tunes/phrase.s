; A two-bar phrase that repeats - sixteen eighth notes of 12 frames on voice 1
; (a square wave, its gate off for the last 2 frames of each), over and over.
;
; Built with xa65 into a PSID file (psid_header.inc), then the C64 program.

load    = $1000

#define TITLE "Two bars, four times"
#include "psid_header.inc"

#include "note_engine.inc"


active  .byt 1, 0, 0
listlo  .byt <phrase, <phrase, <phrase
listhi  .byt >phrase, >phrase, >phrase
loopat  .byt 0, 0, 0
wave    .byt $40, $40, $40
ad      .byt $09, $09, $09
sr      .byt $a6, $a6, $a6
lead    .byt 2, 2, 2
phrase
        .byt $67, $11, 12
        .byt $ed, $15, 12
        .byt $13, $1a, 12
        .byt $ce, $22, 12
        .byt $13, $1a, 12
        .byt $ed, $15, 12
        .byt $67, $11, 12
        .byt $ed, $15, 12
        .byt $3b, $17, 12
        .byt $45, $1d, 12
        .byt $ce, $22, 12
        .byt $76, $2e, 12
        .byt $ce, $22, 12
        .byt $45, $1d, 12
        .byt $3b, $17, 12
        .byt $89, $13, 12
        .byt 0, 0, 0
