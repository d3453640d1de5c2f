; A tune on two SIDs, the second at $D420 - the melody on the second SID
; voice 1 (a sawtooth, the next of eight notes from C5 every 8 calls), the
; bass on the first SID voice 1 (a triangle, C3 and G2 by turns every 32
; calls). Both voices hold full sustain at full volume, their gates on from
; init.

sid1    = $d400
sid2    = $d420
count   = $fb

        * = $1000
init    jmp setup

        .dsb $1020-*, 0         ; play at $1020
play    inc count
        lda count
        lsr
        lsr
        lsr
        and #7
        tax
        lda melodylo,x
        sta sid2+0
        lda melodyhi,x
        sta sid2+1
        lda count
        lsr
        lsr
        lsr
        lsr
        lsr
        and #1
        tax
        lda basslo,x
        sta sid1+0
        lda basshi,x
        sta sid1+1
        rts

setup   lda #0
        sta count
        lda #$0f
        sta sid1+24
        sta sid2+24
        lda #$00
        sta sid1+5
        sta sid2+5
        lda #$f0
        sta sid1+6
        sta sid2+6
        lda #$11                ; triangle, gate on
        sta sid1+4
        lda #$21                ; sawtooth, gate on
        sta sid2+4
        rts

; C5 to C6, and C3 and G2, PAL frequency values
melodylo .byt $ce, $11, $da, $76, $26, $89, $b4, $9c
melodyhi .byt $22, $27, $2b, $2e, $34, $3a, $41, $45
basslo   .byt $b3, $85
basshi   .byt $08, $06
