"""The committed art is what resources/make_art.py writes, byte for byte;
the drawn images show what their names say; an image without a drawing
makes the script fail.

Run by ctest as: python3 make_art_test.py PATH/TO/resources
"""

import math
import os
import re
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


def read_png(name):
    with open(os.path.join(RESOURCES, 'art', name), 'rb') as f:
        return rgba_rows(f.read())


def read_pam(path):
    """The pixels of an RGBA PAM file (dwebp -pam) as rows."""
    with open(path, 'rb') as f:
        data = f.read()
    head, _, body = data.partition(b'ENDHDR\n')
    fields = dict(line.split(b' ', 1) for line in head.split(b'\n')[1:] if b' ' in line)
    width, height = int(fields[b'WIDTH']), int(fields[b'HEIGHT'])
    return [[tuple(body[(y * width + x) * 4:(y * width + x) * 4 + 4]) for x in range(width)]
            for y in range(height)]


def webp_frames(name):
    """The frames of an animated WebP as a viewer shows them: each frame's
    rectangle replaces the canvas's pixels there (no blending, no disposal,
    as the script's frames are written)."""
    path = os.path.join(RESOURCES, 'art', name)
    info = subprocess.run(['webpmux', '-info', path], capture_output=True, text=True, check=True).stdout
    width, height = map(int, re.search(r'Canvas size: (\d+) x (\d+)', info).groups())
    canvas = [[(0, 0, 0, 0)] * width for _ in range(height)]
    frames = []
    with tempfile.TemporaryDirectory() as tmp:
        for row in re.findall(r'^\s*(\d+):\s+(\d+)\s+(\d+)\s+\w+\s+(\d+)\s+(\d+)', info, re.M):
            n, w, h, x0, y0 = map(int, row)
            frame, pam = os.path.join(tmp, 'f.webp'), os.path.join(tmp, 'f.pam')
            subprocess.run(['webpmux', '-get', 'frame', str(n), path, '-o', frame], capture_output=True,
                           check=True)
            subprocess.run(['dwebp', frame, '-pam', '-o', pam], capture_output=True, check=True)
            part = read_pam(pam)
            canvas = [list(r) for r in canvas]
            for y in range(h):
                canvas[y0 + y][x0:x0 + w] = part[y]
            frames.append(canvas)
    return frames


WHITE = (255, 255, 255, 255)


def white_cells(rows):
    """The (x, y) of the white pixels: a badge's text."""
    return {(x, y) for y, row in enumerate(rows) for x, p in enumerate(row) if p == WHITE}


