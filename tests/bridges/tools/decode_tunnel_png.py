#!/usr/bin/env python3
"""Decodes a carrier image of the local service's tunnel on its own (zlib and
struct only, no image library) and prints three lines:
  "<width> <height>"
  the payload bytes in lower-case hex (3-byte count, code units, zero fill)
  "ok" when every payload pixel has alpha 255 and every later pixel is 0 in
  all four channels, else what is wrong.
Usage: decode_tunnel_png.py FILE"""
import struct
import sys
import zlib


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError("bad CRC in " + kind.decode("latin-1"))
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, color, _, _, interlace = header
    channels = {6: 4, 2: 3}.get(color)
    if depth != 8 or channels is None or interlace != 0:
        raise ValueError("unexpected format %d/%d/%d" % (depth, color, interlace))
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prior, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = prior[i]
            corner = prior[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(left, up, corner)) & 0xFF
        rows.append(line)
        prior = line
    pixels = []
    for line in rows:
        for x in range(width):
            px = tuple(line[x * channels:(x + 1) * channels])
            pixels.append(px if channels == 4 else px + (255,))
    return width, height, pixels


def main():
    with open(sys.argv[1], "rb") as f:
        width, height, pixels = decode(f.read())
    payload = bytearray()
    for px in pixels:
        payload += bytes(px[:3])
    count = payload[0] | (payload[1] << 8) | (payload[2] << 16)
    size = -(-(2 * count + 4) // 3) * 3
    used = size // 3
    problem = "ok"
    if used > len(pixels):
        problem = "count past the image"
    elif any(px[3] != 255 for px in pixels[:used]):
        problem = "payload pixel not opaque"
    elif any(px != (0, 0, 0, 0) for px in pixels[used:]):
        problem = "pixel past the payload not 0"
    print(width, height)
    print(payload[:size].hex())
    print(problem)


if __name__ == "__main__":
    main()
