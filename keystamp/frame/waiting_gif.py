#!/usr/bin/env python3
"""Writes appfiles/waiting.gif: the 39 x 39 animation of the waiting dialog,
eight frames of a dot running round a ring, looping for ever."""
import math
import os
import struct

SIZE = 39
FRAMES = 8
PALETTE = [(255, 255, 255), (200, 200, 200), (90, 90, 90), (0, 90, 200)]


def lzw(pixels, min_code_size):
    """GIF LZW: variable code width from min_code_size + 1 up to 12 bits."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    table = {(i,): i for i in range(clear)}
    next_code, width = end + 1, min_code_size + 1
    out, bits, nbits = bytearray(), 0, 0

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    emit(clear)
    run = (pixels[0],)
    for p in pixels[1:]:
        grown = run + (p,)
        if grown in table:
            run = grown
            continue
        emit(table[run])
        if next_code < 4096:
            table[grown] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear)
            table = {(i,): i for i in range(clear)}
            next_code, width = end + 1, min_code_size + 1
        run = (p,)
    emit(table[run])
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def frame(step):
    c = (SIZE - 1) / 2
    pixels = []
    for y in range(SIZE):
        for x in range(SIZE):
            colour = 0
            for k in range(FRAMES):
                a = 2 * math.pi * k / FRAMES
                dx, dy = x - (c + 13 * math.cos(a)), y - (c + 13 * math.sin(a))
                if dx * dx + dy * dy <= 16:
                    colour = 3 if k == step else (2 if (step - k) % FRAMES == 1 else 1)
            pixels.append(colour)
    return pixels


def main():
    gif = bytearray(b"GIF89a")
    gif += struct.pack("<HHBBB", SIZE, SIZE, 0x80 | 0x01, 0, 0)  # 4-colour global table
    for rgb in PALETTE:
        gif += bytes(rgb)
    gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for step in range(FRAMES):
        gif += b"\x21\xF9\x04\x00" + struct.pack("<H", 12) + b"\x00\x00"  # 120 ms
        gif += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        data = lzw(frame(step), 2)
        gif += b"\x02"
        for i in range(0, len(data), 255):
            chunk = data[i:i + 255]
            gif += bytes([len(chunk)]) + chunk
        gif += b"\x00"
    gif += b"\x3B"
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "appfiles", "waiting.gif"), "wb") as f:
        f.write(gif)


if __name__ == "__main__":
    main()
