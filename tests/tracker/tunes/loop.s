; An intro, then a loop - voice 1 plays four notes of 24 frames once, then
; 25 notes of 24 frames (600 frames, 12 seconds) over and over.
;
; Built with xa65 into a PSID file (psid_header.inc), then the C64 program.

load    = $1000

#define TITLE "Intro and a loop"
#include "psid_header.inc"

#include "note_engine.inc"


#include "loop_notes.inc"
