#!/usr/bin/env python3
"""Names the ctest entries that passed only at their retry, and fails on those not known to.

Usage: check-retries.py LOG LIST

LOG is ctest's Testing/Temporary/LastTest.log of a run with --repeat
until-pass:2: it holds every attempt of every entry, in the order they
ended, each with its output. LIST (tests/known-retries.txt) has one line per
cause known to fail an entry now and then under full load:

    NAME  the cause, in words

where NAME is a GoogleTest test ("Suite.Test"), a ctest entry, or
"LeakSanitizer-tracer" (LeakSanitizer's tracer crashed at the program's exit
after its tests passed); shell wildcards may stand in it ("app_tests.shard*").
Blank lines and lines starting with "#" are comments.

An entry that failed and then passed is retried. What failed it is read off
its first attempt's output: the GoogleTest tests it reports "[  FAILED  ]";
else the test that started and never ended (a crash or a time-out inside
it); else "LeakSanitizer-tracer" when LeakSanitizer reports its own fatal
error; else the entry itself. A retried entry is listed when each of those
names matches a line of LIST.

Prints "retried entries: none", or a line per retried entry with what failed
it and the cause from LIST or "NOT LISTED". Exit status 1 when an entry is
not listed, when LOG holds no attempt at all (another ctest run in the same
build folder, even one that only lists the entries, rewrites it), or when
LOG or LIST cannot be read; else 0.
"""

import fnmatch
import re
import sys

TRACER = "LeakSanitizer-tracer"
# LeakSanitizer's own failure, as opposed to a leak it found.
TRACER_TEXT = "LeakSanitizer has encountered a fatal error"
# "1/146 Testing: name" opens an attempt; its output lies between "Output:"
# plus a rule and "<end of output>"; "Test Passed." or "Test Failed."
# (time-outs and crashes too) follows after the time.
ATTEMPT = re.compile(r"^\d+/\d+ Testing: (.+)$")
RESULT = re.compile(r"^Test (Passed|Failed)\.?$")
TEST_NAME = r"([A-Za-z_][\w/]*\.[\w/]+)"
FAILED = re.compile(r"^\[  FAILED  \] " + TEST_NAME)
STARTED = re.compile(r"^\[ RUN      \] " + TEST_NAME)
ENDED = re.compile(r"^\[ +(?:OK|FAILED|SKIPPED) +\] " + TEST_NAME)


def attempts(log_text):
    """[(entry, passed, output)] in the order the attempts ended."""
    found = []
    entry, output, lines = None, None, log_text.splitlines()
    index = 0
    while index < len(lines):
        line = lines[index]
        opened = ATTEMPT.match(line)
        if opened:
            entry, output = opened.group(1).strip(), None
        elif line == "Output:" and entry is not None:
            index += 2  # the rule under it
            start = index
            while index < len(lines) and lines[index] != "<end of output>":
                index += 1
            output = lines[start:index]
        elif entry is not None and output is not None:
            result = RESULT.match(line)
            if result:
                found.append((entry, result.group(1) == "Passed", output))
                entry, output = None, None
        index += 1
    return found


def causes(entry, output):
    """The names of what failed an attempt (see the module's text)."""
    failed = []
    for line in output:
        match = FAILED.match(line)
        if match and match.group(1) not in failed:
            failed.append(match.group(1))
    if failed:
        return failed
    running = None
    for line in output:
        started, ended = STARTED.match(line), ENDED.match(line)
        if started:
            running = started.group(1)
        elif ended and ended.group(1) == running:
            running = None
    if running:
        return [running]
    if any(TRACER_TEXT in line for line in output):
        return [TRACER]
    return [entry]


def read_list(path):
    """[(pattern, cause)] of LIST."""
    known = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split(None, 1)
            if len(fields) < 2:
                raise ValueError("%s:%d: a name without its cause" % (path, number))
            known.append((fields[0], fields[1]))
    return known


def cause_of(name, known):
    return next((cause for pattern, cause in known if fnmatch.fnmatchcase(name, pattern)), None)


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    try:
        with open(argv[1], encoding="utf-8", errors="replace") as f:
            runs = attempts(f.read())
        known = read_list(argv[2])
    except (OSError, ValueError) as error:
        print("check-retries: %s" % error)
        return 1
    if not runs:
        print("check-retries: %s holds no test attempt: it is not the log of the run (another ctest in the "
              "same build folder rewrote it?)" % argv[1])
        return 1
    first_failure = {}
    retried = []
    for entry, passed, output in runs:
        if not passed:
            first_failure.setdefault(entry, output)
        elif entry in first_failure and entry not in retried:
            retried.append(entry)
    if not retried:
        print("retried entries: none")
        return 0
    print("retried entries (failed once, passed at the retry): %d" % len(retried))
    status = 0
    for entry in retried:
        parts = []
        for name in causes(entry, first_failure[entry]):
            cause = cause_of(name, known)
            if cause is None:
                status = 1
            parts.append("%s (%s)" % (name, cause if cause else "NOT LISTED in %s" % argv[2]))
        print("  %s: %s" % (entry, "; ".join(parts)))
    if status:
        print("a retried entry is not in the list of known ones: it fails the run")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
