; A driver that hard-restarts every note - the play call that strikes a note
; switches the gate off, writes the envelope, the frequency and the volume,
; and switches the gate on again, all within the one call. Between its
; notes a voice is not written at all. Init touches only RAM.
;
; Voice 1 - a pulse, the next of eight notes every 12 calls, attack 0,
;   decay 6, sustain 0, so each note fades out before the next is struck.
; Voice 2 - a sawtooth, the next note every 18 calls, decay 8, sustain 0.
; With sustain 0 a voice is heard only after an edge of its gate, and a machine
; that missed the gate going off and on within a call would hear the first
; note of each voice and then nothing.

sid     = $d400
count1  = $fb
note1   = $fc
count2  = $fd
note2   = $fe

        * = $1000
init    lda #0
        sta count1
        sta note1
        sta count2
        sta note2
        rts

        .dsb $1020-*, 0         ; play at $1020
play    dec count1
        bpl voice2
        lda #11
        sta count1
        ldx note1
        inx
        txa
        and #7
        sta note1
        tax
        lda #$40                ; gate off
        sta sid+4
        lda #$06
        sta sid+5
        lda #$00
        sta sid+6
        sta sid+2
        lda #$08
        sta sid+3
        lda notelo,x
        sta sid+0
        lda notehi,x
        sta sid+1
        lda #$0f
        sta sid+24
        lda #$41                ; gate on
        sta sid+4
voice2  dec count2
        bpl done
        lda #17
        sta count2
        ldx note2
        inx
        txa
        and #7
        sta note2
        tax
        lda #$20                ; gate off
        sta sid+11
        lda #$08
        sta sid+12
        lda #$00
        sta sid+13
        lda notelo,x
        sta sid+7
        lda notehi,x
        lsr
        sta sid+8
        lda #$21                ; gate on
        sta sid+11
done    rts

; C major from C4, PAL frequency values
notelo  .byt $67, $89, $ed, $3b, $13, $45, $da, $ce
notehi  .byt $11, $13, $15, $17, $1a, $1d, $20, $22
