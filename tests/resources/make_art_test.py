"""The committed stand-in art is what resources/make_art.py writes, byte for
byte, and the drawn images show shapes rather than flat tiles.

Run by ctest as: python3 make_art_test.py PATH/TO/resources
"""

import os
import subprocess
import sys
import tempfile
import unittest
import zlib

RESOURCES = None


def rgba_rows(data):
    """The rows of an 8-bit RGBA PNG as the script writes it (filter 0)."""
    pos, idat, width, height = 8, b'', 0, 0
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], 'big')
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height = int.from_bytes(body[:4], 'big'), int.from_bytes(body[4:8], 'big')
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4 + 1
    return [[tuple(raw[y * stride + 1 + x * 4:y * stride + 5 + x * 4]) for x in range(width)]
            for y in range(height)]


class MakeArtTest(unittest.TestCase):
    def test_regenerates_the_committed_art_byte_for_byte(self):
        art = os.path.join(RESOURCES, 'art')
        with tempfile.TemporaryDirectory() as out:
            result = subprocess.run([sys.executable, os.path.join(RESOURCES, 'make_art.py'), out],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            written = sorted(os.listdir(out))
            self.assertGreater(len(written), 150)
            for name in written:
                with self.subTest(name=name):
                    with open(os.path.join(out, name), 'rb') as a, open(os.path.join(art, name), 'rb') as b:
                        self.assertEqual(a.read(), b.read())

    def test_states_and_glyphs_differ_where_a_user_tells_them_apart(self):
        def read(name):
            with open(os.path.join(RESOURCES, 'art', name), 'rb') as f:
                return rgba_rows(f.read())
        pairs = [('WB_CLOSE_NORMAL.PNG', 'WB_MAX_NORMAL.PNG'), ('WB_MAX_NORMAL.PNG', 'WB_MIN_NORMAL.PNG'),
                 ('WB_MAX_HOVER.PNG', 'WB_RESTORE_HOVER.PNG'), ('CHECKED.PNG', 'UNCHECKED.PNG'),
                 ('CHECK_ON.X200.PNG', 'CHECK_OFF.X200.PNG'),
                 ('FOLDERTREE_PLUSBOX.PNG', 'FOLDERTREE_MINUSBOX.PNG'), ('GRIDSORTASC.PNG', 'GRIDSORTDESC.PNG'),
                 ('GO_BACK.PNG', 'GO_UPPER.PNG'), ('BALLOONARROW_LEFT.PNG', 'BALLOONARROW_RIGHT.PNG'),
                 ('HSCROLLBARLEFT_NORMAL.PNG', 'HSCROLLBARRIGHT_NORMAL.PNG')]
        for a, b in pairs:
            with self.subTest(pair=(a, b)):
                rows_a, rows_b = read(a), read(b)
                self.assertEqual((len(rows_a), len(rows_a[0])), (len(rows_b), len(rows_b[0])))
                differing = sum(pa != pb for ra, rb in zip(rows_a, rows_b) for pa, pb in zip(ra, rb))
                self.assertGreaterEqual(differing, 8)
        # An arrow is transparent on the side it points to and opaque at its base.
        left = read('BALLOONARROW_LEFT.PNG')
        middle = len(left) // 2
        self.assertEqual(left[0][0][3], 0)
        self.assertEqual(left[middle][-1][3], 255)

    def test_svg_icons_are_shapes_that_differ(self):
        texts = {}
        for name in ('BUTTONCLOSE_NORMAL.SVG', 'BUTTONMAXIMIZE_NORMAL.SVG', 'BUTTONMINIMIZE_NORMAL.SVG',
                     'BUTTONRESTORE_NORMAL.SVG'):
            with open(os.path.join(RESOURCES, 'art', name), encoding='utf-8') as f:
                texts[name] = f.read()
            self.assertTrue(texts[name].startswith('<svg '), name)
        self.assertEqual(len(set(texts.values())), 4)


if __name__ == '__main__':
    RESOURCES = sys.argv.pop(1)
    unittest.main()
