; Chords as arpeggios - voice 1 strikes a note every 6 frames (gate on at
; its first frame, off at its last), and within each note plays its chord
; one tone a frame, three frames round - root, third, fifth, root, third,
; fifth. Two chords take turns, each on tones the TIAs pure square plays
; exactly (AUDF 23, 19, 15 and 20, 16, 13), so the arpeggio is a motion of
; a few AUDF steps.
;
; Built with xa65 into a PSID file (psid_header.inc), then the C64 program.

load    = $1000

#define TITLE "Arpeggio chords"
#include "psid_header.inc"

sid     = $d400

init    lda #$0f
        sta sid + $18
        lda #$00
        sta sid + 5             ; attack 0, decay 0
        lda #$f0
        sta sid + 6             ; full sustain
        lda #$08
        sta sid + 3             ; a square wave
        lda #0
        sta step
        sta chord
        rts

play    lda step                ; the chords tone - step mod 3
        cmp #3
        bcc ptone
        sbc #3
ptone   clc
        adc chord
        tay
        lda freqlo,y
        sta sid
        lda freqhi,y
        sta sid + 1
        lda step
        bne poff
        lda #$41                ; the notes first frame - gate on
        sta sid + 4
        jmp pnext
poff    cmp #5
        bne pnext
        lda #$40                ; its last - gate off
        sta sid + 4
pnext   inc step
        lda step
        cmp #6
        bne pdone
        lda #0
        sta step
        lda chord               ; the other chord next
        eor #3
        sta chord
pdone   rts

step    .byt 0
chord   .byt 0
; 655.0, 786.0, 982.5 Hz, then 748.6, 924.7, 1122.9 Hz (PAL registers)
freqlo  .byt $92, $48, $5a, $cb, $82, $b1
freqhi  .byt $2b, $34, $41, $31, $3d, $4a
