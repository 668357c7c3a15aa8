"""Tests of the network-error table generator: what it writes and what it refuses.

Run by ctest as: python3 neterrgen_test.py PATH/TO/neterrgen.py
"""

import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = None

DATA = """\
# a comment, then an empty line

-1 FIRST_ONE Waiting.
-5 TWO_LINES One line,\\nand the next.
-811 LAST_ONE The end.
"""


class GeneratorTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.out = os.path.join(self.dir.name, 'out')

    def tearDown(self):
        self.dir.cleanup()

    def run_generator(self, data):
        path = os.path.join(self.dir.name, 'net_errors.def')
        with open(path, 'w', encoding='utf-8') as f:
            f.write(data)
        return subprocess.run([sys.executable, GENERATOR, path, self.out], capture_output=True, text=True)

    def read(self, name):
        with open(os.path.join(self.out, name), encoding='utf-8') as f:
            return f.read()

    def test_writes_two_tables_of_812_slots(self):
        result = self.run_generator(DATA)
        self.assertEqual(result.returncode, 0, result.stderr)
        header = self.read('NetErrorTable.h')
        self.assertIn('kNetErrorSlots = 812;', header)
        self.assertIn('kNetErrorEntryCount = 3;', header)
        source = self.read('NetErrorTable.cpp')
        names, descriptions = source.split('kNetErrorDescriptions')
        self.assertEqual(names.count('\n    /* '), 812)
        self.assertEqual(descriptions.count('\n    /* '), 812)
        self.assertIn('    /* 0 */ nullptr,', names)
        self.assertIn('    /* -1 */ u"FIRST_ONE",', names)
        self.assertIn('    /* -2 */ nullptr,', names)
        self.assertIn('    /* -811 */ u"LAST_ONE",', names)
        self.assertIn('    /* -5 */ u"One line,\\r\\nand the next.",', descriptions)

    def test_unchanged_files_are_left_alone(self):
        self.run_generator(DATA)
        path = os.path.join(self.out, 'NetErrorTable.cpp')
        os.utime(path, (1, 1))
        self.assertEqual(self.run_generator(DATA).returncode, 0)
        self.assertEqual(os.stat(path).st_mtime, 1)

    def test_refuses_bad_data(self):
        cases = {
            'no description': '-1 FIRST\n',
            'positive code': '1 FIRST Text.\n',
            'zero': '-0 FIRST Text.\n',
            'beyond the table': '-812 FIRST Text.\n',
            'not a number': '-1x FIRST Text.\n',
            'lower-case name': '-1 first Text.\n',
            'twice': '-1 FIRST Text.\n-1 AGAIN Text.\n',
            'out of order': '-5 FIRST Text.\n-2 SECOND Text.\n',
            'quote': '-1 FIRST Say "hi".\n',
            'other escape': '-1 FIRST Tab\\there.\n',
            'not ASCII': '-1 FIRST Caf\u00e9.\n',
            'empty': '# nothing\n',
        }
        for name, text in cases.items():
            with self.subTest(name):
                result = self.run_generator(text)
                self.assertEqual(result.returncode, 1, name)
                self.assertIn('net_errors.def: ', result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.out, 'NetErrorTable.cpp')))


if __name__ == '__main__':
    GENERATOR = sys.argv.pop(1)
    unittest.main()
