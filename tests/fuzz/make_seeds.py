#!/usr/bin/env python3
"""Writes the fuzzer's seed tunes into seeds/ next to this script.

Every seed is hand-assembled 6502 in a PSID version 2 header, each one
reaching a different path of the loader and the interpreter: a plain tune,
one that carries its load address in the data, interrupt-driven ones that
leave play to $0314/$0315 or $FFFE/$FFFF, one that never returns, one that
wraps past $FFFF, one full of undocumented opcodes, files too short to be
tunes, and one whose 16-bit data offset points far past its end. Run it
again after changing it; the seeds are committed.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "seeds")


def psid(load, init, play, code, embed_load=False, data_offset=0x7C):
    header = bytearray(data_offset)
    header[0:4] = b"PSID"
    struct.pack_into(">HHHHHHHI", header, 4, 2, data_offset, 0 if embed_load else load,
                     init, play, 1, 1, 0)
    data = bytes(code)
    if embed_load:
        data = struct.pack("<H", load) + data
    return bytes(header) + data


SEED_TUNES = {
    # init: LDA #$0F ; STA $D418 ; RTS    play: INC $D400 ; INC $D401 ; RTS
    "plain.sid": psid(0x1000, 0x1000, 0x1006,
                      [0xA9, 0x0F, 0x8D, 0x18, 0xD4, 0x60,
                       0xEE, 0x00, 0xD4, 0xEE, 0x01, 0xD4, 0x60]),
    # Load address in the data. init copies a 25-byte table into the SID
    # registers with LDA abs,Y / STA (zp),Y and sets the $0314 vector.
    "embedded_load_irq.sid": psid(0x0900, 0x0900, 0x0000, [
        0xA9, 0x00, 0x85, 0xFB, 0xA9, 0xD4, 0x85, 0xFC,  # $FB/$FC = $D400
        0xA0, 0x18,                                      # LDY #$18
        0xB9, 0x30, 0x09, 0x91, 0xFB, 0x88, 0x10, 0xF8,  # loop: LDA $0930,Y ; STA ($FB),Y ; DEY ; BPL
        0xA9, 0x26, 0x8D, 0x14, 0x03,                    # LDA #<play ; STA $0314
        0xA9, 0x09, 0x8D, 0x15, 0x03, 0x60,              # LDA #>play ; STA $0315 ; RTS
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  # pad to $0926
        0xA2, 0x02, 0xFE, 0x00, 0xD4, 0xCA, 0x10, 0xFA,  # play: LDX #2 ; INC $D400,X ; DEX ; BPL
        0x60, 0x00,                                      # RTS ; the table follows at $0930
    ] + list(range(0x10, 0x29)), embed_load=True),
    # init sets only $FFFE/$FFFF, then stays in a main loop of its own.
    "hardware_vector_loop.sid": psid(0x2000, 0x2000, 0x0000, [
        0xA9, 0x0D, 0x8D, 0xFE, 0xFF, 0xA9, 0x20, 0x8D, 0xFF, 0xFF,
        0x4C, 0x0A, 0x20,                                # JMP $200A
        0x20, 0x11, 0x20, 0x40,                          # play: JSR $2011 ; RTI
        0x6C, 0x14, 0x20, 0x16, 0x20, 0x60,              # JMP ($2014) -> $2016: RTS
    ]),
    # Loads across $FFFF; init runs on from $FFFF into zero page, where
    # INX ; STX $10 ; BRK ends it.
    "wraps_at_top.sid": psid(0xFFF8, 0xFFF8, 0xFFFD,
                             [0xA9, 0x01, 0x8D, 0x04, 0xD4, 0xEA, 0xEA, 0xEA,
                              0xE8, 0x86, 0x10, 0x00]),
    # Undocumented opcodes, decimal mode, BRK, VIC and CIA reads, a full stack.
    "odd_code.sid": psid(0x3000, 0x3000, 0x3010, [
        0x02, 0x1A, 0xFF, 0xF8, 0x69, 0x09, 0xE9, 0x01, 0xD8,
        0xAD, 0x12, 0xD0, 0xAD, 0x0D, 0xDC, 0x00,
        0xA2, 0x00, 0x9A, 0x48, 0x48, 0x08, 0x68, 0x68, 0x68, 0x60,
    ]),
    "too_short.sid": b"PSID\x00\x02\x00\x7c\x10\x00\x10\x00\x10",
    "header_only.sid": psid(0x1000, 0x1000, 0x1003, []),
    # The whole 16-bit data offset is $FFFF in a 128-byte file, the load
    # address 0: a player that trusts the field reads far past the file.
    "data_offset_ffff.sid": b"PSID\x00\x02\xff\xff\x00\x00\x10\x00\x10\x03\x00\x01\x00\x01"
                            + bytes(128 - 18),
}


def main():
    os.makedirs(SEEDS, exist_ok=True)
    for name, data in SEED_TUNES.items():
        with open(os.path.join(SEEDS, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
