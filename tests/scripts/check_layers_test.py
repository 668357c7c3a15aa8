#!/usr/bin/env python3
"""Tests of scripts/check-layers.py on small trees, then on the source tree.

Usage: check_layers_test.py <check-layers.py> <source tree>
"""

import sys
import unittest

from tree_fixture import make_tree, run_check

SCRIPT = None
SOURCE_TREE = None

ORDER = """# Tree

```layers
base <- interfaces <- resources, texts <- ui/framework <- ui/widgets
base <- net
net, ui/widgets, texts <- services
```
"""


def run(root):
    return run_check(SCRIPT, root)


class TreeTest(unittest.TestCase):
    def make_tree(self, files, readme=ORDER):
        tree = {"README.md": readme, "base/Core.h": "#pragma once\n"}
        tree.update(files)
        return make_tree(self, "layers-", tree)

    def test_includes_down_the_order_pass(self):
        root = self.make_tree({
            "net/Http.h": '#include "base/Core.h"\n#include <vector>\n',
            "ui/framework/Form.h": '#include "texts/I18N.h"\n#include "interfaces/canvora/Api.h"\n',
            "services/Config.cpp": '#include "ui/framework/Form.h"\n#include "net/Http.h"\n#include "Config.h"\n',
            "services/Config.h": "#pragma once\n",
            "tests/net/HttpTest.cpp": '#include "net/Http.h"\n#include "tests/ui/framework/Fixture.h"\n',
            "tests/TestMain.cpp": '#include "base/Core.h"\n',
            "bench/Everything.cpp": '#include "services/Config.h"\n',
            "build-x/generated/Up.cpp": '#include "services/Config.h"\n',
        })
        self.assertEqual(run(root), (0, ""))

    def test_one_include_against_the_order_fails_naming_file_and_line(self):
        cases = [
            # (file, its text, the reported line)
            ("net/FileCache.cpp", '#include "base/Core.h"\n#include "ui/framework/Images.h"\n',
             'net/FileCache.cpp:2: includes "ui/framework/Images.h": net/ may not include ui/framework/'),
            ("texts/I18N.cpp", '#include "resources/Data.h"\n',
             'texts/I18N.cpp:1: includes "resources/Data.h": texts/ may not include resources/'),
            ("ui/framework/Form.cpp", '  # include "../widgets/Button.h"\n',
             'ui/framework/Form.cpp:1: includes "../widgets/Button.h": ui/framework/ may not include ui/widgets/'),
            ("tests/net/CacheTest.cpp", '#include "net/Cache.h"\n#include "ui/widgets/Skin.h"\n',
             'tests/net/CacheTest.cpp:2: includes "ui/widgets/Skin.h": net/ may not include ui/widgets/'),
            ("base/Log.cpp", '#include "tests/base/Support.h"\n',
             'base/Log.cpp:1: includes "tests/base/Support.h": base/ may not use the tests'),
            ("games/Game.h", '#include "base/Core.h"\n',
             "games/Game.h:1: its folder is not in the layer order of README.md"),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                files = {"ui/widgets/Button.h": "#pragma once\n", path: text}
                status, output = run(self.make_tree(files))
                self.assertEqual(status, 1)
                self.assertIn(expected, output)
                self.assertEqual(output.count(": includes ") + output.count(": its folder "), 1, output)

    def test_an_order_it_cannot_read_fails(self):
        cases = [
            ("# Tree without a block\n", 'no "```layers" block'),
            ("```layers\nbase <- net <- base\n```\n", "a cycle through"),
            ("```layers\nbase <- , net\n```\n", "empty folder name"),
        ]
        for readme, expected in cases:
            with self.subTest(expected=expected):
                status, output = run(self.make_tree({}, readme=readme))
                self.assertEqual(status, 1)
                self.assertIn(expected, output)


class SourceTreeTest(unittest.TestCase):
    def test_the_source_tree_follows_its_order(self):
        status, output = run(SOURCE_TREE)
        self.assertEqual(status, 0, output)


if __name__ == "__main__":
    SCRIPT, SOURCE_TREE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
