; A drum that breaks into a held note - voices 1 and 2 hold notes of 48
; frames (square waves, voice 2 quieter), so both TIA channels are taken,
; and voice 3 strikes white noise every 24 frames, 12 frames after each note
; starts, its gate off 2 frames into each hit.
;
; Built with xa65 into a PSID file (psid_header.inc), then the C64 program.

load    = $1000

#define TITLE "Drum in the chord"
#include "psid_header.inc"

#include "note_engine.inc"


active  .byt 1, 1, 1
listlo  .byt <upper, <lower, <drum
listhi  .byt >upper, >lower, >drum
loopat  .byt 0, 0, 3
wave    .byt $40, $40, $80
ad      .byt $09, $09, $08
sr      .byt $a6, $66, $00
lead    .byt 2, 2, 22
upper
        .byt $ce, $22, 48
        .byt $da, $2b, 48
        .byt $26, $34, 48
        .byt $da, $2b, 48
        .byt 0, 0, 0
lower
        .byt $67, $11, 48
        .byt $ed, $15, 48
        .byt $13, $1a, 48
        .byt $ed, $15, 48
        .byt 0, 0, 0
; twelve frames of nothing (frequency 0), then a hit every 24 frames
drum
        .byt $00, $00, 12
        .byt $00, $20, 24
        .byt 0, 0, 0
