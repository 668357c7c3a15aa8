#!/usr/bin/env python3
"""Writes the launcher's art into resources/art/.

Every image of the manifest has a drawing here that shows what its name
says, in the colours of the main window's dark palette: the caption buttons
an x, a square, two squares or a bar; check marks a tick; tree boxes a plus
or a minus; arrows and chevrons for balloons, sorting, drop-downs,
scroll-bar ends and the chooser's back and up buttons; a folder; the icons
of the main menu; a round person for the user without an avatar and a disc
as the avatars' mask; the tariff gauge's ring, as large as the gauge, and
the unlimited plan's infinity mark; a padlock for the sign-in; the
launcher's logo; a gift for the market bonus and a coin for its hint; the
scroll bar's roller; the settings panel's dark vertical gradient; the
"best ping" and "recommended" badges with their word in each language,
written in the small pixel font below and, for 200 %, in its ten-row form
(the Chinese badge shows signal bars and a star); the waiting animations, a ring with an arc that turns over
their frames; edit, list, selection and button backgrounds with a
one-pixel edge in the colours the skins' texts are drawn over. Shapes are
described in a unit square and sampled 4 x 4 times per pixel, so every
scale variant is the same drawing at its own size. An image without a
drawing is an error: the script names it and fails.

Usage: make_art.py [--manifest FILE] [FOLDER] (resources/manifest.txt and
resources/art/ when not given; the tests write into a scratch folder and
compare it with the committed art).

PNG and SVG files are written with the standard library alone. The animated
"Waiting24.webp" and "Waiting66.webp" are made from PNG frames with
img2webp (Debian package "webp"). The output is the same on every run; the
build reads the committed files and runs no image program.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

# Written by hand, not by this script.
KEEP = {"FONTS.XML", "ABOUT.HTML", "RUSSIAN_TRUSTED_ROOT_CA.CER"}
HERE = os.path.dirname(os.path.abspath(__file__))
ART = os.path.join(HERE, "art")

WHITE = (255, 255, 255, 255)
LIGHT = (0xF5, 0xF5, 0xF7, 255)
GREY = (0xB0, 0xB0, 0xB3, 255)
DARK = (0x3D, 0x3D, 0x40, 255)
BLUE = (0x28, 0x8D, 0xEA, 255)
RED = (0xE0, 0x44, 0x3E, 255)


# Shapes: predicates over the unit square (x to the right, y down).
def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def frame(x0, y0, x1, y1, w):
    return minus(box(x0, y0, x1, y1), box(x0 + w, y0 + w, x1 - w, y1 - w))


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        cx, cy = min(max(x, x0 + r), x1 - r), min(max(y, y0 + r), y1 - r)
        return x0 <= x <= x1 and y0 <= y <= y1 and (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, w):
    return minus(disc(cx, cy, r), disc(cx, cy, r - w))


def line(x0, y0, x1, y1, w):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        return (x - x0 - t * dx) ** 2 + (y - y0 - t * dy) ** 2 <= w * w / 4
    return inside


def polygon(*points):
    def inside(x, y):
        hit = False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                hit = not hit
        return hit
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def arc(cx, cy, r, w, start, sweep):
    """A ring's part from angle start (degrees, 0 at the top, clockwise)
    over sweep degrees."""
    band = ring(cx, cy, r, w)

    def inside(x, y):
        if not band(x, y):
            return False
        angle = math.degrees(math.atan2(x - cx, cy - y)) % 360
        return (angle - start) % 360 <= sweep
    return inside


def curve(points, w):
    """A stroke of width w along the polyline."""
    return union(*[line(ax, ay, bx, by, w) for (ax, ay), (bx, by) in zip(points, points[1:])])


# The lemniscate of Bernoulli, 0.42 to either side of the middle of a
# square: the infinity mark.
INFINITY = curve([(0.5 + 0.42 * math.cos(t) / (1 + math.sin(t) ** 2),
                   0.5 + 0.42 * math.sin(t) * math.cos(t) / (1 + math.sin(t) ** 2))
                  for t in [i * 2 * math.pi / 64 for i in range(65)]], 0.07)


# Glyphs drawn over the caption buttons, tick marks and arrows.
CROSS = union(line(0.25, 0.25, 0.75, 0.75, 0.12), line(0.75, 0.25, 0.25, 0.75, 0.12))
SQUARE = frame(0.22, 0.22, 0.78, 0.78, 0.1)
TWO_SQUARES = union(frame(0.2, 0.34, 0.66, 0.8, 0.09),
                    minus(frame(0.34, 0.2, 0.8, 0.66, 0.09), box(0.2, 0.34, 0.66, 0.8)))
BAR = box(0.22, 0.62, 0.78, 0.74)
TICK = union(line(0.24, 0.52, 0.42, 0.7, 0.14), line(0.42, 0.7, 0.78, 0.3, 0.14))
PLUS = union(box(0.25, 0.44, 0.75, 0.56), box(0.44, 0.25, 0.56, 0.75))
MINUS = box(0.25, 0.44, 0.75, 0.56)
CHEVRON_DOWN = union(line(0.25, 0.38, 0.5, 0.64, 0.13), line(0.5, 0.64, 0.75, 0.38, 0.13))
TRI_UP = polygon((0.5, 0.28), (0.8, 0.68), (0.2, 0.68))
TRI_DOWN = polygon((0.2, 0.32), (0.8, 0.32), (0.5, 0.72))
TRI_LEFT = polygon((0.28, 0.5), (0.68, 0.2), (0.68, 0.8))
TRI_RIGHT = polygon((0.72, 0.5), (0.32, 0.2), (0.32, 0.8))
ARROW_LEFT = union(polygon((0.15, 0.5), (0.5, 0.18), (0.5, 0.82)), box(0.45, 0.42, 0.85, 0.58))
ARROW_UP = union(polygon((0.5, 0.15), (0.82, 0.5), (0.18, 0.5)), box(0.42, 0.45, 0.58, 0.85))
FOLDER = union(polygon((0.08, 0.22), (0.4, 0.22), (0.48, 0.32), (0.92, 0.32), (0.92, 0.84), (0.08, 0.84)))
HOUSE = union(polygon((0.5, 0.14), (0.88, 0.5), (0.12, 0.5)), minus(box(0.24, 0.46, 0.76, 0.86),
                                                                    box(0.42, 0.62, 0.58, 0.86)))
MAGNIFIER = union(ring(0.42, 0.42, 0.28, 0.1), line(0.6, 0.6, 0.86, 0.86, 0.14))
GEAR = union(ring(0.5, 0.5, 0.3, 0.12), *[line(0.5 + 0.28 * math.cos(a), 0.5 + 0.28 * math.sin(a),
                                                 0.5 + 0.42 * math.cos(a), 0.5 + 0.42 * math.sin(a), 0.14)
                                            for a in [i * math.pi / 4 for i in range(8)]])
GRID4 = union(box(0.16, 0.16, 0.44, 0.44), box(0.56, 0.16, 0.84, 0.44), box(0.16, 0.56, 0.44, 0.84),
              box(0.56, 0.56, 0.84, 0.84))
BOOKS = union(box(0.18, 0.2, 0.32, 0.84), box(0.43, 0.2, 0.57, 0.84), line(0.7, 0.22, 0.84, 0.82, 0.14))
BELL = union(polygon((0.3, 0.36), (0.7, 0.36), (0.78, 0.72), (0.22, 0.72)), disc(0.5, 0.38, 0.2),
             disc(0.5, 0.8, 0.08))
INFO = union(ring(0.5, 0.5, 0.42, 0.09), box(0.45, 0.44, 0.55, 0.74), disc(0.5, 0.31, 0.06))
QUESTION = union(ring(0.5, 0.5, 0.42, 0.09), minus(ring(0.5, 0.4, 0.15, 0.09), box(0.3, 0.42, 0.5, 0.6)),
                 box(0.45, 0.52, 0.55, 0.64), disc(0.5, 0.74, 0.06))
PERSON = union(disc(0.5, 0.32, 0.17), polygon((0.18, 0.88), (0.26, 0.58), (0.74, 0.58), (0.82, 0.88)))
LOGOUT = union(minus(frame(0.14, 0.16, 0.6, 0.84, 0.1), box(0.5, 0.36, 0.62, 0.64)),
               box(0.4, 0.45, 0.74, 0.55), polygon((0.9, 0.5), (0.7, 0.3), (0.7, 0.7)))
HEART = union(disc(0.34, 0.36, 0.2), disc(0.66, 0.36, 0.2), polygon((0.15, 0.44), (0.85, 0.44), (0.5, 0.88)))
CLOCK = union(ring(0.5, 0.5, 0.4, 0.1), box(0.45, 0.22, 0.55, 0.55), box(0.45, 0.45, 0.72, 0.55))
REFRESH = union(minus(ring(0.5, 0.5, 0.34, 0.11), box(0.5, 0.0, 1.0, 0.5)), polygon((0.5, 0.06), (0.72, 0.2),
                                                                                 (0.5, 0.34)))
WINDOWS = union(box(0.14, 0.14, 0.47, 0.47), box(0.53, 0.14, 0.86, 0.47), box(0.14, 0.53, 0.47, 0.86),
                box(0.53, 0.53, 0.86, 0.86))
LIST_ROWS = union(box(0.15, 0.2, 0.85, 0.3), box(0.15, 0.45, 0.85, 0.55), box(0.15, 0.7, 0.85, 0.8))
BIG_SQUARE = box(0.18, 0.18, 0.82, 0.82)
CIRCLE_BACK = disc(0.5, 0.5, 0.45)
ROUND_BACK = rounded(0.0, 0.0, 1.0, 1.0, 0.2)


def panel(fill, edge, radius=0.0):
    """A background with a one-pixel edge, at any size: layers for (w, h)."""
    def layers(w, h):
        dx, dy = 1.0 / w, 1.0 / h
        r = radius
        return [(rounded(0.0, 0.0, 1.0, 1.0, r), edge), (rounded(dx, dy, 1.0 - dx, 1.0 - dy, max(0.0, r - dx)), fill)]
    return layers


def bars(n, colour):
    """Signal strength: n of five rising bars in colour, the rest grey."""
    layers = []
    for i in range(5):
        x = 0.1 + i * 0.17
        layers.append((box(x, 0.85 - 0.14 * (i + 1), x + 0.12, 0.85), colour if i < n else (0x60, 0x60, 0x64, 255)))
    return layers


def caption(glyph, back, fore):
    return ([(ROUND_BACK, back)] if back else []) + [(glyph, fore)]


# Drawn images by stem (the name without scale and extension): layers of
# (shape, colour), the first at the bottom.
DRAWN = {
    "WB_CLOSE_NORMAL": caption(CROSS, None, GREY),
    "WB_CLOSE_HOVER": caption(CROSS, RED, WHITE),
    "WB_CLOSE_PRESS": caption(CROSS, (0xA0, 0x2C, 0x28, 255), LIGHT),
    "WB_MAX_NORMAL": caption(SQUARE, None, GREY),
    "WB_MAX_HOVER": caption(SQUARE, (0x40, 0x42, 0x43, 255), WHITE),
    "WB_MAX_PRESS": caption(SQUARE, (0x2A, 0x2B, 0x2D, 255), LIGHT),
    "WB_RESTORE_HOVER": caption(TWO_SQUARES, (0x40, 0x42, 0x43, 255), WHITE),
    "WB_RESTORE_PRESS": caption(TWO_SQUARES, (0x2A, 0x2B, 0x2D, 255), LIGHT),
    "WB_MIN_NORMAL": caption(BAR, None, GREY),
    "WB_MIN_HOVER": caption(BAR, (0x40, 0x42, 0x43, 255), WHITE),
    "WB_MIN_PRESS": caption(BAR, (0x2A, 0x2B, 0x2D, 255), LIGHT),
    "WB_ANY_NOFOCUS": [(disc(0.5, 0.5, 0.22), (0x60, 0x60, 0x64, 255))],
    "CHECKED": [(ROUND_BACK, BLUE), (TICK, WHITE)],
    "CHECK_ON": [(ROUND_BACK, BLUE), (TICK, WHITE)],
    "UNCHECKED": [(ROUND_BACK, (0x8A, 0x8A, 0x8E, 255)), (box(0.1, 0.1, 0.9, 0.9), WHITE)],
    "CHECK_OFF": [(ROUND_BACK, (0x8A, 0x8A, 0x8E, 255)), (box(0.1, 0.1, 0.9, 0.9), (0x33, 0x33, 0x35, 255))],
    "POPUPMENUFORM_CHECKED": [(TICK, WHITE)],
    "POPUPMENUFORM_SUBMENU": [(TRI_RIGHT, WHITE)],
    "FOLDERTREE_PLUSBOX": [(frame(0.15, 0.15, 0.85, 0.85, 0.08), (0x80, 0x80, 0x84, 255)), (PLUS, DARK)],
    "FOLDERTREE_MINUSBOX": [(frame(0.15, 0.15, 0.85, 0.85, 0.08), (0x80, 0x80, 0x84, 255)), (MINUS, DARK)],
    "GRIDSORTASC": [(TRI_UP, DARK)],
    "GRIDSORTDESC": [(TRI_DOWN, DARK)],
    "BUTTONCOMBOBOXDROPDOWN": [(CHEVRON_DOWN, WHITE)],
    "BUTTONDOWN_NORMAL": [(CHEVRON_DOWN, LIGHT)],
    "BUTTONDOWN2_NORMAL": [(CHEVRON_DOWN, GREY)],
    "BUTTONDOWN2_DOWN": [(CHEVRON_DOWN, WHITE)],
    "BUTTONDOWNWHITE": [(CHEVRON_DOWN, WHITE)],
    "BUTTONBOLDDOWN_NORMAL": [(CHEVRON_DOWN, LIGHT), (union(line(0.25, 0.3, 0.5, 0.56, 0.13),
                                                            line(0.5, 0.56, 0.75, 0.3, 0.13)), LIGHT)],
    "HSCROLLBARLEFT_NORMAL": [(TRI_LEFT, (0x60, 0x60, 0x64, 255))],
    "HSCROLLBARRIGHT_NORMAL": [(TRI_RIGHT, (0x60, 0x60, 0x64, 255))],
    "GO_BACK": [(ARROW_LEFT, DARK)],
    "GO_UPPER": [(ARROW_UP, DARK)],
    "FOLDERICON": [(FOLDER, (0xE8, 0xB9, 0x3C, 255)), (box(0.08, 0.4, 0.92, 0.44), (0xC8, 0x98, 0x2A, 255))],
    "ICON_CLEAR": [(CIRCLE_BACK, (0x70, 0x70, 0x74, 255)), (CROSS, LIGHT)],
    "ICONHOME": [(HOUSE, WHITE)],
    "ICONSEARCH": [(MAGNIFIER, WHITE)],
    "ICONSEARCHLINUX": [(MAGNIFIER, WHITE)],
    "ICONSETTINGS": [(GEAR, WHITE)],
    "ICONSETTINGSLINUX": [(GEAR, WHITE)],
    "ICONSETTINGSPRESSED": [(GEAR, GREY)],
    "ICONCATALOG": [(GRID4, WHITE)],
    "ICONLIBRARY": [(BOOKS, WHITE)],
    "ICONNOTIFICATIONS": [(BELL, WHITE)],
    "ICONTECHSUPPORT": [(QUESTION, WHITE)],
    "ICONI": [(INFO, WHITE)],
    "USERPROFILE": [(PERSON, WHITE)],
    # The avatar of a user without a picture: round like the avatar's back.
    "NOLOGINAVATAR": [(disc(0.5, 0.5, 0.5), (0x4A, 0x4B, 0x55, 255)),
                      (lambda x, y: PERSON(x, y) and disc(0.5, 0.5, 0.5)(x, y), (0xB0, 0xB0, 0xB3, 255))],
    "USERLOGOUT": [(LOGOUT, WHITE)],
    "HEARTPLUS_NORMAL": [(HEART, GREY), (PLUS, DARK)],
    "HEARTPLUS_ACTIVE": [(HEART, RED), (PLUS, WHITE)],
    "HEARTMINUS_NORMAL": [(HEART, GREY), (MINUS, DARK)],
    "HEARTMINUS_ACTIVE": [(HEART, RED), (MINUS, WHITE)],
    "CALENDAR_NORMAL": [(CLOCK, GREY)],
    "CALENDAR_ACTIVE": [(CLOCK, WHITE)],
    "TARIFFREFRESH": [(REFRESH, WHITE)],
    "PLATFORMWINDOWS": [(WINDOWS, (0x3C, 0xA0, 0xE8, 255))],
    # Shown on the light view-mode button and in the dark menu alike.
    "FILELISTLIST": [(LIST_ROWS, (0x70, 0x70, 0x74, 255))],
    "FILELISTMEDIUM": [(GRID4, (0x70, 0x70, 0x74, 255))],
    "FILELISTLARGE": [(BIG_SQUARE, (0x70, 0x70, 0x74, 255))],
    "GAMEUPDATEICON": [(CIRCLE_BACK, (0x4C, 0xAF, 0x50, 255)), (union(line(0.5, 0.25, 0.5, 0.7, 0.13),
                                                                      TRI_DOWN), WHITE)],
    # The balloon: a light frame with a grey edge, its arrows in the same colours.
    "BALLOON_NORMAL": [(rounded(0.0, 0.0, 1.0, 1.0, 0.1), (0xB8, 0xB8, 0xBC, 255)),
                       (box(0.05, 0.05, 0.95, 0.95), WHITE)],
    "BALLOONARROW_LEFT": [(polygon((0.0, 0.5), (1.0, 0.0), (1.0, 1.0)), (0xB8, 0xB8, 0xBC, 255)),
                          (polygon((0.12, 0.5), (1.0, 0.08), (1.0, 0.92)), WHITE)],
    "BALLOONARROW_RIGHT": [(polygon((1.0, 0.5), (0.0, 0.0), (0.0, 1.0)), (0xB8, 0xB8, 0xBC, 255)),
                           (polygon((0.88, 0.5), (0.0, 0.08), (0.0, 0.92)), WHITE)],
    "BALLOONARROW_TOP": [(polygon((0.5, 0.0), (1.0, 1.0), (0.0, 1.0)), (0xB8, 0xB8, 0xBC, 255)),
                         (polygon((0.5, 0.12), (0.92, 1.0), (0.08, 1.0)), WHITE)],
    "BALLOONARROW_BOTTOM": [(polygon((0.5, 1.0), (0.0, 0.0), (1.0, 0.0)), (0xB8, 0xB8, 0xBC, 255)),
                            (polygon((0.5, 0.88), (0.08, 0.0), (0.92, 0.0)), WHITE)],
    # Backgrounds named by the skins: light edits and list backs, the
    # selection, the light-grey, blue, green and dark buttons.
    "EDITBACK_INACTIVE": panel(WHITE, (0xB8, 0xB8, 0xBC, 255), 0.1),
    "EDITBACK_FOCUSED": panel(WHITE, BLUE, 0.1),
    "EDITBACK_DISABLED": panel((0xE4, 0xE4, 0xE7, 255), (0xC8, 0xC8, 0xCC, 255), 0.1),
    "FOLDERTREE_SELECTEDBACK": panel(BLUE, (0x1E, 0x6F, 0xC0, 255)),
    "SELECTEDDATACELL": panel((0xCC, 0xE4, 0xFA, 255), (0x9C, 0xC8, 0xF2, 255)),
    "HINTFORM_BACK": panel((0xFF, 0xFF, 0xE8, 255), (0x90, 0x90, 0x80, 255)),
    "BUTTONLTGRAY_NORMAL": panel((0xE2, 0xE3, 0xE7, 255), (0xB8, 0xB8, 0xBC, 255), 0.12),
    "BUTTONLTGRAY_ACTIVE": panel((0xF0, 0xF1, 0xF4, 255), (0x9A, 0x9A, 0x9D, 255), 0.12),
    "BUTTONBLUE_NORMAL": panel(BLUE, (0x1E, 0x6F, 0xC0, 255), 0.16),
    "BUTTONBLUE_ACTIVE": panel((0x4A, 0xA2, 0xF0, 255), (0x28, 0x7D, 0xD0, 255), 0.16),
    "BUTTONBLUE_PRESSED": panel((0x1E, 0x6F, 0xC0, 255), (0x15, 0x58, 0x9C, 255), 0.16),
    "BUTTONBLUE_DISABLED": panel((0x40, 0x4A, 0x56, 255), (0x36, 0x3E, 0x48, 255), 0.16),
    "BUTTONDARKGRAY2_NORMAL": panel((0x45, 0x45, 0x49, 255), (0x3A, 0x3A, 0x3E, 255), 0.16),
    "EDIT_CARET": [(box(0.0, 0.0, 1.0, 1.0), (0x8A, 0x8A, 0x8E, 255))],
    "LISTBOX_DELIMITER": [(box(0.0, 0.0, 1.0, 0.5), (0x55, 0x55, 0x58, 255))],
    "SEARCHLISTLINE": [(box(0.0, 0.0, 1.0, 0.5), (0x55, 0x55, 0x58, 255))],
    "PROGRESSBACK_ANIM0": [(polygon((0.3, 0.0), (0.55, 0.0), (0.45, 1.0), (0.2, 1.0)), (0xFF, 0xFF, 0xFF, 0x60))],
}
for stem in ("BUTTONGREEN", "BUTTONGREENLEFT", "BUTTONGREENRIGHT", "MARKETBUTTONRIGHT"):
    for state, fill, edge in (("NORMAL", (0x4C, 0xAF, 0x50, 255), (0x38, 0x8E, 0x3C, 255)),
                              ("ACTIVE", (0x66, 0xC2, 0x6A, 255), (0x4C, 0xAF, 0x50, 255)),
                              ("PRESSED", (0x38, 0x8E, 0x3C, 255), (0x2E, 0x74, 0x31, 255)),
                              ("DISABLED", (0x3C, 0x4A, 0x3E, 255), (0x33, 0x3E, 0x35, 255))):
        DRAWN["%s_%s" % (stem, state)] = panel(fill, edge, 0.16)
for n, stem in enumerate(["PING0", "PING1RED", "PING2", "PING3", "PING4", "PING5"]):
    DRAWN[stem] = bars(n, RED if n == 1 else (0x4C, 0xAF, 0x50, 255))
DRAWN["PING1YELLOW"] = bars(1, (0xEE, 0xC4, 0x3A, 255))
# The tariff gauge's back: the track of its arc (radius 44, stroke 7 in a
# 100-unit gauge) in the plan family's colour, the middle left free for the
# hours text.
GAUGE_TRACK = ring(0.5, 0.5, 0.475, 0.07)
for stem, colour in (("GREEN", (0x4C, 0xAF, 0x50, 255)), ("YELLOW", (0xEE, 0xC4, 0x3A, 255)),
                     ("GRAY", (0x60, 0x60, 0x64, 255))):
    DRAWN["TARIFFGAUGEBACK" + stem] = [(GAUGE_TRACK, colour)]

# The launcher's own pictures in the main window's palette.
GREEN = (0x4C, 0xAF, 0x50, 255)
GOLD = (0xE8, 0xB9, 0x3C, 255)
DARK_GOLD = (0xB8, 0x88, 0x22, 255)
PADLOCK = union(box(0.36, 0.46, 0.64, 0.64), minus(ring(0.5, 0.44, 0.11, 0.035), box(0.3, 0.44, 0.7, 0.7)),
                box(0.39, 0.44, 0.425, 0.48), box(0.575, 0.44, 0.61, 0.48))
KEYHOLE = union(disc(0.5, 0.53, 0.025), box(0.49, 0.53, 0.51, 0.6))
GIFT = union(box(0.14, 0.42, 0.86, 0.88), box(0.08, 0.28, 0.92, 0.42))
RIBBON = union(box(0.44, 0.28, 0.56, 0.88), box(0.14, 0.58, 0.86, 0.66),
               minus(disc(0.36, 0.2, 0.12), disc(0.36, 0.2, 0.05)),
               minus(disc(0.64, 0.2, 0.12), disc(0.64, 0.2, 0.05)))
STAR = polygon(*[(0.5 + (0.42 if i % 2 == 0 else 0.18) * math.sin(i * math.pi / 5),
                  0.52 - (0.42 if i % 2 == 0 else 0.18) * math.cos(i * math.pi / 5)) for i in range(10)])


def gradient(top, bottom):
    """A vertical gradient from top to bottom, one band per pixel row."""
    def layers(w, h):
        return [(box(0.0, y / h, 1.0, (y + 1) / h),
                 tuple(round(top[i] + (bottom[i] - top[i]) * y / max(h - 1, 1)) for i in range(3)) + (255,))
                for y in range(h)]
    return layers


# A pixel font for the badges' words: capitals five rows high, accents in
# the two rows above ("-2", "-1"), a sixth row below the line for the
# descenders of Д and Щ, each glyph as wide as its rows. Letters a reader
# confuses keep their telling strokes: Д its base bar and feet below the
# line (А a point and a bar across), Л a left leg bent outwards under no
# roof (П a roof over two straight legs), Щ a tail below the line (Ш none).
FONT = {
    "A": [".#.", "#.#", "###", "#.#", "#.#"], "B": ["##.", "#.#", "##.", "#.#", "##."],
    "C": [".##", "#..", "#..", "#..", ".##"], "D": ["##.", "#.#", "#.#", "#.#", "##."],
    "E": ["###", "#..", "##.", "#..", "###"], "F": ["###", "#..", "##.", "#..", "#.."],
    "G": [".##", "#..", "#.#", "#.#", ".##"], "H": ["#.#", "#.#", "###", "#.#", "#.#"],
    "I": ["#", "#", "#", "#", "#"], "J": ["..#", "..#", "..#", "#.#", ".#."],
    "K": ["#.#", "#.#", "##.", "#.#", "#.#"], "L": ["#..", "#..", "#..", "#..", "###"],
    "M": ["#.#", "###", "###", "#.#", "#.#"], "N": ["#..#", "##.#", "#.##", "#..#", "#..#"],
    "O": [".#.", "#.#", "#.#", "#.#", ".#."], "P": ["##.", "#.#", "##.", "#..", "#.."],
    "R": ["##.", "#.#", "##.", "#.#", "#.#"], "S": [".##", "#..", ".#.", "..#", "##."],
    "T": ["###", ".#.", ".#.", ".#.", ".#."], "U": ["#.#", "#.#", "#.#", "#.#", "###"],
    "Y": ["#.#", "#.#", ".#.", ".#.", ".#."], "Z": ["###", "..#", ".#.", "#..", "###"],
    " ": ["..", "..", "..", "..", ".."],
    "Л": [".###", ".#.#", ".#.#", ".#.#", "#..#"], "У": ["#.#", "#.#", ".##", "..#", "##."],
    "Ч": ["#.#", "#.#", ".##", "..#", "..#"], "Ш": ["#.#.#", "#.#.#", "#.#.#", "#.#.#", "#####"],
    "Щ": ["#.#.#.", "#.#.#.", "#.#.#.", "#.#.#.", "######", ".....#"],
    "И": ["#..#", "#.##", "##.#", "#..#", "#..#"], "П": ["###", "#.#", "#.#", "#.#", "#.#"],
    "Г": ["###", "#..", "#..", "#..", "#.."], "Д": [".###", ".#.#", ".#.#", ".#.#", "####", "#..#"],
}
ACCENTS = {"É": ("E", [".#."]), "Ö": ("O", ["#.#"]), "İ": ("I", ["#"]), "Й": ("И", [".##."])}
for same in zip("НРЕКОМ", "HPEKOM"):
    FONT[same[0]] = FONT[same[1]]


# The same font drawn for 200 %: each capital ten rows high with strokes
# two pixels wide, twice as wide as at 100 % and two pixels apart, so a
# word takes twice its 100 % room; descenders take rows 10 and 11, accents
# rows -4 and -3. It is not the 100 % font enlarged: bowls and corners
# round off in one-pixel steps, diagonals (K, N, И, Z, У) step one pixel a
# row, A and Л come to a point or bend, E's middle bar is longer than a
# doubled cell, the breve of Й is a cup and the acute of É slants.
FONT2 = {
    "A": ["..##..", ".####.", ".#..#.", "##..##", "##..##", "######", "######", "##..##", "##..##", "##..##"],
    "B": ["#####.", "######", "##..##", "##..##", "#####.", "#####.", "##..##", "##..##", "######", "#####."],
    "C": [".#####", "######", "##....", "##....", "##....", "##....", "##....", "##....", "######", ".#####"],
    "D": ["#####.", "######", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "######", "#####."],
    "E": ["######", "######", "##....", "##....", "#####.", "#####.", "##....", "##....", "######", "######"],
    "F": ["######", "######", "##....", "##....", "#####.", "#####.", "##....", "##....", "##....", "##...."],
    "G": [".#####", "######", "##....", "##....", "##.###", "##.###", "##..##", "##..##", "######", ".####."],
    "H": ["##..##", "##..##", "##..##", "##..##", "######", "######", "##..##", "##..##", "##..##", "##..##"],
    "I": ["##"] * 10,
    "J": ["....##", "....##", "....##", "....##", "....##", "....##", "##..##", "##..##", "######", ".####."],
    "K": ["##..##", "##..##", "##.##.", "####..", "###...", "###...", "####..", "##.##.", "##..##", "##..##"],
    "L": ["##...."] * 8 + ["######", "######"],
    "M": ["#....#", "##..##", "######", "######", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##"],
    "N": ["##....##", "###...##", "####..##", "##.##.##", "##.##.##", "##..####", "##..####", "##...###",
          "##....##", "##....##"],
    "O": [".####.", "######", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "######", ".####."],
    "P": ["#####.", "######", "##..##", "##..##", "######", "#####.", "##....", "##....", "##....", "##...."],
    "R": ["#####.", "######", "##..##", "##..##", "######", "#####.", "##.##.", "##..##", "##..##", "##..##"],
    "S": [".#####", "######", "##....", "##....", "#####.", ".#####", "....##", "....##", "######", "#####."],
    "T": ["######", "######"] + ["..##.."] * 8,
    "U": ["##..##"] * 8 + ["######", ".####."],
    "Y": ["##..##", "##..##", "##..##", ".####.", "..##.."] + ["..##.."] * 5,
    "Z": ["######", "######", "....##", "...##.", "..##..", "..##..", ".##...", "##....", "######", "######"],
    " ": ["...."] * 10,
    "Л": ["..######", "..######", "..##..##", "..##..##", "..##..##", "..##..##", ".##...##", ".##...##",
          "##....##", "#.....##"],
    "У": ["##..##", "##..##", "##..##", ".#####", "..####", "....##", "....##", "...##.", "#####.", "####.."],
    "Ч": ["##..##", "##..##", "##..##", "##..##", "##..##", "######", ".#####", "....##", "....##", "....##"],
    "Ш": ["##..##..##"] * 8 + ["##########", "##########"],
    "Щ": ["##..##..##.."] * 8 + ["############", "############", "..........##", "...........#"],
    "И": ["##....##", "##...###", "##..####", "##.##.##", "##.##.##", "####..##", "####..##", "###...##",
          "##....##", "##....##"],
    "П": ["######", "######"] + ["##..##"] * 8,
    "Г": ["######", "######"] + ["##...."] * 8,
    "Д": ["..######", "..######", "..##..##", "..##..##", "..##..##", "..##..##", ".##...##", ".##...##",
          "########", "########", "##....##", "#......#"],
}
ACCENTS2 = {"É": ["...##.", "..##.."], "Ö": ["##..##", "##..##"], "İ": ["##", "##"], "Й": [".#....#.", "..####.."]}
for same in zip("НРЕКОМ", "HPEKOM"):
    FONT2[same[0]] = FONT2[same[1]]


def text_cells(text, scale=1):
    """The lit cells (column, row) of a line of text in the font of the
    scale (1 or 2) and its width; accent rows are -2 at 100 %, -4 and -3 at
    200 %."""
    font, gap = (FONT, 1) if scale == 1 else (FONT2, 2)
    cells, x = set(), 0
    for ch in text:
        base, accent = ACCENTS.get(ch, (ch, []))
        if scale != 1:
            accent = ACCENTS2.get(ch, [])
        rows = font[base]
        for r, row in enumerate(rows):
            cells.update((x + c, r) for c, v in enumerate(row) if v == "#")
        for r, row in enumerate(accent):
            cells.update((x + c, -2 * scale + r) for c, v in enumerate(row) if v == "#")
        x += len(rows[0]) + gap
    return cells, x - gap


def lit(cells, width, height):
    """The cells as a shape of an image of width x height cells."""
    return lambda x, y: (int(x * width), int(y * height)) in cells


def round_box(w, h, r):
    """The whole image as a box with corners of radius r pixels."""
    corner = rounded(0.0, 0.0, w, h, r)
    return lambda x, y: corner(x * w, y * h)


# The words keep this many pixels clear inside their badge at 100 %.
BADGE_MARGIN = 2


def badge(lines, colour, size):
    """A rounded badge of the size (100 % pixels) in colour, its lines of
    text in white, five rows high and two apart, the block of lit rows
    (accents and descenders too) centred both ways. Each scale variant is
    drawn at its own size: at 100 % one font cell is one pixel, at 200 %
    the words are written in the ten-row font at twice the places; other
    scales stretch the 100 % cells."""
    w, h = size
    placed = []
    for n, text in enumerate(lines):
        width = text_cells(text)[1]
        placed.append((text, (w - width) // 2, 7 * n))
    rows = [top + r for text, _, top in placed for _, r in text_cells(text)[0]]
    shift = (h - (max(rows) - min(rows) + 1)) // 2 - min(rows)
    placed = [(text, left, top + shift) for text, left, top in placed]

    def cells_at(scale):
        cells = set()
        for text, left, top in placed:
            cells.update((scale * left + c, scale * top + r) for c, r in text_cells(text, scale)[0])
        return cells

    small = cells_at(1)
    if any(not (BADGE_MARGIN <= x < w - BADGE_MARGIN and BADGE_MARGIN <= y < h - BADGE_MARGIN) for x, y in small):
        raise SystemExit("make_art.py: %r does not keep %d pixels inside its badge" % (lines, BADGE_MARGIN))
    big = cells_at(2)

    def layers(width, height):
        text = lit(small, w, h)
        if (width, height) == (2 * w, 2 * h):
            text = lit(big, width, height)
        return [(round_box(w, h, 3), colour), (text, WHITE)]
    return layers


# The best-ping badge goes 10 units left of a region row's end in the 57
# units its column takes (and likewise in a server row): at most 47 wide.
# The recommended badge is placed at the left of a 100-unit panel in the
# server choice's row.
BADGE_SIZE = (46, 18)
RECOMMENDED_SIZE = (48, 11)
BEST_PING = {"DE": ("BESTER", "PING"), "EN": ("BEST", "PING"), "ES": ("MEJOR", "PING"),
             "FR": ("MEILLEUR", "PING"), "PL": ("NAJLEPSZY", "PING"), "RU": ("ЛУЧШИЙ", "ПИНГ"),
             "TR": ("EN İYİ", "PİNG")}
RECOMMENDED = {"DE": "EMPFOHLEN", "EN": "RECOMMENDED", "FR": "RECOMMANDÉ", "PL": "POLECANY",
               "RU": "РЕКОМЕНДУЕМ", "TR": "ÖNERİLEN"}
for lang, words in BEST_PING.items():
    DRAWN["BESTPING_" + lang] = badge(words, GREEN, BADGE_SIZE)
for lang, word in RECOMMENDED.items():
    DRAWN["SHARDRECOMMENDED_" + lang] = badge([word], BLUE, RECOMMENDED_SIZE)
# No Chinese glyphs in the pixel font: signal bars and a star say it.
DRAWN["BESTPING_CN"] = ([(round_box(BADGE_SIZE[0], BADGE_SIZE[1], 3), GREEN)]
                        + [(box(0.2 + i * 0.09, 0.72 - 0.14 * (i + 1), 0.26 + i * 0.09, 0.78), WHITE)
                           for i in range(4)]
                        + [(lambda x, y: STAR((x - 0.52) * 2.2 + 0.5, (y - 0.5) * 0.8 + 0.5), WHITE)])

DRAWN.update({
    # The sign-in's picture in the middle of its turning arc.
    "AUTHICON": [(disc(0.5, 0.5, 0.26), (0x33, 0x33, 0x37, 255)), (PADLOCK, (0xF5, 0xF5, 0xF7, 255)),
                 (KEYHOLE, (0x33, 0x33, 0x37, 255))],
    # The launcher's logo (the window icon): a play mark on a blue disc.
    "LOGO": [(disc(0.5, 0.5, 0.47), BLUE), (polygon((0.39, 0.3), (0.72, 0.5), (0.39, 0.7)), WHITE)],
    "MARKETBONUS": [(GIFT, GOLD), (RIBBON, (0xC0, 0x39, 0x2B, 255))],
    "MARKETBONUSHINT": [(lambda x, y: disc(0.5, 0.5, 0.46)((x - 0.5) * 1.5 + 0.5, y), GOLD),
                        (lambda x, y: PLUS((x - 0.5) * 1.5 + 0.5, y), DARK_GOLD)],
    "HSCROLLBARROLLER_NORMAL": panel((0x60, 0x60, 0x64, 255), (0x50, 0x50, 0x53, 255), 0.25),
    # The settings panel's ground, stretched between its top and bottom
    # four rows: from the column's grey down to the game panel's.
    "PANELVERTGRADIENT1": gradient((0x2A, 0x2A, 0x2E), (0x24, 0x24, 0x27)),
    # Twice as wide as high: the square's mark squeezed back to its shape.
    "TARIFFUNLIMITEDSIGN": [(lambda x, y: INFINITY(x, 0.5 + (y - 0.5) * 0.5), GREEN)],
    # The avatars are cut to this disc.
    "USERAVATAR_MASK": [(disc(0.5, 0.5, 0.5), WHITE)],
})

# The waiting animations: a grey ring with a blue quarter arc that turns a
# step clockwise each frame, as Waiting48.svg turns.
WAITING_FRAMES = 8
WAITING_DELAY_MS = 90
for stem in ("WAITING24", "WAITING66"):
    DRAWN[stem] = [[(ring(0.5, 0.5, 0.42, 0.1), (0x50, 0x50, 0x53, 255)),
                    (arc(0.5, 0.5, 0.42, 0.1, i * 360 / WAITING_FRAMES, 90), BLUE)]
                   for i in range(WAITING_FRAMES)]

# SVG images: the shapes as markup in a 16-unit box.
SVG_BODY = {
    "BUTTONCLOSE_NORMAL": '<path d="M4 4L12 12M12 4L4 12" stroke="#f5f5f7" stroke-width="1.5" fill="none"/>',
    "BUTTONMAXIMIZE_NORMAL": '<rect x="4" y="4" width="8" height="8" stroke="#f5f5f7" stroke-width="1.5" '
                             'fill="none"/>',
    "BUTTONRESTORE_NORMAL": '<rect x="3.5" y="6" width="6.5" height="6.5" stroke="#f5f5f7" stroke-width="1.4" '
                            'fill="none"/>\n  <path d="M6 6V3.5H12.5V10H10" stroke="#f5f5f7" stroke-width="1.4" '
                            'fill="none"/>',
    "BUTTONMINIMIZE_NORMAL": '<path d="M4 11.5H12" stroke="#f5f5f7" stroke-width="1.5"/>',
    "ICONTOPUPSTEAM": '<circle cx="8" cy="8" r="6.5" fill="#4caf50"/>\n'
                      '  <path d="M8 4.5V11.5M4.5 8H11.5" stroke="#ffffff" stroke-width="1.6"/>',
    "LOGOTYPE40X40": '<circle cx="8" cy="8" r="7" fill="#288dea"/>\n'
                     '  <path d="M6.2 4.8L11.4 8L6.2 11.2Z" fill="#ffffff"/>',
    "WAITING48": '<circle cx="8" cy="8" r="6" stroke="#505053" stroke-width="2" fill="none"/>\n'
                 '  <path d="M8 2A6 6 0 0 1 14 8" stroke="#288dea" stroke-width="2" fill="none"/>',
}


def png_bytes(width, height, pixels):
    """pixels: list of rows of (r, g, b, a)."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for px in row:
            raw += bytes(px)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def over(dst, colour, coverage):
    """colour with coverage (0..1) composited over dst, straight alpha."""
    a = colour[3] / 255 * coverage
    da = dst[3] / 255
    oa = a + da * (1 - a)
    if oa == 0:
        return (0, 0, 0, 0)
    rgb = [round((colour[i] * a + dst[i] * da * (1 - a)) / oa) for i in range(3)]
    return (rgb[0], rgb[1], rgb[2], round(oa * 255))


