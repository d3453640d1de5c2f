; More sounds than a module has slots - voice 1 strikes a note every 24 frames,
; each with the next of ten attack/decay settings (a square wave, gate off
; after 20 frames), and voice 3 strikes white noise every 24 frames, 12
; frames after each note, at the next of twenty pitches and three attacks.
;
; Built with xa65 into a PSID file (psid_header.inc), then the C64 program.

load    = $1000

#define TITLE "Too many sounds"
#include "psid_header.inc"

sid     = $d400

init    lda #$0f
        sta sid + $18
        lda #$08
        sta sid + 3
        lda #$a6
        sta sid + 6
        lda #$08                ; the drum - decay 8, no sustain
        sta sid + 19
        lda #$00
        sta sid + 20
        lda #$67
        sta sid
        lda #$11
        sta sid + 1
        lda #0
        sta count
        sta note
        sta hit
        sta shape
        rts

play    ldx count
        bne pnote
        ldy note                ; a new note with the next envelope
        lda ads,y
        sta sid + 5
        lda #$41
        sta sid + 4
        iny
        cpy #10
        bne pkeep
        ldy #0
pkeep   sty note
        jmp pnext
pnote   cpx #20
        bne pdrum
        lda #$40                ; the note's gate off
        sta sid + 4
        jmp pnext
pdrum   cpx #12
        bne poff
        ldy hit                 ; a drum hit at the next pitch
        lda drumlo,y
        sta sid + 14
        lda drumhi,y
        sta sid + 15
        lda #$81
        sta sid + 18
        ldx shape               ; and the next of three attacks
        lda drumad,x
        sta sid + 19
        inx
        cpx #3
        bne pshape
        ldx #0
pshape  stx shape
        ldx count
        iny
        cpy #20
        bne phit
        ldy #0
phit    sty hit
        jmp pnext
poff    cpx #14
        bne pnext
        lda #$80                ; the drum's gate off
        sta sid + 18
pnext   inx
        cpx #24
        bne pstore
        ldx #0
pstore  stx count
        rts

count   .byt 0
note    .byt 0
hit     .byt 0
shape   .byt 0
drumad  .byt $08, $28, $48
ads     .byt $09, $59, $69, $79, $89, $99, $a9, $b9, $c9, $d9
drumlo  .byt $00, $93, $4f, $42, $7b, $0d, $12, $ab, $03, $51, $da, $f9, $22, $ec, $16, $99, $b3, $fe, $8b, $00
drumhi  .byt $02, $02, $03, $04, $05, $07, $09, $0b, $0f, $13, $18, $1f, $29, $34, $44, $57, $70, $90, $ba, $f0
