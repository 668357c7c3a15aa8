"""Tests of the scheme generator: what it writes and what it refuses.

Run by ctest as: python3 schemegen_test.py PATH/TO/schemegen.py
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

GENERATOR = None

TABLE = """\
# comments and blank lines are skipped

type TXML_ComplexType_Sample
  attr Name     node       required
  attr Count    node,int32 required,integer
  attr Big      int64      integer
  attr Flag     bool       -
  attr Label    text       -
"""


class GeneratorTest(unittest.TestCase):
    def run_generator(self, table):
        # Removed when the test ends, with what the generator wrote.
        folder = tempfile.mkdtemp(prefix="schemegen-")
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "table.def")
        with open(path, "w", encoding="utf-8") as f:
            f.write(table)
        out = os.path.join(folder, "out")
        result = subprocess.run([sys.executable, GENERATOR, path, out], capture_output=True, text=True)
        return result, out

    def read(self, out, name):
        with open(os.path.join(out, name), encoding="utf-8") as f:
            return f.read()

    def test_accessors_and_rules(self):
        result, out = self.run_generator(TABLE)
        self.assertEqual(result.returncode, 0, result.stderr)
        header = self.read(out, "BigGameSchemeTypes.h")
        self.assertIn('TNOMAttr* NameAttr() const { return FindAttr(u"Name"); }', header)
        self.assertIn("int32_t Count() const", header)
        self.assertIn("return attr ? attr->AsInteger() : 0;", header)
        self.assertIn("int64_t Big() const", header)
        self.assertIn("bool Flag() const", header)
        self.assertIn("UnicodeString Label() const", header)
        self.assertNotIn("BigAttr", header)
        source = self.read(out, "BigGameSchemeTypes.cpp")
        rules = source[source.index("Rules[] = {"):source.index("};")]
        self.assertEqual(rules.count("{u\""), 3)
        self.assertIn('{u"Count", kSchemeRequired | kSchemeInteger}', rules)
        self.assertIn('{u"Big", kSchemeInteger}', rules)
        self.assertNotIn("Flag", rules)

    def test_unchanged_output_is_not_rewritten(self):
        result, out = self.run_generator(TABLE)
        self.assertEqual(result.returncode, 0)
        path = os.path.join(out, "BigGameSchemeTypes.h")
        os.utime(path, (1, 1))
        folder = os.path.dirname(out)
        subprocess.run([sys.executable, GENERATOR, os.path.join(folder, "table.def"), out], check=True)
        self.assertEqual(os.stat(path).st_mtime, 1)

    def test_refused_tables(self):
        cases = {
            "unknown kind": "type T\n  attr A float -\n",
            "two typed kinds": "type T\n  attr A text,int32 -\n",
            "unknown rule": "type T\n  attr A node optional\n",
            "repeated attribute": "type T\n  attr A node -\n  attr A text -\n",
            "repeated type": "type T\n  attr A node -\ntype T\n",
            "attribute outside a type": "  attr A node -\n",
            "unreadable line": "type T\n  attribute A node -\n",
        }
        for name, table in cases.items():
            with self.subTest(name):
                result, _ = self.run_generator(table)
                self.assertEqual(result.returncode, 1)
                self.assertIn("table.def:", result.stderr)


if __name__ == "__main__":
    GENERATOR = sys.argv.pop(1)
    unittest.main()