def draw(width, height, layers):
    samples = [(i + 0.5) / 4 for i in range(4)]
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            px = (0, 0, 0, 0)
            for shape, colour in layers:
                hits = sum(1 for sy in samples for sx in samples
                           if shape((x + sx) / width, (y + sy) / height))
                if hits:
                    px = over(px, colour, hits / 16)
            row.append(px)
        rows.append(row)
    return rows


class NoDrawing(Exception):
    pass


def svg_text(stem, w, h):
    body = SVG_BODY.get(stem)
    if body is None:
        raise NoDrawing(stem)
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 16 16">\n'
            '  %s\n</svg>\n') % (w, h, body)


# Base sizes at 100 % (width, height); the rest are 16 x 16.
SIZES = {
    "BUTTONBLUE": (24, 24), "BUTTONGREEN": (24, 24), "BUTTONLTGRAY": (24, 24),
    "BUTTONDARKGRAY2": (24, 24), "BUTTONGREENLEFT": (12, 24), "BUTTONGREENRIGHT": (12, 24),
    "EDITBACK": (12, 24), "EDIT_CARET": (2, 16), "LISTBOX_DELIMITER": (8, 2),
    "SEARCHLISTLINE": (8, 2), "SELECTEDDATACELL": (12, 12), "HINTFORM_BACK": (20, 20),
    "BALLOON_NORMAL": (20, 20), "PANELVERTGRADIENT1": (4, 32), "PROGRESSBACK_ANIM0": (24, 8),
    "LOGO": (32, 32), "NOLOGINAVATAR": (32, 32), "USERAVATAR_MASK": (32, 32),
    "SHARDRECOMMENDED": RECOMMENDED_SIZE, "BESTPING": BADGE_SIZE, "WB_": (12, 12),
    "TARIFFGAUGEBACK": (100, 100), "MARKETBONUSHINT": (24, 16), "WAITING24": (24, 24), "WAITING66": (66, 66),
    "AUTHICON": (84, 84), "TARIFFUNLIMITEDSIGN": (40, 20), "HSCROLLBARROLLER": (16, 12),
}


