; One note held and let go, again and again - voice 1, a square wave whose
; envelope rises in 250 ms (attack 9), decays in 200 ms (decay 6) to sustain
; 8 and falls in 750 ms (release 9) once the gate goes off after 120 frames,
; with 120 frames before the next.
;
; Built with xa65 into a PSID file (psid_header.inc), then the C64 program.

load    = $1000

#define TITLE "Held and let go"
#include "psid_header.inc"

#include "note_engine.inc"


active  .byt 1, 0, 0
listlo  .byt <held, <held, <held
listhi  .byt >held, >held, >held
loopat  .byt 0, 0, 0
wave    .byt $40, $40, $40
ad      .byt $96, $96, $96
sr      .byt $89, $89, $89
lead    .byt 120, 120, 120
held
        .byt $67, $11, 240
        .byt 0, 0, 0
