; A tune whose init takes about three frames - it sets the volume, counts
; down for 60,000 cycles or so, then sets voice 1's envelope - and whose
; play routine strikes a new note on voice 1 every 4 calls from a call
; counter. On the full C64 the first play call comes when init returns, in
; the C64's fourth frame, and the song starts there.

sid     = $d400
count   = $fb

        * = $1000
init    lda #0
        sta count
        lda #$0f
        sta sid+24
        jmp slow

        .dsb $1020-*, 0         ; play at $1020
play    inc count
        lda count
        lsr
        lsr
        and #7
        tax
        lda notelo,x
        sta sid+0
        lda notehi,x
        sta sid+1
        ldy #$21
        lda count
        and #3
        bne gate
        ldy #$20
gate    sty sid+4
        rts

; 47 rounds of 256 x 5 cycles
slow    ldy #47
        ldx #0
wait    dex
        bne wait
        dey
        bne wait
        lda #$09
        sta sid+5
        lda #$a0
        sta sid+6
        rts

; C major from C4, PAL frequency values
notelo  .byt $67, $89, $ed, $3b, $13, $45, $da, $ce
notehi  .byt $11, $13, $15, $17, $1a, $1d, $20, $22