def base_size(stem):
    for prefix in sorted(SIZES, key=len, reverse=True):
        if stem.startswith(prefix):
            return SIZES[prefix]
    return (16, 16)


def layers_at(stem, w, h):
    layers = DRAWN.get(stem)
    if layers is None:
        raise NoDrawing(stem)
    return layers(w, h) if callable(layers) else layers


def write_webp(path, stem, w, h):
    frames = DRAWN.get(stem)
    if frames is None:
        raise NoDrawing(stem)
    with tempfile.TemporaryDirectory() as tmp:
        args = ["img2webp", "-loop", "0", "-lossless"]
        for i, layers in enumerate(frames):
            p = os.path.join(tmp, "f%d.png" % i)
            with open(p, "wb") as f:
                f.write(png_bytes(w, h, draw(w, h, layers)))
            args += ["-d", str(WAITING_DELAY_MS), p]
        subprocess.run(args + ["-o", path], check=True, stdout=subprocess.DEVNULL)


def main(argv):
    args = argv[1:]
    manifest = os.path.join(HERE, "manifest.txt")
    if args[:1] == ["--manifest"] and len(args) >= 2:
        manifest, args = args[1], args[2:]
    art = args[0] if args else ART
    os.makedirs(art, exist_ok=True)
    with open(manifest, encoding="utf-8") as f:
        names = [l.split()[0] for l in f if l.strip() and not l.startswith("#") and "<-" not in l]
    missing = []
    for name in names:
        if name in KEEP:
            continue
        parts = name.upper().split(".")
        ext, stem = parts[-1], parts[0]
        scale = int(parts[1][1:]) if len(parts) == 3 else 100
        w, h = base_size(stem)
        w, h = w * scale // 100, h * scale // 100
        path = os.path.join(art, name)
        try:
            if ext == "SVG":
                text = svg_text(stem, w, h)
                with open(path, "w") as f:
                    f.write(text)
            elif ext == "PNG":
                pixels = draw(w, h, layers_at(stem, w, h))
                with open(path, "wb") as f:
                    f.write(png_bytes(w, h, pixels))
            elif ext == "WEBP":
                write_webp(path, stem, w, h)
            else:
                raise NoDrawing(stem)
        except NoDrawing:
            missing.append(name)
    if missing:
        sys.stderr.write("make_art.py: no drawing for %s\n" % ", ".join(missing))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
