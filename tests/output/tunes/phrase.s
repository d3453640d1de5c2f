; A two-bar phrase that repeats - sixteen eighth notes of 12 frames on voice 1
; (a square wave, its gate off for the last 2 frames of each), over and over.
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
name    .asc "Two bars, four times"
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
