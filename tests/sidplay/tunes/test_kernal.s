; Not a tune - an 8 KiB KERNAL image for tests, standing in for one the
; musician owns. It has the real ROM's interrupt entry at $FF48 and its
; interrupt exit at $EA31 (acknowledge CIA 1, restore Y, X and A), and
; nothing else. Its exit also counts in voice 2's frequency, which tells a
; test that this image ran and not the stand-in.

exits   = $02

        * = $e000
        .dsb $ea31-*, 0
irqexit inc exits
        lda exits
        sta $d407
        lda $dc0d
        pla
        tay
        pla
        tax
        pla
        rti

        .dsb $fe43-*, 0
nmi     rti

        .dsb $ff48-*, 0
irq     pha
        txa
        pha
        tya
        pha
        tsx
        lda $0104,x             ; the pushed status - B set for a BRK
        and #$10
        beq hardware
        jmp ($0316)
hardware jmp ($0314)

        .dsb $fffa-*, 0
        .word nmi, $fce2, irq
