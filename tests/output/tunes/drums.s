; A melody over a drum - voice 1 plays eighth notes of 12 frames (a square
; wave); voice 3 strikes white noise every 24 frames with a fast decay and
; its gate off 2 frames into each hit.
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
name    .asc "Beat and tune"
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
