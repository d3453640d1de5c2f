#!/usr/bin/env python3
"""Compares two 16-bit PCM WAV previews sample by sample.

    scripts/compare-wavs.py old.wav new.wav [--tolerance N]

Prints the largest difference between two samples (in steps of the 16-bit
sample) and how many samples differ; exits 1 when the headers differ, the
lengths differ or a difference exceeds the tolerance (default 1), else 0.
Meant for checking a change to the renderer against an earlier build.
"""
import argparse
import array
import sys


def read(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE' or data[36:40] != b'data':
        sys.exit(f'{path}: not a canonical 44-byte-header WAV')
    samples = array.array('h')
    samples.frombytes(data[44:])
    if sys.byteorder == 'big':
        samples.byteswap()
    return data[:44], samples


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('old')
    parser.add_argument('new')
    parser.add_argument('--tolerance', type=int, default=1)
    args = parser.parse_args()
    old_header, old = read(args.old)
    new_header, new = read(args.new)
    if old_header != new_header or len(old) != len(new):
        print('the headers or the lengths differ')
        return 1
    worst = max((abs(a - b) for a, b in zip(old, new)), default=0)
    differing = sum(a != b for a, b in zip(old, new))
    print(f'largest difference {worst}, {differing} of {len(old)} samples differ')
    return 0 if worst <= args.tolerance else 1


if __name__ == '__main__':
    sys.exit(main())
