; An RSID tune for a real C64 - init installs a raster interrupt at line
; 64 through the KERNAL's vector at $0314, switches CIA 1's interrupt off
; and then stays in a loop of its own. The interrupt routine plays the
; melody - the next of eight notes on voice 1 every 8 frames, the gate
; retriggered with each - and returns through its own copy of the KERNAL's
; interrupt exit at $1100.

sid     = $d400
frames  = $fb
step    = $fc

        * = $1000
init    sei
        lda #<irq
        sta $0314
        lda #>irq
        sta $0315
        lda #$7f                ; CIA 1 - no timer interrupts
        sta $dc0d
        lda $dc0d
        lda #$01                ; VIC - raster interrupt only
        sta $d01a
        lda #$1b                ; raster line bit 8 clear
        sta $d011
        lda #64
        sta $d012
        lda #0
        sta frames
        sta step
        lda #$09
        sta sid+5
        lda #$a0
        sta sid+6
        lda #$0f
        sta sid+24
        cli
loop    jmp loop

irq     lda #$01                ; acknowledge the raster interrupt
        sta $d019
        lda frames
        and #7
        bne hold
        ldx step
        lda notelo,x
        sta sid+0
        lda notehi,x
        sta sid+1
        lda #$40                ; gate off, then on - the note starts again
        sta sid+4
        lda #$41
        sta sid+4
        inx
        txa
        and #7
        sta step
hold    inc frames
        jmp exit

notelo  .byt $67, $89, $ed, $3b, $13, $45, $da, $ce
notehi  .byt $11, $13, $15, $17, $1a, $1d, $20, $22

        .dsb $1100-*, 0
exit    pla                     ; the KERNAL's entry pushed A, X and Y
        tay
        pla
        tax
        pla
        rti
