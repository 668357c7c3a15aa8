#!/usr/bin/env python3
"""Tests of scripts/check-retries.py on small ctest logs, and of the list in tests/.

Usage: check_retries_test.py <check-retries.py> <known-retries.txt>
"""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None
LIST = None


def attempt(entry, passed, *output):
    """One attempt as ctest writes it to LastTest.log."""
    return ("1/9 Testing: {0}\n1/9 Test: {0}\nCommand: \"/x/{0}\"\nDirectory: /x\n\"{0}\" start time: Dec 17 04:35 UTC\n"
            "Output:\n----------------------------------------------------------\n{1}<end of output>\n"
            "Test time =   0.19 sec\n----------------------------------------------------------\n"
            "Test {2}.\n\"{0}\" end time: Dec 17 04:35 UTC\n\"{0}\" time elapsed: 00:00:00\n"
            "----------------------------------------------------------\n\n"
            .format(entry, "".join(line + "\n" for line in output), "Passed" if passed else "Failed"))


KNOWN = "# a comment\n\nSlow.Test  waits on a busy display\nLeakSanitizer-tracer  its tracer crashes\n" \
        "other_tests.shard*  a whole program\n"
RAN = "[ RUN      ] A.First", "[       OK ] A.First (1 ms)"


class RetryTest(unittest.TestCase):
    def run_on(self, log, known=KNOWN):
        folder = tempfile.mkdtemp(prefix="check-retries-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        paths = []
        for name, text in (("LastTest.log", "Start testing: Dec 17 04:35 UTC\n" + log + "End testing\n"),
                           ("known.txt", known)):
            paths.append(os.path.join(folder, name))
            with open(paths[-1], "w", encoding="utf-8") as f:
                f.write(text)
        result = subprocess.run([sys.executable, SCRIPT] + paths, capture_output=True, text=True)
        return result.returncode, result.stdout.replace(paths[1], "LIST")

    def test_what_failed_a_retried_entry_is_named_and_judged_by_the_list(self):
        cases = [
            # (what, first attempt's output, the line printed, listed)
            ("a listed test failed", RAN + ("[ RUN      ] Slow.Test", "[  FAILED  ] Slow.Test (3 ms)",
                                           "[  FAILED  ] 1 test, listed below:", "[  FAILED  ] Slow.Test"),
             "  x_tests.shard1: Slow.Test (waits on a busy display)", True),
            ("a listed and an unlisted test failed", ("[  FAILED  ] Slow.Test (3 ms)", "[  FAILED  ] B.New (1 ms)"),
             "  x_tests.shard1: Slow.Test (waits on a busy display); B.New (NOT LISTED in LIST)", False),
            ("a parameterised test failed", ("[  FAILED  ] P/Case.Test/2, where GetParam() = 4 (1 ms)",),
             "  x_tests.shard1: P/Case.Test/2 (NOT LISTED in LIST)", False),
            ("a test that started and never ended", RAN + ("[ RUN      ] Slow.Test", "AddressSanitizer:DEADLYSIGNAL"),
             "  x_tests.shard1: Slow.Test (waits on a busy display)", True),
            ("the tracer crashed after every test passed",
             RAN + ("[  PASSED  ] 1 test.", "Tracer caught signal 11: addr=0x0 pc=0x1 sp=0x2",
                    "==7==LeakSanitizer has encountered a fatal error."),
             "  x_tests.shard1: LeakSanitizer-tracer (its tracer crashes)", True),
            ("a leak found after every test passed",
             RAN + ("[  PASSED  ] 1 test.", "==7==ERROR: LeakSanitizer: detected memory leaks"),
             "  x_tests.shard1: x_tests.shard1 (NOT LISTED in LIST)", False),
        ]
        for what, output, line, listed in cases:
            with self.subTest(what):
                log = attempt("x_tests.shard1", False, *output) + attempt("y_tests.shard0", True, *RAN) + \
                    attempt("x_tests.shard1", True, *RAN)
                code, printed = self.run_on(log)
                self.assertEqual(code, 0 if listed else 1, printed)
                self.assertIn("retried entries (failed once, passed at the retry): 1\n" + line + "\n", printed)
                self.assertEqual("it fails the run" in printed, not listed)

    def test_a_listed_entry_name_takes_a_program_without_test_output(self):
        log = attempt("other_tests.shard3", False, "Segmentation fault") + attempt("other_tests.shard3", True)
        self.assertEqual(self.run_on(log), (0, "retried entries (failed once, passed at the retry): 1\n"
                                               "  other_tests.shard3: other_tests.shard3 (a whole program)\n"))

    def test_entries_that_passed_at_once_or_failed_twice_are_no_retries(self):
        log = attempt("a", True, *RAN) + attempt("b", False, "[  FAILED  ] B.New (1 ms)") + \
            attempt("b", False, "[  FAILED  ] B.New (1 ms)")
        self.assertEqual(self.run_on(log), (0, "retried entries: none\n"))

    def test_a_list_line_without_its_cause_or_a_missing_log_fails(self):
        code, printed = self.run_on(attempt("a", True), known="Slow.Test\n")
        self.assertEqual(code, 1)
        self.assertIn("a name without its cause", printed)
        # A log without attempts is one another ctest run rewrote: the
        # run's retries cannot be told from it.
        code, printed = self.run_on("")
        self.assertEqual(code, 1)
        self.assertIn("holds no test attempt", printed)
        result = subprocess.run([sys.executable, SCRIPT, "/nonexistent/LastTest.log", LIST], capture_output=True,
                                text=True)
        self.assertEqual(result.returncode, 1)

    def test_the_list_in_the_tree_reads(self):
        log = attempt("z_tests.shard0", False, "Tracer caught signal 11",
                      "==7==LeakSanitizer has encountered a fatal error.") + attempt("z_tests.shard0", True)
        result = subprocess.run([sys.executable, SCRIPT, "/dev/stdin", LIST], input=log, capture_output=True,
                                text=True)
        self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    SCRIPT = os.path.abspath(sys.argv[1])
    LIST = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
