"""Tests of the skin generator: what it writes and what it refuses; and of
the skin check beside it (skincheck.py) over the real data and small rows.

Run by ctest as: python3 skingen_test.py PATH/TO/skingen.py
"""

import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = None

KINDS = """\
# comment lines and blank lines are skipped

kind TControlSkin TSkin framework
  field Cursor cursor 0
kind TButtonSkin TControlSkin
  field Image image ""
  field Margins rect (1, 2, 3, 4.5)
  field Gap size 6 unscaled
  field TextColor color FF232323
  field HoverColor color 00000000
  field Focusable bool true
  set Cursor 22
kind TMenuSkin TControlSkin framework
  field RowsSkinId skinid 0
  set Cursor 5
"""

NAMED = """\
skin 1 Plain TButtonSkin empty
skin 2 Home TControlSkin given
  set Cursor 3
skin 3 Dark TButtonSkin designed
  set HoverColor activedark(FFB0B0B2)
  set Image "Wait.webp" scale=4
"""


class GeneratorTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def run_generator(self, kinds, named, framework=False):
        paths = []
        for name, text in (('kinds.def', kinds), ('named.def', named)):
            path = os.path.join(self.dir.name, name)
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text)
            paths.append(path)
        out = os.path.join(self.dir.name, 'out')
        args = ['--framework', paths[0], out] if framework else [paths[0], paths[1], out]
        result = subprocess.run([sys.executable, GENERATOR] + args, capture_output=True, text=True)
        return result, out

    def read(self, out, name):
        with open(os.path.join(out, name), encoding='utf-8') as f:
            return f.read()

    def test_writes_ids_kinds_tables_and_classes(self):
        result, out = self.run_generator(KINDS, NAMED)
        self.assertEqual(result.returncode, 0, result.stderr)
        header = self.read(out, 'SkinGen.h')
        self.assertIn('siNull = 0,\n    siPlain = 1,\n    siHome = 2,\n    siDark = 3,', header)
        self.assertIn('constexpr int kSkinIdCount = 4;', header)
        self.assertIn('class TButtonSkin : public TControlSkin', header)
        self.assertIn('#include "ui/framework/SkinKinds.h"', header)
        self.assertNotIn('class TControlSkin', header)  # the framework's
        tables = self.read(out, 'SkinGenTables.cpp')
        self.assertIn('{.Edges = {1.0, 2.0, 3.0, 4.5}}', tables)
        self.assertIn('{.Edges = {6.0}, .Unscaled = true}', tables)
        self.assertIn('{.Number = 0xFFB0B0B2, .Transition = sctActiveDark}', tables)
        self.assertIn('{.Text = u"Wait.webp", .Number = 4}', tables)
        self.assertIn('{&kTControlSkinFields[0], {.Number = 22}}', tables)
        # Assignments of skins 1, 2 and 3 begin at 0, 0 and 1 and end at 3.
        self.assertIn('0, 0, 0, 1, 3,', tables)
        classes = self.read(out, 'SkinGenClasses.cpp')
        self.assertIn('TSkinClass::FromFactory(NamedSkinClassInfo(siDark), MakeNamedSkin<siDark>),', classes)
        self.assertIn('    nullptr,\n    NewNamedSkin<TButtonSkin>,\n    NewNamedSkin<TControlSkin>,', classes)
        self.assertIn('{kSkinClassNames[2], TControlSkin::StaticClass()},', tables)
        self.assertIn('"TControlSkin_Home",', tables)
        self.assertNotIn('TControlSkin::AfterConstruction()\n{', tables)
        self.assertIn('{TSkinClass::Of<TControlSkin>(), TControlSkin::Fields()},', classes)

    def test_writes_the_framework_kinds_for_the_framework(self):
        result, out = self.run_generator(KINDS, NAMED, framework=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        header = self.read(out, 'SkinKinds.h')
        self.assertIn('class TControlSkin : public TSkin', header)
        self.assertIn('class TMenuSkin : public TControlSkin', header)
        self.assertNotIn('TButtonSkin', header)
        self.assertNotIn('siNull', header)  # the ids are the widgets'
        self.assertIn('TSkinId RowsSkinId = TSkinId();', header)
        # The named skins of the widgets assign the framework kinds' fields.
        self.assertIn('extern const TSkinField kTControlSkinFields[1];', header)
        source = self.read(out, 'SkinKinds.cpp')
        self.assertIn('const TSkinField kTMenuSkinFields[1] = {', source)
        self.assertIn('{&kTControlSkinFields[0], {.Number = 5}}', source)
        self.assertIn('void TMenuSkin::AfterConstruction()', source)
        self.assertFalse(os.path.exists(os.path.join(out, 'SkinGen.h')))

    def test_unchanged_output_is_not_rewritten(self):
        result, out = self.run_generator(KINDS, NAMED)
        self.assertEqual(result.returncode, 0, result.stderr)
        paths = [os.path.join(out, n) for n in ('SkinGen.h', 'SkinGenTables.cpp', 'SkinGenClasses.cpp')]
        for p in paths:
            os.utime(p, (1000000000, 1000000000))
        result, out = self.run_generator(KINDS, NAMED.replace('Cursor 3', 'Cursor 4'))
        self.assertEqual(result.returncode, 0, result.stderr)
        times = [os.stat(p).st_mtime for p in paths]
        self.assertEqual(times[0], 1000000000)  # ids and classes unchanged
        self.assertNotEqual(times[1], 1000000000)  # the values changed
        self.assertEqual(times[2], 1000000000)

    def test_refuses_bad_data_naming_file_and_line(self):
        cases = [
            ('kinds.def:3', KINDS.replace('kind TControlSkin TSkin', 'kind TControlSkin TButtonSkin'), NAMED),
            ('kinds.def:9', KINDS.replace('FF232323', 'FF23232'), NAMED),
            ('kinds.def:8', KINDS.replace('field Gap size', 'field Cursor size'), NAMED),
            ('kinds.def:12', KINDS.replace('set Cursor 22', 'set Image ""'), NAMED),
            ('kinds.def:11', KINDS.replace('bool true', 'bool yes'), NAMED),
            ('named.def:4', KINDS, NAMED.replace('skin 3 ', 'skin 4 ')),
            ('named.def:3', KINDS, NAMED.replace('set Cursor 3', 'set Image ""')),
            ('named.def:2', KINDS, NAMED.replace('skin 1 Plain TButtonSkin empty',
                                                 'skin 1 Plain TButtonSkin empty\n  set Cursor 1')),
            ('named.def:4', KINDS, NAMED.replace('Dark TButtonSkin designed', 'Home TButtonSkin designed')),
            ('named.def:5', KINDS, NAMED.replace('activedark(', 'brighter(')),
            ('named.def:6', KINDS, NAMED.replace('scale=4', 'scale=x')),
        ]
        framework_cases = [
            ('kinds.def:16', KINDS + 'kind TPanelSkin TButtonSkin framework\n'),
            ('kinds.def:3', KINDS.replace('kind TControlSkin TSkin framework', 'kind TControlSkin TSkin widgets')),
        ]
        for where, kinds in framework_cases:
            for framework in (False, True):
                cases.append((where, kinds, NAMED, framework))
        for where, kinds, named, *framework in cases:
            with self.subTest(where=where):
                result, _ = self.run_generator(kinds, named, *framework)
                self.assertEqual(result.returncode, 1)
                self.assertIn(where + ':', result.stderr)


class SkinCheckTest(unittest.TestCase):
    """skincheck.py over the real kinds.def with the real or a small named.def."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        here = os.path.dirname(GENERATOR)
        self.checker = os.path.join(here, 'skincheck.py')
        self.kinds = os.path.join(here, 'kinds.def')
        with open(os.path.join(here, 'named.def'), encoding='utf-8') as f:
            self.named = f.read()

    def run_check(self, named):
        path = os.path.join(self.dir.name, 'named.def')
        with open(path, 'w', encoding='utf-8') as f:
            f.write(named)
        return subprocess.run([sys.executable, self.checker, self.kinds, path], capture_output=True, text=True)

    def test_every_named_skin_passes(self):
        result = self.run_check(self.named)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, '', ''))

    def test_a_transparent_text_colour_in_the_real_rows_fails(self):
        row = 'skin 85 DialogLabel TLabelSkin designed\n  set Font "Roboto_15w"\n  set TextColor FFC2C2C4'
        self.assertIn(row, self.named)
        result = self.run_check(self.named.replace(row, row.replace('FFC2C2C4', '00C2C2C4')))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, 'named.def: siDialogLabel (85): sets a font but its text colour is '
                                        'transparent\n')

    def test_rows_that_cannot_be_seen(self):
        arrows = ''.join('  set %sArrowImage "a.png"\n' % side for side in ('Left', 'Right', 'Top', 'Bottom'))
        cases = [
            # (row, fault or None)
            ('TButtonSkin given\n  set Font "Roboto_14"\n', 'sets a font but its text colour is transparent'),
            ('TButtonSkin given\n  set Font "Roboto_14"\n  set TextColor 00FFFFFF\n',
             'sets a font but its text colour is transparent'),
            ('TButtonSkin designed\n  set Icon "a.png"\n  set HoverIcon "b.png"\n', None),  # no caption
            ('TButtonSkin designed\n  set Icon "a.png"\n', 'shows no hover or down state'),
            ('TButtonSkin designed\n  set HoverImage "RRECT:20,20,4,20FFFFFF"\n', None),
            ('TButtonSkin designed\n  set HoverTextColor FFFFFFFF\n', 'draws neither a background nor an icon'),
            ('TButtonSkin given\n  set Icon "a.png"\n', None),  # the tables' own row
            ('TLtGrayButtonSkin designed\n', None),  # the kind gives font and colour
            ('TLabelWithIconSkin designed\n  set Font "Roboto_14"\n',
             'sets a font but its text colour is transparent'),
            ('THtmlLabelSkin designed\n  set Font "Roboto_14"\n  set TextColor 01000000\n', None),
            ('TLabelSkin empty\n', None),
            ('TDialogFormSkin designed\n  set CaptionHeight 40\n', 'has no frame image and no frame colour'),
            ('TFileChooseFormSkin designed\n', 'has no frame image and no frame colour'),
            ('TDialogFormSkin designed\n  set FrameBodyColor FF202020\n', None),
            ('TDialogFormSkin designed\n  set FrameImage "RRECT:20,20,4,FF202020"\n', None),
            ('TAdviceFormSkin designed\n' + arrows, None),
            ('TAdviceFormSkin designed\n' + arrows.replace('"a.png"', '""', 1),
             'lacks balloon arrow images'),
        ]
        for row, fault in cases:
            with self.subTest(row=row):
                result = self.run_check('skin 1 Row ' + row)
                if fault is None:
                    self.assertEqual((result.returncode, result.stdout), (0, ''))
                else:
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(result.stdout, 'named.def: siRow (1): %s\n' % fault)

    def test_the_exempt_rows_are_the_ones_the_tables_give_without_a_frame(self):
        result = self.run_check('skin 1 DialogForm TDialogFormSkin empty\n'
                                'skin 2 ComboBoxForm TDialogFormSkin given\n  set FrameMode 0\n'
                                'skin 3 AboutForm TDialogFormSkin empty\n')
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, 'named.def: siAboutForm (3): has no frame image and no frame colour\n')


if __name__ == '__main__':
    GENERATOR = sys.argv.pop(1)
    unittest.main()
