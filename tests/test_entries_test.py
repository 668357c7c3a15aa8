"""The test entries as ctest lists them: every Python test runs through
run_with_private_tmp.py with its folder under the build folder, the demo's
entries share the click-through's time limit, and a runner stopped or
killed half-way leaves nothing in the temporary folder it was given.

Run by ctest as: python3 test_entries_test.py CTEST BUILD_DIR SOURCE_DIR
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

CTEST = BUILD = SOURCE = None


def entries(build=None):
    """The entries of the build folder (BUILD) as ctest lists them. Listed in the build folder itself,
    ctest would rewrite its Testing/Temporary/LastTest.log, which the run
    that started this test is writing and the test command then reads for
    retried entries: it lists them from a copy of the build folder's test
    files in a temporary folder of its own."""
    build = build or BUILD
    with tempfile.TemporaryDirectory() as copy:
        for folder, subfolders, files in os.walk(build):
            subfolders[:] = [name for name in subfolders if name != 'Testing']
            if 'CTestTestfile.cmake' in files:
                target = os.path.join(copy, os.path.relpath(folder, build))
                os.makedirs(target, exist_ok=True)
                shutil.copyfile(os.path.join(folder, 'CTestTestfile.cmake'),
                                os.path.join(target, 'CTestTestfile.cmake'))
        listing = subprocess.run([CTEST, '--test-dir', copy, '--show-only=json-v1'], capture_output=True,
                                 text=True, check=True).stdout
    return json.loads(listing)['tests']


def runner():
    return os.path.join(SOURCE, 'tests', 'run_with_private_tmp.py')


class TestEntriesTest(unittest.TestCase):
    def test_python_tests_run_with_a_temporary_folder_under_the_build_folder(self):
        tests = os.path.join(SOURCE, 'tests') + os.sep
        seen = 0
        for test in entries():
            command = test.get('command', [])
            scripts = [i for i, word in enumerate(command) if word.startswith(tests) and word.endswith('_test.py')]
            if not scripts:
                continue
            seen += 1
            with self.subTest(test=test['name']):
                self.assertIn(runner(), command)
                at = command.index(runner())
                root, separator = command[at + 1:at + 3]
                self.assertLess(at, scripts[0])
                self.assertEqual(separator, '--')
                self.assertTrue(os.path.abspath(root).startswith(os.path.abspath(BUILD) + os.sep), root)
        self.assertGreaterEqual(seen, 10, 'the Python tests found')

    def test_the_demo_entries_have_the_click_throughs_limit(self):
        demo = os.path.join(SOURCE, 'tests', 'app', 'demo') + os.sep
        limits = {}
        for test in entries():
            if any(word.startswith(demo) for word in test.get('command', [])):
                properties = {p['name']: p['value'] for p in test.get('properties', [])}
                limits[test['name']] = properties.get('TIMEOUT')
        self.assertIn('app_demo_end', limits)
        for name, limit in limits.items():
            with self.subTest(test=name):
                self.assertIsNotNone(limit)
                self.assertGreaterEqual(limit, 300)
        self.assertEqual(len(set(limits.values())), 1, limits)

    def test_listing_the_entries_leaves_the_runs_log_alone(self):
        # The test command reads the log of the ctest run that started this
        # test for the entries that needed their retry.
        with tempfile.TemporaryDirectory() as build:
            with open(os.path.join(build, 'CTestTestfile.cmake'), 'w') as f:
                f.write('add_test(only "true")\nsubdirs("sub")\n')
            os.makedirs(os.path.join(build, 'sub'))
            with open(os.path.join(build, 'sub', 'CTestTestfile.cmake'), 'w') as f:
                f.write('add_test(nested "true")\n')
            log = os.path.join(build, 'Testing', 'Temporary', 'LastTest.log')
            os.makedirs(os.path.dirname(log))
            text = 'Start testing: now\n1/1 Testing: earlier\n'
            with open(log, 'w') as f:
                f.write(text)
            self.assertEqual([test['name'] for test in entries(build)], ['only', 'nested'])
            with open(log) as f:
                self.assertEqual(f.read(), text)

    def test_a_runner_stopped_half_way_leaves_nothing_in_the_temporary_folder(self):
        # "machine" stands for the machine's temporary folder, "build" for
        # the build folder's test-tmp.
        machine, build = tempfile.mkdtemp(prefix='machine-'), os.path.join(tempfile.mkdtemp(), 'test-tmp')
        case = ('import os, tempfile, time\n'
                'folder = tempfile.mkdtemp(prefix="demo-lock-")\n'
                'open(os.path.join(folder, "server.key"), "w").close()\n'
                'print(folder, flush=True)\n'
                'time.sleep(60)\n')
        for way in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=way):
                test = subprocess.Popen([sys.executable, runner(), build, '--', sys.executable, '-c', case],
                                        env=dict(os.environ, TMPDIR=machine), stdout=subprocess.PIPE, text=True,
                                        start_new_session=True)
                made = test.stdout.readline().strip()
                test.stdout.close()
                self.assertTrue(made.startswith(build + os.sep), made)
                self.assertTrue(os.path.exists(os.path.join(made, 'server.key')))
                # As a test command's process group is stopped.
                os.killpg(test.pid, way)
                test.wait(30)
                self.assertEqual(os.listdir(machine), [])
                if way == signal.SIGTERM:
                    self.assertEqual(test.returncode, 128 + signal.SIGTERM)
                    self.assertEqual(os.listdir(build), [])
                    continue
                # Killed outright: its folder stays in the build folder until
                # the next runner starts.
                self.assertTrue(os.path.exists(made))
                result = subprocess.run([sys.executable, runner(), build, '--', sys.executable, '-c',
                                         'import tempfile; print(tempfile.gettempdir())'],
                                        env=dict(os.environ, TMPDIR=machine), capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stdout.strip().startswith(build + os.sep), result.stdout)
                self.assertFalse(os.path.exists(made))
                self.assertEqual(os.listdir(build), [])
                self.assertEqual(os.listdir(machine), [])


if __name__ == '__main__':
    CTEST, BUILD, SOURCE = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    del sys.argv[1:4]
    unittest.main()
