#!/usr/bin/env python3
"""Tests of scripts/install-deps.sh against stand-ins of apt-get, dpkg-query
and systemctl: which packages each command installs, and that a service a
new package brings neither starts during the install nor stays enabled.

The stand-ins keep a small package database in files. The apt-get
stand-in "installs" a package with its dependencies and runs what a
package's maintainer script does for its services: it enables the unit,
then asks the policy helper that install-deps.sh writes (as
deb-systemd-invoke or invoke-rc.d ask it) and starts the service unless
the helper answers 101.

Usage: install_deps_test.py <install-deps.sh> <check-package-lists.py>
"""

import importlib.util
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None
LISTS = None

# The stand-ins keep their state in files of the folder STUB_STATE:
# installed (a package a line), units/<unit> (its state), started (a unit a
# line), apt (the packages of each install, a call a line), fail_install
# (present: the install fails), files/<package> (its files) and
# packages.json (SERVICE_PACKAGES). The shell ones are called once or twice
# a package; apt-get runs once.
STUBS = {
    "sudo": '#!/bin/sh\nexec "$@"\n',
    "dpkg-query": r'''#!/bin/sh
db=$STUB_STATE/installed
case "$1" in
  -L) grep -qx "$2" "$db" || exit 1
      [ ! -e "$STUB_STATE/files/$2" ] || cat "$STUB_STATE/files/$2" ;;
  *) if [ "$#" -eq 3 ]; then
       grep -qx "$3" "$db" || exit 1
       printf 'install ok installed'
     else
       sed 's/^/installed /' "$db"
     fi ;;
esac
''',
    "systemctl": r'''#!/bin/sh
for unit; do :; done
file=$STUB_STATE/units/$unit
case "$1" in
  list-unit-files) [ ! -e "$file" ] || echo "$unit $(cat "$file") enabled" ;;
  is-enabled) if [ -e "$file" ]; then cat "$file"; else echo not-found; fi
              [ -e "$file" ] && [ "$(cat "$file")" = enabled ] ;;
  disable) echo disabled >"$file" ;;
esac
''',
    "locale": '#!/bin/sh\nprintf "C\\nC.utf8\\nen_US.utf8\\nru_RU.utf8\\n"\n',
    "locale-gen": '#!/bin/sh\ntouch "$STUB_STATE/locale_gen"\n',
    # Installs the packages with their dependencies, then runs what each
    # new package's maintainer script does for its services.
    "apt-get": r'''#!PYTHON -S
import json, os, subprocess, sys

state = os.environ["STUB_STATE"]
args = sys.argv[1:]
if args[:1] != ["install"]:
    sys.exit(0)
wanted = [a for a in args[1:] if not a.startswith("-")]
with open(os.path.join(state, "apt"), "a") as f:
    f.write(" ".join(wanted) + "\n")
if os.path.exists(os.path.join(state, "fail_install")):
    sys.exit(100)
with open(os.path.join(state, "packages.json")) as f:
    packages = json.load(f)
with open(os.path.join(state, "installed")) as f:
    installed = f.read().split()
new = []


def install(p):
    if p in installed or p in new:
        return
    new.append(p)
    for dep in packages.get(p, {}).get("deps", []):
        install(dep)


for p in wanted:
    install(p)
with open(os.path.join(state, "installed"), "a") as f:
    f.write("".join(p + "\n" for p in new))
policy = os.environ["QS_POLICY_RC_D"]
for p in new:
    for unit in packages.get(p, {}).get("units", []):
        with open(os.path.join(state, "units", unit), "w") as f:
            f.write("enabled\n")
        # As invoke-rc.d and deb-systemd-invoke ask the policy helper.
        if packages[p].get("sysv"):
            call = [policy, "--quiet", unit[:-len(".service")], "start", "2"]
        else:
            call = [policy, unit, "start"]
        if not os.access(policy, os.X_OK) or subprocess.run(call).returncode != 101:
            with open(os.path.join(state, "started"), "a") as f:
                f.write(unit + "\n")
''',
}

# Packages with services, as Debian 12 ships them: nginx-light's unit comes
# with its dependency nginx-common; lighttpd's maintainer script goes
# through invoke-rc.d; openssh-server stands for a service installed before.
SERVICE_PACKAGES = {
    "nginx-light": {"deps": ["nginx-common"]},
    "nginx-common": {"units": ["nginx.service"], "files": ["/lib/systemd/system/nginx.service",
                                                           "/etc/init.d/nginx", "/etc/nginx/nginx.conf"]},
    "lighttpd": {"units": ["lighttpd.service"], "sysv": True,
                 "files": ["/lib/systemd/system/lighttpd.service", "/etc/init.d/lighttpd"]},
    "openssh-server": {"units": ["ssh.service"], "files": ["/lib/systemd/system/ssh.service"]},
}


