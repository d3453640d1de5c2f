; A tune whose init sets the chip up once - the volume, the filter and every
; voice's waveform width and envelope - and whose play routine only strikes
; and releases the notes, with frequency and control, nothing else.
;
; Voice 1 - a pulse, the next of eight notes every 8 calls, gate off for
;   the last two calls of each.
; Voice 2 - a triangle an octave down, the same notes every 16 calls.

sid     = $d400
count   = $fb

        * = $1000
init    lda #0
        sta count
        jmp setup

        .dsb $1020-*, 0         ; play at $1020
play    inc count
        lda count
        lsr
        lsr
        lsr
        and #7
        tax
        lda notelo,x
        sta sid+0
        lda notehi,x
        sta sid+1
        ldy #$41
        lda count
        and #7
        cmp #6
        bcc v1gate
        ldy #$40
v1gate  sty sid+4
        lda count
        lsr
        lsr
        lsr
        lsr
        and #7
        tax
        lda notelo,x
        sta sid+7
        lda notehi,x
        lsr
        sta sid+8
        lda #$11
        sta sid+11
        rts

; the chip as the tune keeps it
setup   lda #$00
        sta sid+2
        lda #$08
        sta sid+3               ; the pulse width of voice 1, half
        lda #$09
        sta sid+5
        lda #$a6
        sta sid+6
        lda #$22
        sta sid+12
        lda #$c8
        sta sid+13
        lda #$10
        sta sid+22
        lda #$f0
        sta sid+23
        lda #$0f
        sta sid+24
        rts

; C major from C4, PAL frequency values
notelo  .byt $67, $89, $ed, $3b, $13, $45, $da, $ce
notehi  .byt $11, $13, $15, $17, $1a, $1d, $20, $22
