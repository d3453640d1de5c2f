; A melody over a drum - voice 1 plays eighth notes of 12 frames (a square
; wave); voice 3 strikes white noise every 24 frames with a fast decay and
; its gate off 2 frames into each hit.
;
; Built with xa65 into a PSID file (psid_header.inc), then the C64 program.

load    = $1000

#define TITLE "Beat and tune"
#include "psid_header.inc"

#include "note_engine.inc"


active  .byt 1, 0, 1
listlo  .byt <tune, <tune, <drum
listhi  .byt >tune, >tune, >drum
loopat  .byt 0, 0, 0
wave    .byt $40, $40, $80
ad      .byt $09, $09, $08
sr      .byt $a6, $a6, $00
lead    .byt 2, 2, 22
tune
        .byt $67, $11, 12
        .byt $89, $13, 12
        .byt $ed, $15, 12
        .byt $3b, $17, 12
        .byt $13, $1a, 12
        .byt $45, $1d, 12
        .byt $da, $20, 12
        .byt $ce, $22, 12
        .byt 0, 0, 0
drum
        .byt $b4, $08, 24
        .byt 0, 0, 0
