; A plain tune, inside the minimal machine's model - its play routine is
; called once a frame and writes every SID register each time, from a call
; counter alone. Init touches only RAM, so the registers after each play
; call are the same on any machine that calls play once a frame.
;
; Voice 1 - a pulse, the next of eight notes every 4 calls, gate off for
;   one call of four.
; Voice 2 - a triangle, a note every 8 calls, gate off for one call of eight.
; Voice 3 - a sawtooth, a note every 16 calls, gate on and off on
;   alternate calls.
; Pulse widths and the filter cutoff follow the counter, the volume is full.
; The gate changes at most once per call, and the code holds only
; documented opcodes in binary mode.

sid     = $d400
count   = $fb

        * = $1000
init    lda #0
        sta count
        rts

        .dsb $1020-*, 0         ; play at $1020
play    inc count
        ; voice 1
        lda count
        lsr
        lsr
        and #7
        tay
        lda notelo,y
        sta sid+0
        lda notehi,y
        sta sid+1
        lda count
        sta sid+2
        lda #$08
        sta sid+3
        ldx #$40
        lda count
        and #3
        beq v1gate
        ldx #$41
v1gate  stx sid+4
        lda #$09
        sta sid+5
        lda #$a6
        sta sid+6
        ; voice 2
        lda count
        lsr
        lsr
        lsr
        and #7
        tay
        lda notelo,y
        sta sid+7
        lda notehi,y
        lsr
        sta sid+8
        lda count
        asl
        sta sid+9
        lda #$04
        sta sid+10
        ldx #$10
        lda count
        and #7
        beq v2gate
        ldx #$11
v2gate  stx sid+11
        lda #$22
        sta sid+12
        lda #$c8
        sta sid+13
        ; voice 3
        lda count
        lsr
        lsr
        lsr
        lsr
        and #7
        tay
        lda notelo,y
        sta sid+14
        lda notehi,y
        asl
        sta sid+15
        lda #$00
        sta sid+16
        sta sid+17
        lda count
        and #1
        ora #$20
        sta sid+18
        lda #$00
        sta sid+19
        lda #$f0
        sta sid+20
        ; filter and volume
        lda count
        and #7
        sta sid+21
        lda count
        sta sid+22
        lda #$f1
        sta sid+23
        lda #$1f
        sta sid+24
        rts

; C major from C4, PAL frequency values
notelo  .byt $67, $89, $ed, $3b, $13, $45, $da, $ce
notehi  .byt $11, $13, $15, $17, $1a, $1d, $20, $22
