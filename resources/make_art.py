#!/usr/bin/env python3
"""Writes the stand-in art of the launcher into resources/art/.

Every image is a small flat picture: a rounded tile in a colour taken from
the name, with a darker border, so each one is recognisable in a screenshot.
PNG files are written with the standard library alone. The animated
"Waiting24.webp" and the still "Waiting66.webp" are made from PNG frames with
img2webp (Debian package "webp"); run this script again only when the art
must change. The build reads the committed files and runs no image program.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib
import zlib as _z

# Written by hand, not by this script.
KEEP = {"FONTS.XML", "ABOUT.HTML", "RUSSIAN_TRUSTED_ROOT_CA.CER"}
HERE = os.path.dirname(os.path.abspath(__file__))
ART = os.path.join(HERE, "art")


def colour_of(name):
    h = _z.crc32(name.encode())
    return (64 + (h & 0x7F), 64 + ((h >> 8) & 0x7F), 64 + ((h >> 16) & 0x7F))


def png_bytes(width, height, pixels):
    """pixels: list of rows of (r, g, b, a)."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def tile(width, height, rgb, phase=0):
    r, g, b = rgb
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            edge = x == 0 or y == 0 or x == width - 1 or y == height - 1
            corner = (x in (0, width - 1)) and (y in (0, height - 1))
            if corner:
                row.append((0, 0, 0, 0))
            elif edge:
                row.append((r // 2, g // 2, b // 2, 255))
            elif phase and (x + y + phase) % 4 == 0:
                row.append((255, 255, 255, 255))
            else:
                row.append((r, g, b, 255))
        rows.append(row)
    return rows


# Base sizes at 100 % (width, height); the rest are 16 x 16.
SIZES = {
    "BUTTONBLUE": (24, 24), "BUTTONGREEN": (24, 24), "BUTTONLTGRAY": (24, 24),
    "BUTTONDARKGRAY2": (24, 24), "BUTTONGREENLEFT": (12, 24), "BUTTONGREENRIGHT": (12, 24),
    "EDITBACK": (12, 24), "EDIT_CARET": (2, 16), "LISTBOX_DELIMITER": (8, 2),
    "SEARCHLISTLINE": (8, 2), "SELECTEDDATACELL": (12, 12), "HINTFORM_BACK": (20, 20),
    "BALLOON_NORMAL": (20, 20), "PANELVERTGRADIENT1": (4, 32), "PROGRESSBACK_ANIM0": (24, 8),
    "LOGO": (32, 32), "NOLOGINAVATAR": (32, 32), "USERAVATAR_MASK": (32, 32),
    "SHARDRECOMMENDED": (40, 12), "BESTPING": (40, 12), "WB_": (12, 12),
    "TARIFFGAUGEBACK": (40, 8), "MARKETBONUSHINT": (24, 16),
}


def base_size(stem):
    for prefix in sorted(SIZES, key=len, reverse=True):
        if stem.startswith(prefix):
            return SIZES[prefix]
    return (16, 16)


def svg_text(stem, w, h, rgb):
    r, g, b = rgb
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
            '  <rect x="1" y="1" width="%d" height="%d" rx="2" fill="#%02x%02x%02x"/>\n'
            '  <path d="M3 3L%d %d" stroke="#ffffff" stroke-width="1.5"/>\n'
            '</svg>\n') % (w, h, w, h, w - 2, h - 2, r, g, b, w - 3, h - 3)


def main():
    os.makedirs(ART, exist_ok=True)
    with open(os.path.join(HERE, "manifest.txt")) as f:
        names = [l.split()[0] for l in f if l.strip() and not l.startswith("#") and "<-" not in l]
    for name in names:
        upper = name.upper()
        parts = upper.split(".")
        ext = parts[-1]
        stem = parts[0]
        scale = 100
        if len(parts) == 3:
            scale = int(parts[1][1:])
        w, h = base_size(stem)
        w, h = w * scale // 100, h * scale // 100
        path = os.path.join(ART, name)
        if name in KEEP:
            continue
        if ext == "SVG":
            with open(path, "w") as f:
                f.write(svg_text(stem, w, h, colour_of(stem)))
        elif ext == "PNG":
            with open(path, "wb") as f:
                f.write(png_bytes(w, h, tile(w, h, colour_of(stem))))
        elif ext == "WEBP":
            frames = 4 if stem == "WAITING24" else 1
            with tempfile.TemporaryDirectory() as tmp:
                args = ["img2webp", "-loop", "0", "-lossless"]
                for i in range(frames):
                    p = os.path.join(tmp, "f%d.png" % i)
                    with open(p, "wb") as f:
                        f.write(png_bytes(w, h, tile(w, h, colour_of(stem), i + 1 if frames > 1 else 0)))
                    args += ["-d", "80", p]
                subprocess.run(args + ["-o", path], check=True, stdout=subprocess.DEVNULL)
    return 0


if __name__ == "__main__":
    sys.exit(main())
