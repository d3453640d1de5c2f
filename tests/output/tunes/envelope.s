; One note held and let go, again and again - voice 1, a square wave whose
; envelope rises in 250 ms (attack 9), decays in 200 ms (decay 6) to sustain
; 8 and falls in 750 ms (release 9) once the gate goes off after 120 frames,
; with 120 frames before the next.
;
; Built with xa65 into a PSID file - the 124-byte version 2 header, then the
; C64 program with its load address in front.

load    = $1000

        * = 0
        .asc "PSID"
        .byt $00, $02
        .byt $00, $7c
        .byt $00, $00
        .byt >init, <init
        .byt >play, <play
        .byt $00, $01
        .byt $00, $01
        .byt $00, $00, $00, $00
name    .asc "Held and let go"
        .dsb name + 32 - *, 0
author  .asc "Corvane tests"
        .dsb author + 32 - *, 0
rel     .asc "2026"
        .dsb rel + 32 - *, 0
        .byt $00, $14           ; PAL, MOS 6581
        .byt $00, $00, $00, $00

        .word load
        * = load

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