def package_lists():
    spec = importlib.util.spec_from_file_location("check_package_lists", LISTS)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.read_lists(SCRIPT)


class InstallDepsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="install-deps-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.bin = os.path.join(self.folder, "bin")
        os.makedirs(self.bin)
        for name, text in STUBS.items():
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                # The interpreter itself, not a wrapper of it.
                f.write(text.replace("PYTHON", sys.executable, 1))
            os.chmod(path, 0o755)
        self.state = os.path.join(self.folder, "state")
        self.policy = os.path.join(self.folder, "sbin", "policy-rc.d")
        os.makedirs(os.path.dirname(self.policy))
        self.lists = package_lists()

    def read(self, name):
        path = os.path.join(self.state, name)
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.read().split("\n")[:-1]

    def run_script(self, option, installed, units=None, fail_install=False):
        """Runs install-deps.sh with option on a machine that has the
        packages installed (and the units in their states); answers its
        exit status and output."""
        shutil.rmtree(self.state, ignore_errors=True)
        for folder in ("units", "files"):
            os.makedirs(os.path.join(self.state, folder))
        files = {"installed": "".join(p + "\n" for p in installed),
                 "packages.json": json.dumps(SERVICE_PACKAGES)}
        files.update({"units/" + unit: state + "\n" for unit, state in (units or {}).items()})
        files.update({"files/" + p: "".join(f + "\n" for f in d.get("files", []))
                      for p, d in SERVICE_PACKAGES.items()})
        if fail_install:
            files["fail_install"] = ""
        for name, text in files.items():
            with open(os.path.join(self.state, name), "w") as f:
                f.write(text)
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"], STUB_STATE=self.state,
                   QS_POLICY_RC_D=self.policy)
        result = subprocess.run(["bash", SCRIPT] + ([option] if option else []), env=env, capture_output=True,
                                text=True, stdin=subprocess.DEVNULL)
        return result.returncode, result.stdout + result.stderr

    def units(self):
        return {name: self.read("units/" + name)[0] for name in os.listdir(os.path.join(self.state, "units"))}

    def test_each_command_installs_its_lists_and_nothing_more(self):
        run, tests, bench = (self.lists[n] for n in ("RUN_PACKAGES", "TEST_PACKAGES", "BENCH_PACKAGES"))
        cases = [
            # (option, installed before, what apt-get is asked to install)
            ("", [], run),
            ("--tests", run, tests),
            ("--bench-peers", run + tests, bench),
            # Nothing missing: apt-get is not run.
            ("", run, None),
        ]
        for option, installed, wanted in cases:
            with self.subTest(option=option, installed=len(installed)):
                status, output = self.run_script(option, installed)
                self.assertEqual(status, 0, output)
                self.assertEqual(self.read("apt"), [" ".join(wanted)] if wanted else [])
                self.assertEqual(self.read("started"), [])
                self.assertFalse(os.path.exists(self.policy), "the temporary policy is removed")
        self.assertTrue(set(bench).isdisjoint(run + tests))
        self.assertIn("nginx-light", bench)
        self.assertIn("lighttpd", bench)

    def test_services_of_new_packages_neither_start_nor_stay_enabled(self):
        run, tests = self.lists["RUN_PACKAGES"], self.lists["TEST_PACKAGES"]
        status, output = self.run_script("--bench-peers", run + tests + ["openssh-server"],
                                         {"ssh.service": "enabled"})
        self.assertEqual(status, 0, output)
        self.assertEqual(self.read("started"), [])
        self.assertEqual(self.units(), {"nginx.service": "disabled", "lighttpd.service": "disabled",
                                          "ssh.service": "enabled"})
        self.assertIn("Leaving the service nginx.service stopped and disabled", output)
        self.assertIn("Leaving the service lighttpd.service stopped and disabled", output)
        self.assertIn("nginx-common", self.read("installed"))
        self.assertFalse(os.path.exists(self.policy))

    def test_a_policy_already_there_is_kept(self):
        with open(self.policy, "w") as f:
            f.write("#!/bin/sh\nexit 101\n")
        os.chmod(self.policy, 0o755)
        status, output = self.run_script("--bench-peers", self.lists["RUN_PACKAGES"] + self.lists["TEST_PACKAGES"])
        self.assertEqual(status, 0, output)
        self.assertEqual(self.read("started"), [])
        with open(self.policy) as f:
            self.assertEqual(f.read(), "#!/bin/sh\nexit 101\n")

    def test_a_failed_install_fails_and_removes_the_temporary_policy(self):
        status, output = self.run_script("--bench-peers", [], fail_install=True)
        self.assertNotEqual(status, 0, output)
        self.assertEqual(len(self.read("apt")), 1)
        self.assertFalse(os.path.exists(self.policy))


if __name__ == "__main__":
    SCRIPT = os.path.abspath(sys.argv[1])
    LISTS = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
