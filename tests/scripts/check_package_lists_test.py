#!/usr/bin/env python3
"""Tests of scripts/check-package-lists.py on small trees, then on the source tree.

Usage: check_package_lists_test.py <check-package-lists.py> <source tree>
"""

import os
import sys
import unittest

from tree_fixture import make_tree, run_check

SCRIPT = None
SOURCE_TREE = None

LISTS = """#!/usr/bin/env bash
RUN_PACKAGES=(
  pkg-config
  libgtk-3-dev  # the windows
  # A comment line naming libgtest-dev.
)
TEST_PACKAGES=(
  libgtest-dev libxext-dev
)
BENCH_PACKAGES=(libmagickcore-6.q16-dev libbenchmark-dev)
PACKAGES=("${RUN_PACKAGES[@]}")
"""

PROGRAM = """find_package(PkgConfig REQUIRED)
pkg_check_modules(UI_DEPS REQUIRED IMPORTED_TARGET
  gtk+-3.0>=3.24 # the toolkit
  gdk-x11-3.0)
"""


def run(root):
    return run_check(SCRIPT, root)


class TreeTest(unittest.TestCase):
    def make_tree(self, files, lists=LISTS):
        tree = {"scripts/install-deps.sh": lists, "ui/CMakeLists.txt": PROGRAM}
        tree.update(files)
        return make_tree(self, "package-lists-", tree)

    def test_each_kind_of_target_covered_by_its_lists_passes(self):
        root = self.make_tree({
            "tests/ui/CMakeLists.txt": "find_package(GTest REQUIRED)\npkg_check_modules(T REQUIRED xext)\n",
            "bench/CMakeLists.txt": "find_package(benchmark REQUIRED)\n"
                                    "pkg_check_modules(${_check} QUIET ${ARG_PEERS})\n",
            "bench/blur/CMakeLists.txt": "pkg_check_modules(BLUR REQUIRED IMPORTED_TARGET MagickCore)\n",
            # Neither the build folders nor a comment count.
            "build-x/CMakeLists.txt": "find_package(benchmark REQUIRED)\n",
            "cmake/Extra.cmake": "# find_package(benchmark REQUIRED)\nfind_package(Threads REQUIRED)\n",
        })
        self.assertEqual(run(root), (0, ""))

    def test_a_module_no_list_of_its_target_covers_fails_naming_file_and_line(self):
        cases = [
            # (CMake file, its text, the fault reported)
            ("platform/blur/CMakeLists.txt", "add_library(blur)\npkg_check_modules(B REQUIRED MagickCore)\n",
             "platform/blur/CMakeLists.txt:2: pkg-config:MagickCore: needs libmagickcore-6.q16-dev, which only "
             "the benchmark list holds; the run list must hold it"),
            ("app/CMakeLists.txt", "find_package(GTest REQUIRED)\n",
             "app/CMakeLists.txt:1: cmake:GTest: needs libgtest-dev, which only the test list holds; "
             "the run list must hold it"),
            ("tests/blur/CMakeLists.txt", "\n\nfind_package(benchmark)\n",
             "tests/blur/CMakeLists.txt:3: cmake:benchmark: needs libbenchmark-dev, which only the benchmark "
             "list holds; the run list or the test list must hold it"),
            ("net/CMakeLists.txt", "pkg_search_module(CURL REQUIRED libcurl)\n",
             "net/CMakeLists.txt:1: pkg-config:libcurl: needs libcurl4-openssl-dev, which no list holds; "
             "the run list must hold it"),
            ("bench/ping/CMakeLists.txt", "find_program(PING_PROGRAM ping)\n",
             "bench/ping/CMakeLists.txt:1: program:ping: no Debian package known for it (add it to MODULES in "
             "scripts/check-package-lists.py)"),
        ]
        for path, text, fault in cases:
            with self.subTest(path=path):
                self.assertEqual(run(self.make_tree({path: text})), (1, fault + "\n"))

    def test_a_package_in_two_lists_fails(self):
        lists = LISTS.replace("libgtest-dev libxext-dev", "libgtest-dev libxext-dev libgtk-3-dev")
        self.assertEqual(run(self.make_tree({}, lists)),
                         (1, "scripts/install-deps.sh: libgtk-3-dev stands in the run list and in the test list\n"))

    def test_a_run_list_package_nothing_asks_for_fails(self):
        # g++ is asked for by the top CMakeLists.txt's languages (ASKED_BY);
        # make by nothing; openssl by a file that no longer holds its text.
        lists = LISTS.replace("  pkg-config\n", "  pkg-config g++ make openssl\n")
        cases = [
            ("every asker in place", {"CMakeLists.txt": "project(X LANGUAGES C CXX)\n",
                                      "tests/net/server/fake_http_server.py": 'run(["openssl"] + args)\n'},
             "scripts/install-deps.sh: the run list holds make, which no CMake file or script asks for; it "
             "belongs in the list of what needs it\n"),
            ("the demo's server without openssl", {"CMakeLists.txt": "project(X LANGUAGES C CXX)\n",
                                                   "tests/net/server/fake_http_server.py": "pass\n"},
             "scripts/install-deps.sh: the run list holds make, which no CMake file or script asks for; it "
             "belongs in the list of what needs it\n"
             "scripts/install-deps.sh: the run list holds openssl for tests/net/server/fake_http_server.py, "
             "which no longer asks for it ('[\"openssl\"]')\n"),
        ]
        for name, files, faults in cases:
            with self.subTest(name):
                self.assertEqual(run(self.make_tree(files, lists)), (1, faults))
        # A package only a benchmark asks for fails in the run list too.
        lists = LISTS.replace("  pkg-config\n", "  pkg-config libmagickcore-6.q16-dev\n").replace(
            "BENCH_PACKAGES=(libmagickcore-6.q16-dev libbenchmark-dev)", "BENCH_PACKAGES=(libbenchmark-dev)")
        root = self.make_tree({"bench/blur/CMakeLists.txt": "pkg_check_modules(B REQUIRED MagickCore)\n"}, lists)
        self.assertEqual(run(root), (1, "scripts/install-deps.sh: the run list holds libmagickcore-6.q16-dev, "
                                        "which no CMake file or script asks for; it belongs in the list of "
                                        "what needs it\n"))

    def test_a_missing_list_fails(self):
        code, output = run(self.make_tree({}, LISTS.replace("TEST_PACKAGES", "CHECK_PACKAGES")))
        self.assertEqual((code, output), (1, "scripts/install-deps.sh: no list TEST_PACKAGES=( ... )\n"))


class SourceTreeTest(unittest.TestCase):
    def test_the_source_tree_passes(self):
        self.assertEqual(run(SOURCE_TREE), (0, ""))


if __name__ == "__main__":
    SCRIPT = os.path.abspath(sys.argv[1])
    SOURCE_TREE = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
