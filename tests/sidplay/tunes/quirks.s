; A tune that needs the real 6510 - its play routine counts with DCP,
; keeps its note number in decimal (SED, ADC) and writes it with LAX and
; SAX, none of which the minimal machine runs as the chip does.
;
; Every 4 play calls the note number n goes up by one in decimal (09 is
; followed by 10); voice 1's frequency is then high byte n, low byte
; n AND $F0.

sid     = $d400
timer   = $fb
note    = $fc

        * = $1000
init    lda #4
        sta timer
        lda #0
        sta note
        rts

        .dsb $1020-*, 0         ; play at $1020
play    lda #0
        .byt $c7, timer         ; DCP timer - decrement, compare with A
        bne write
        lda #4
        sta timer
        sed
        clc
        lda note
        adc #1
        sta note
        cld
write   .byt $a7, note          ; LAX note - A and X both get the note number
        stx sid+1
        lda #$f0
        .byt $8f, <sid, >sid    ; SAX sid - store A AND X
        lda #$41
        sta sid+4
        lda #$0f
        sta sid+24
        rts
