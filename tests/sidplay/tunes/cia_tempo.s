; A PSID tune timed by CIA 1's timer A (its header's speed bits are set),
; whose init sets the timer for its song -
;
;   song 1  9,828 cycles, twice a PAL frame - 100 play calls a second
;   song 2  39,312 cycles, every second PAL frame - 25 play calls a second
;
; Play steps to the next of eight notes on voice 1 (a sawtooth) every 4
; calls, the gate retriggered with each, so the note changes 25 or 6.25
; times a second when play is called at the timer's rate, and 12.5 times
; when it is called once a frame.

sid     = $d400
calls   = $fb
step    = $fc

        * = $1000
init    jmp setup

        .dsb $1020-*, 0         ; play at $1020
play    lda calls
        and #3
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
        rts

setup   tax
        lda latchlo,x           ; the timer counts latch + 1 cycles
        sta $dc04
        lda latchhi,x
        sta $dc05
        lda #0
        sta calls
        sta step
        lda #$09
        sta sid+5
        lda #$a0
        sta sid+6
        lda #$0f
        sta sid+24
        rts

latchlo .byt <9827, <39311
latchhi .byt >9827, >39311
notelo  .byt $67, $89, $ed, $3b, $13, $45, $da, $ce
notehi  .byt $11, $13, $15, $17, $1a, $1d, $20, $22
