; An RSID tune played from CIA 2's NMI - init switches the IRQs of CIA 1
; and the VIC off, points the KERNAL's NMI vector at $0318 to its routine,
; sets CIA 2's timer A to once a PAL frame and stays in a loop of its own.
; The routine saves A, X and Y as the KERNAL's own NMI handler does,
; acknowledges CIA 2 (the NMI line is edge-triggered - unacknowledged, it
; stays low and no NMI follows), plays the melody - the next of eight
; notes on voice 1 (a sawtooth) every 8 NMIs, the gate retriggered with
; each - and leaves by the KERNAL's NMI exit at $FEBC, which restores
; them. The main loop writes its A, X and Y to voice 3 all the time, so an
; exit that does not give them back shows there.

sid     = $d400
frames  = $fb
step    = $fc

        * = $1000
init    sei
        lda #$00                ; VIC - no interrupts
        sta $d01a
        lda #$7f                ; CIA 1 - no interrupts
        sta $dc0d
        lda $dc0d
        lda #<nmi
        sta $0318
        lda #>nmi
        sta $0319
        lda #$7f                ; CIA 2 - timer A's NMI only
        sta $dd0d
        lda #$81
        sta $dd0d
        lda #<19655             ; the timer counts latch + 1 cycles
        sta $dd04
        lda #>19655
        sta $dd05
        lda #$11                ; load the latch, count on and on
        sta $dd0e
        lda #0
        sta frames
        sta step
        lda #$09
        sta sid+5
        lda #$a0
        sta sid+6
        lda #$0f
        sta sid+24
        lda $dd0d
        lda #$33                ; the loop's registers, which the exit
        ldx #$2a                ; must give back
        ldy #$15
loop    sta sid+16              ; voice 3 - pulse $33, frequency $152a
        stx sid+14
        sty sid+15
        jmp loop

nmi     pha
        txa
        pha
        tya
        pha
        lda $dd0d
        lda frames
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
hold    inc frames
        lda #$ff
        tax
        tay
        jmp $febc

notelo  .byt $67, $89, $ed, $3b, $13, $45, $da, $ce
notehi  .byt $11, $13, $15, $17, $1a, $1d, $20, $22
