; A tune timed by CIA 1's timer A (its header's speed bit is set for song
; 1), whose init sets the timer to 9,828 cycles - twice per PAL frame.
; Play counts its calls in voice 1's frequency register.

sid     = $d400
calls   = $fb

        * = $1000
init    lda #<9827              ; the timer counts latch + 1 cycles
        sta $dc04
        lda #>9827
        sta $dc05
        lda #0
        sta calls
        sta calls+1
        rts

        .dsb $1020-*, 0         ; play at $1020
play    inc calls
        bne write
        inc calls+1
write   lda calls
        sta sid+0
        lda calls+1
        sta sid+1
        rts
