; An RSID tune whose interrupt routine ends in the KERNAL, as almost every
; C64 program's does. Init sets CIA 1's timer A to interrupt once a PAL
; frame, switches the VIC's interrupts off and stays in a loop of its own.
; The interrupt routine plays the melody - the next of eight notes on
; voice 1 (a sawtooth) every 8 interrupts, the gate retriggered with each
; - and leaves by the exit its song picks -
;
;   song 1  JMP $EA31  the full handler, which acknowledges CIA 1 itself
;   song 2  JMP $EA34  the handler without the jiffy clock
;   song 3  JMP $EA7E  acknowledge CIA 1 and return
;   song 4  JMP $EA81  return only - the routine acknowledges CIA 1 first
;   song 5  JMP $E544  a KERNAL routine that is no interrupt exit
;
; An exit that does not acknowledge CIA 1 leaves its interrupt pending, so
; the routine runs again at once, over and over. The main loop writes its
; A, X and Y to voice 3 all the time, so an exit that does not give them
; back shows there.

sid     = $d400
frames  = $fb
step    = $fc
song    = $fd

        * = $1000
init    sei
        sta song
        lda #<irq
        sta $0314
        lda #>irq
        sta $0315
        lda #$00                ; VIC - no interrupts
        sta $d01a
        lda #$7f                ; CIA 1 - timer A's interrupt only
        sta $dc0d
        lda #$81
        sta $dc0d
        lda #<19655             ; the timer counts latch + 1 cycles
        sta $dc04
        lda #>19655
        sta $dc05
        lda #$11                ; load the latch, count on and on
        sta $dc0e
        lda $dc0d
        lda #0
        sta frames
        sta step
        lda #$09
        sta sid+5
        lda #$a0
        sta sid+6
        lda #$0f
        sta sid+24
        lda #$33                ; the loop's registers, which every exit
        ldx #$2a                ; must give back
        ldy #$15
        cli
loop    sta sid+16              ; voice 3 - pulse $33, frequency $152a
        stx sid+14
        sty sid+15
        jmp loop

irq     lda frames
        and #7
        bne hold
        ldx step
        lda notelo,x
        sta sid+0
        lda notehi,x
        sta sid+1
        lda #$20                ; gate off, then on - the note starts again
        sta sid+4
        lda #$21
        sta sid+4
        inx
        txa
        and #7
        sta step
hold    inc frames
        lda #$ff
        tay
        ldx song
        beq full
        dex
        beq noclock
        dex
        beq ack
        dex
        beq restore
        jmp $e544
full    jmp $ea31
noclock jmp $ea34
ack     jmp $ea7e
restore lda $dc0d
        jmp $ea81

notelo  .byt $67, $89, $ed, $3b, $13, $45, $da, $ce
notehi  .byt $11, $13, $15, $17, $1a, $1d, $20, $22