def scale2x(cells, width, height):
    """The cells of a grid of width x height enlarged twice by the Scale2x
    rule (A. Mazzoleni's published pixel-art scaler): each cell becomes
    four, and a quarter takes its two outer neighbours' state where those
    agree and the other two differ."""
    out = set()
    for y in range(height):
        for x in range(width):
            e = (x, y) in cells
            b, d = (x, y - 1) in cells, (x - 1, y) in cells
            f, h = (x + 1, y) in cells, (x, y + 1) in cells
            quarters = ((d if d == b and b != f and d != h else e),
                        (f if b == f and b != d and f != h else e),
                        (d if d == h and d != b and h != f else e),
                        (f if h == f and d != h and b != f else e))
            for n, on in enumerate(quarters):
                if on:
                    out.add((2 * x + n % 2, 2 * y + n // 2))
    return out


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
        read = read_png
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

    def test_an_image_without_a_drawing_fails_the_script(self):
        with tempfile.TemporaryDirectory() as tmp:
            manifest = os.path.join(tmp, 'manifest.txt')
            with open(manifest, 'w') as f:
                f.write('LOGO.PNG\nNOSUCHPICTURE.PNG\nNOSUCHICON.SVG\nNOSUCHSPINNER.WEBP\n')
            out = os.path.join(tmp, 'art')
            result = subprocess.run([sys.executable, os.path.join(RESOURCES, 'make_art.py'), '--manifest',
                                     manifest, out], capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            for name in ('NOSUCHPICTURE.PNG', 'NOSUCHICON.SVG', 'NOSUCHSPINNER.WEBP'):
                self.assertIn(name, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(out, name)), name)
            # The images it can draw are still written.
            self.assertTrue(os.path.exists(os.path.join(out, 'LOGO.PNG')))

    def test_the_settings_ground_is_a_dark_grey_gradient(self):
        rows = read_png('PANELVERTGRADIENT1.PNG')
        for row in rows:
            for r, g, b, a in row:
                self.assertEqual(a, 255)
                self.assertLessEqual(max(r, g, b), 0x30)
                self.assertLessEqual(max(r, g, b) - min(r, g, b), 6)
        self.assertGreater(sum(rows[0][0][:3]), sum(rows[-1][0][:3]), 'lighter at the top')

    def test_the_round_and_the_infinity_marks_have_their_shapes(self):
        def alpha(rows, fx, fy):
            return rows[int(fy * len(rows))][int(fx * len(rows[0]))][3]
        cases = [
            # (image, points inked, points clear) in fractions of the size
            ('USERAVATAR_MASK.PNG', [(0.5, 0.5), (0.1, 0.5), (0.5, 0.9)], [(0.02, 0.02), (0.97, 0.97)]),
            # The strokes cross in the middle around two holes, nothing above
            # or below the crossing.
            ('TARIFFUNLIMITEDSIGN.X400.PNG', [(0.5, 0.5), (0.08, 0.5), (0.92, 0.5)],
             [(0.27, 0.5), (0.73, 0.5), (0.5, 0.2), (0.5, 0.8)]),
            ('LOGO.PNG', [(0.5, 0.5), (0.2, 0.5)], [(0.02, 0.02)]),
        ]
        for name, inked, clear in cases:
            rows = read_png(name)
            for point in inked:
                with self.subTest(name=name, inked=point):
                    self.assertEqual(alpha(rows, *point), 255)
            for point in clear:
                with self.subTest(name=name, clear=point):
                    self.assertEqual(alpha(rows, *point), 0)

    def test_badges_carry_their_word_and_fit_their_column(self):
        # The best-ping badge column of a region or server row: 57 units,
        # the badge ending 10 before the row's end; the recommended badge
        # sits at the left of a 100-unit panel. The words keep two pixels
        # clear inside the rounded box at 100 % and 200 %.
        names = ['BESTPING_%s.PNG' % lang for lang in ('CN', 'DE', 'EN', 'ES', 'FR', 'PL', 'RU', 'TR')]
        names += ['SHARDRECOMMENDED_%s.PNG' % lang for lang in ('DE', 'EN', 'FR', 'PL', 'RU', 'TR')]
        seen = {}
        for name in names:
            with self.subTest(name=name):
                rows = read_png(name)
                self.assertLessEqual(len(rows[0]), 47 if name.startswith('BESTPING') else 100)
                white = sum(p == WHITE for row in rows for p in row)
                self.assertGreater(white, 15, 'light marks on the badge')
                ground = rows[len(rows) // 2][0]
                self.assertEqual(ground[3], 255)
                self.assertNotEqual(ground[:3], (255, 255, 255))
                seen[name] = rows
                variants = [(name, rows)]
                double = name.replace('.PNG', '.X200.PNG')
                if os.path.exists(os.path.join(RESOURCES, 'art', double)):
                    big = read_png(double)
                    self.assertEqual((len(big), len(big[0])), (2 * len(rows), 2 * len(rows[0])))
                    variants.append((double, big))
                if name.startswith('BESTPING_CN'):
                    continue
                for variant, pixels in variants:
                    height, width = len(pixels), len(pixels[0])
                    outside = sorted((x, y) for x, y in white_cells(pixels)
                                     if not (2 <= x < width - 2 and 2 <= y < height - 2))
                    self.assertEqual(outside, [], variant + ': text within two pixels of the edge')
        self.assertEqual(len({repr(rows) for rows in seen.values()}), len(names), 'every word differs')

    def test_confusable_letters_of_the_badge_words_differ(self):
        # A reader tells Д from А, Л from П and Ш from Щ by a stroke of
        # their own that changes the letter's outline (a foot or a tail
        # below the line, a bent leg that widens it), not by one cell
        # inside the same box; and each badge word drawn with the
        # look-alike in place of its letter differs from the committed
        # badge at 100 % and 200 %.
        sys.path.insert(0, RESOURCES)
        try:
            import make_art
        finally:
            sys.path.pop(0)
        partner = {'Д': 'A', 'Л': 'П', 'Ш': 'Щ', 'П': 'Л'}
        for a, b in [('Д', 'A'), ('Л', 'П'), ('Ш', 'Щ')]:
            with self.subTest(pair=(a, b)):
                outlines = []
                for letter in (a, b):
                    cells, width = make_art.text_cells(letter)
                    outlines.append((width, max(r for _, r in cells)))
                self.assertNotEqual(outlines[0], outlines[1])
        words = [('SHARDRECOMMENDED_RU', [make_art.RECOMMENDED['RU']], make_art.BLUE, make_art.RECOMMENDED_SIZE),
                 ('BESTPING_RU', list(make_art.BEST_PING['RU']), make_art.GREEN, make_art.BADGE_SIZE)]
        for stem, lines, colour, (w, h) in words:
            for i, letter in ((i, ch) for i, ch in enumerate(' '.join(lines)) if ch in partner):
                for scale, least in ((1, 2), (2, 6)):
                    name = stem + ('.X200.PNG' if scale == 2 else '.PNG')
                    if not os.path.exists(os.path.join(RESOURCES, 'art', name)):
                        continue
                    with self.subTest(name=name, letter=letter):
                        text = ' '.join(lines)
                        swapped = (text[:i] + partner[letter] + text[i + 1:]).split(' ', len(lines) - 1)
                        layers = make_art.badge(swapped, colour, (w, h))
                        misread = make_art.draw(w * scale, h * scale, layers(w * scale, h * scale))
                        shown = read_png(name)
                        differing = sum(tuple(p) != tuple(q) for rp, rq in zip(shown, misread)
                                        for p, q in zip(rp, rq))
                        self.assertGreaterEqual(differing, least)

    def test_badge_text_at_200_percent_is_drawn_at_that_size(self):
        # Neither the 100 % text doubled nor enlarged by a pixel-art scaler:
        # of the text pixels (white in either picture), a real share differ
        # from each. The two enlargements differ from each other in less
        # than 8 % of theirs.
        for lang in ('CN', 'DE', 'EN', 'ES', 'FR', 'PL', 'RU', 'TR'):
            name = 'BESTPING_%s.X200.PNG' % lang
            with self.subTest(name=name):
                small = read_png('BESTPING_%s.PNG' % lang)
                cells, width, height = white_cells(small), len(small[0]), len(small)
                big = white_cells(read_png(name))
                doubled = {(2 * x + i, 2 * y + j) for x, y in cells for i in (0, 1) for j in (0, 1)}
                for way, enlarged in (('doubled', doubled), ('Scale2x', scale2x(cells, width, height))):
                    share = len(big ^ enlarged) / len(big | enlarged)
                    self.assertGreaterEqual(share, 0.09, '%s: %.1f %% of the text differs from the 100 %% text %s'
                                            % (name, 100 * share, way))

    def test_waiting_animations_turn_their_arc_clockwise(self):
        for name in ('WAITING24.WEBP', 'WAITING66.WEBP'):
            frames = webp_frames(name)
            with self.subTest(name=name):
                self.assertEqual(len(frames), 8)
                angles = []
                for rows in frames:
                    size = len(rows)
                    blue = [(x, y) for y, row in enumerate(rows) for x, p in enumerate(row)
                            if p[3] > 200 and p[2] > 180 and p[0] < 100]
                    grey = [p for row in rows for p in row if p[3] > 200 and abs(p[0] - p[2]) < 8]
                    self.assertTrue(blue and grey, 'an arc on its ring')
                    cx = sum(x for x, _ in blue) / len(blue) - (size - 1) / 2
                    cy = sum(y for _, y in blue) / len(blue) - (size - 1) / 2
                    angles.append(math.degrees(math.atan2(cx, -cy)) % 360)
                steps = [(b - a) % 360 for a, b in zip(angles, angles[1:] + angles[:1])]
                for step in steps:
                    self.assertAlmostEqual(step, 45, delta=8)


if __name__ == '__main__':
    RESOURCES = sys.argv.pop(1)
    unittest.main()
