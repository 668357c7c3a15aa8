"""Small trees of files for the tests of the checks in scripts/, and a check
run on one."""

import os
import shutil
import subprocess
import sys
import tempfile


def run_check(script, root):
    """(exit status, output) of the check script run on the tree at root."""
    result = subprocess.run([sys.executable, script, root], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def make_tree(test, prefix, files):
    """A temporary folder holding files ({relative path: text}), removed
    when the test ends."""
    root = tempfile.mkdtemp(prefix=prefix)
    test.addCleanup(shutil.rmtree, root)
    for path, text in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as f:
            f.write(text)
    return root
