; vcs.h - the Atari 2600's register names, for dasm.
;
; Corvane installs this beside its player source so that TIATracker's
; "complete player" export (its framework includes "vcs.h") assembles on
; a machine whose dasm comes without one:
;
;   dasm song_player_framework.asm -I/usr/share/corvane/player -f3 -osong.bin
;
; The TIA answers at $00-$3F: its write registers by their own address, its
; read registers (collisions and inputs) at $00-$0D of the same space. The
; RIOT (6532) has its 128 bytes of RAM at $80-$FF and its ports and timer
; at $0280-$0297.

        IFNCONST CORVANE_VCS_H
CORVANE_VCS_H = 1

; ---- TIA, written ---------------------------------------------------------
VSYNC   = $00   ; bit 1: vertical sync on
VBLANK  = $01   ; bit 1: vertical blank on; bits 6-7: input latches and dumps
WSYNC   = $02   ; any write: wait for the end of the scanline
RSYNC   = $03   ; any write: reset the horizontal counter
NUSIZ0  = $04   ; player 0 and missile 0: copies and sizes
NUSIZ1  = $05
COLUP0  = $06   ; colours: players, playfield, background
COLUP1  = $07
COLUPF  = $08
COLUBK  = $09
CTRLPF  = $0A   ; playfield reflection, score mode, priority, ball size
REFP0   = $0B   ; bit 3: player drawn mirrored
REFP1   = $0C
PF0     = $0D   ; the playfield's 20 bits, in three registers
PF1     = $0E
PF2     = $0F
RESP0   = $10   ; any write: the object starts at the current beam position
RESP1   = $11
RESM0   = $12
RESM1   = $13
RESBL   = $14
AUDC0   = $15   ; sound: distortion (bits 0-3), channel 0 and 1
AUDC1   = $16
AUDF0   = $17   ; sound: frequency divider (bits 0-4)
AUDF1   = $18
AUDV0   = $19   ; sound: volume (bits 0-3)
AUDV1   = $1A
GRP0    = $1B   ; the players' 8 pixels
GRP1    = $1C
ENAM0   = $1D   ; bit 1: missile or ball shown
ENAM1   = $1E
ENABL   = $1F
HMP0    = $20   ; fine horizontal motion, bits 4-7, applied by HMOVE
HMP1    = $21
HMM0    = $22
HMM1    = $23
HMBL    = $24
VDELP0  = $25   ; bit 0: the object drawn from its delayed copy
VDELP1  = $26
VDELBL  = $27
RESMP0  = $28   ; bit 1: the missile locked to its player
RESMP1  = $29
HMOVE   = $2A   ; any write: apply the horizontal motions
HMCLR   = $2B   ; any write: clear them
CXCLR   = $2C   ; any write: clear the collision latches

; ---- TIA, read ------------------------------------------------------------
CXM0P   = $00   ; collisions, bits 6-7
CXM1P   = $01
CXP0FB  = $02
CXP1FB  = $03
CXM0FB  = $04
CXM1FB  = $05
CXBLPF  = $06
CXPPMM  = $07
INPT0   = $08   ; paddle inputs, bit 7
INPT1   = $09
INPT2   = $0A
INPT3   = $0B
INPT4   = $0C   ; joystick fire buttons, bit 7 (0 while pressed)
INPT5   = $0D

; ---- RIOT -----------------------------------------------------------------
SWCHA   = $0280 ; the joysticks' directions
SWACNT  = $0281 ; port A's data direction
SWCHB   = $0282 ; the console switches
SWBCNT  = $0283 ; port B's data direction
INTIM   = $0284 ; the timer's count, read
TIMINT  = $0285 ; bit 7: the timer has passed 0
TIM1T   = $0294 ; start the timer: a count every 1, 8, 64 or 1024 cycles
TIM8T   = $0295
TIM64T  = $0296
T1024T  = $0297

        ENDIF
