"""Tests of the text-table generator: the data it refuses and how it says so.

Run by ctest as: python3 make_i18n_table_test.py PATH/TO/make_i18n_table.py
"""

import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = None


class RefusedDataTest(unittest.TestCase):
    def run_generator(self, files):
        with tempfile.TemporaryDirectory() as folder:
            for name, data in files.items():
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
            out = os.path.join(folder, "out", "table.cpp")
            done = subprocess.run([sys.executable, GENERATOR, folder, out],
                                  capture_output=True, text=True)
            return done, os.path.exists(out)

    def test_bad_lines_name_their_file_and_line(self):
        cases = [
            # A byte that is not UTF-8 (a Latin-1 letter) on the second line.
            (b"0\tiAppTitle\tok\n1\tiName\tCaf\xe9\n", "ru.txt:2: not UTF-8 (byte 12 of the line)"),
            (b"# comment\n0\tiAppTitle\tbad \\q escape\n", "ru.txt:2: unknown escape in text"),
            (b"0\tiAppTitle\n", "ru.txt:1: expected number, name and text separated by tabs"),
            # Digits of other scripts: a superscript two, an Arabic-Indic one.
            ("\u00b2\tiAppTitle\tok\n".encode(), "ru.txt:1: expected number, name and text separated by tabs"),
            ("0\tiAppTitle\tok\n\u0661\tiName\tok\n".encode(),
             "ru.txt:2: expected number, name and text separated by tabs"),
        ]
        for data, message in cases:
            with self.subTest(message=message):
                done, written = self.run_generator({"ru.txt": data})
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                self.assertFalse(written)


if __name__ == "__main__":
    GENERATOR = sys.argv.pop(1)
    unittest.main()
