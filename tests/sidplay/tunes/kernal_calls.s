; A PSID tune whose play routine calls the KERNAL's jump table as a tune
; reading the keyboard does - SCNKEY, then GETIN, which tells no key by
; A = 0 with carry clear (carry set would be an error); CHROUT on the way
; must keep A. Only when every answer is right does it play the melody -
; the next of eight notes on voice 1 (a sawtooth) every 8 calls, the gate
; retriggered with each; a wrong answer holds the note.

sid     = $d400
calls   = $fb
step    = $fc

        * = $1000
init    lda #0
        sta calls
        sta step
        lda #$09
        sta sid+5
        lda #$a0
        sta sid+6
        lda #$0f
        sta sid+24
        rts

        .dsb $1020-*, 0         ; play at $1020
play    lda #$41                ; the letter A
        jsr $ffd2               ; CHROUT
        cmp #$41
        bne wrong
        jsr $ff9f               ; SCNKEY
        lda #$ff
        sec
        jsr $ffe4               ; GETIN
        bcs wrong
        bne wrong
        lda calls
        and #7
        bne hold
        ldx step
        lda notelo,x
        sta sid+0
        lda notehi,x
        sta sid+1
        lda #$20
        sta sid+4
        lda #$21
        sta sid+4
        inx
        txa
        and #7
        sta step
hold    inc calls
wrong   rts

notelo  .byt $67, $89, $ed, $3b, $13, $45, $da, $ce
notehi  .byt $11, $13, $15, $17, $1a, $1d, $20, $22
