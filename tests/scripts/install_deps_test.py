#!/usr/bin/env python3
"""Tests of scripts/install-deps.sh against stand-ins of apt-get, dpkg-query
and systemctl: which packages each command installs, and that a service a
new package brings neither starts during the install nor stays enabled.

The stand-ins keep a small package database in a JSON file. The apt-get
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

STUB = r'''#!PYTHON -S
import json, os, subprocess, sys

STATE = os.environ["STUB_STATE"]
with open(STATE) as f:
    state = json.load(f)
name, args = os.path.basename(sys.argv[0]), sys.argv[1:]
status = 0


def package(p):
    return state["packages"].get(p, {})


def install(p, new):
    if p in state["installed"] or p in new:
        return
    new.append(p)
    for dep in package(p).get("deps", []):
        install(dep, new)


def postinst(p):
    policy = os.environ["QS_POLICY_RC_D"]
    for unit in package(p).get("units", []):
        state["units"][unit] = "enabled"
        service = unit[:-len(".service")]
        if package(p).get("sysv"):
            call = [policy, "--quiet", service, "start", "2"]
        else:
            call = [policy, unit, "start"]
        allowed = not os.access(policy, os.X_OK) or subprocess.run(call).returncode != 101
        if allowed:
            state["started"].append(unit)


if name == "sudo":
    sys.exit(subprocess.run(args).returncode)
elif name == "apt-get":
    if args[:1] == ["install"]:
        wanted = [a for a in args[1:] if not a.startswith("-")]
        state["apt_installs"].append(wanted)
        if state.get("fail_install"):
            status = 100
        else:
            new = []
            for p in wanted:
                install(p, new)
            state["installed"] += new
            for p in new:
                postinst(p)
elif name == "dpkg-query":
    if args[:1] == ["-L"]:
        if args[1] in state["installed"]:
            print("\n".join(package(args[1]).get("files", [])))
        else:
            status = 1
    elif len(args) == 3:
        if args[2] in state["installed"]:
            print("install ok installed", end="")
        else:
            status = 1
    else:
        print("".join("installed %s\n" % p for p in state["installed"]), end="")
elif name == "systemctl":
    unit = args[-1]
    known = state["units"].get(unit)
    if args[0] == "list-unit-files":
        if known:
            print("%s %s enabled" % (unit, known))
    elif args[0] == "is-enabled":
        print(known or "not-found")
        status = 0 if known == "enabled" else 1
    elif args[0] == "disable":
        state["units"][unit] = "disabled"
elif name == "locale":
    print("C\nC.utf8\nen_US.utf8\nru_RU.utf8")
elif name == "locale-gen":
    state["locale_gen"] = True
with open(STATE, "w") as f:
    json.dump(state, f)
sys.exit(status)
'''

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
        stub = os.path.join(self.bin, "stub")
        with open(stub, "w") as f:
            # The interpreter itself, not a wrapper: the script calls the
            # stand-ins many times.
            f.write(STUB.replace("PYTHON", sys.executable, 1))
        os.chmod(stub, 0o755)
        for name in ("sudo", "apt-get", "dpkg-query", "systemctl", "locale", "locale-gen"):
            os.symlink("stub", os.path.join(self.bin, name))
        self.state_file = os.path.join(self.folder, "state.json")
        self.policy = os.path.join(self.folder, "sbin", "policy-rc.d")
        os.makedirs(os.path.dirname(self.policy))
        self.lists = package_lists()

    def run_script(self, option, installed, units=None, fail_install=False):
        """Runs install-deps.sh with option on a machine that has the
        packages installed (and the units in their states); answers its
        exit status, output and the stand-ins' state afterwards."""
        state = {"packages": SERVICE_PACKAGES, "installed": sorted(installed), "units": dict(units or {}),
                 "started": [], "apt_installs": [], "fail_install": fail_install}
        with open(self.state_file, "w") as f:
            json.dump(state, f)
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"], STUB_STATE=self.state_file,
                   QS_POLICY_RC_D=self.policy)
        result = subprocess.run(["bash", SCRIPT] + ([option] if option else []), env=env, capture_output=True,
                                text=True, stdin=subprocess.DEVNULL)
        with open(self.state_file) as f:
            return result.returncode, result.stdout + result.stderr, json.load(f)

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
                status, output, state = self.run_script(option, installed)
                self.assertEqual(status, 0, output)
                self.assertEqual(state["apt_installs"], [wanted] if wanted else [])
                self.assertEqual(state["started"], [])
                self.assertFalse(os.path.exists(self.policy), "the temporary policy is removed")
        self.assertTrue(set(bench).isdisjoint(run + tests))
        self.assertIn("nginx-light", bench)
        self.assertIn("lighttpd", bench)

    def test_services_of_new_packages_neither_start_nor_stay_enabled(self):
        run, tests = self.lists["RUN_PACKAGES"], self.lists["TEST_PACKAGES"]
        status, output, state = self.run_script("--bench-peers", run + tests + ["openssh-server"],
                                                {"ssh.service": "enabled"})
        self.assertEqual(status, 0, output)
        self.assertEqual(state["started"], [])
        self.assertEqual(state["units"], {"nginx.service": "disabled", "lighttpd.service": "disabled",
                                          "ssh.service": "enabled"})
        self.assertIn("Leaving the service nginx.service stopped and disabled", output)
        self.assertIn("Leaving the service lighttpd.service stopped and disabled", output)
        self.assertIn("nginx-common", state["installed"])
        self.assertFalse(os.path.exists(self.policy))

    def test_a_policy_already_there_is_kept(self):
        with open(self.policy, "w") as f:
            f.write("#!/bin/sh\nexit 101\n")
        os.chmod(self.policy, 0o755)
        status, output, state = self.run_script("--bench-peers", self.lists["RUN_PACKAGES"] +
                                                self.lists["TEST_PACKAGES"])
        self.assertEqual(status, 0, output)
        self.assertEqual(state["started"], [])
        with open(self.policy) as f:
            self.assertEqual(f.read(), "#!/bin/sh\nexit 101\n")

    def test_a_failed_install_fails_and_removes_the_temporary_policy(self):
        status, output, state = self.run_script("--bench-peers", [], fail_install=True)
        self.assertNotEqual(status, 0, output)
        self.assertEqual(len(state["apt_installs"]), 1)
        self.assertFalse(os.path.exists(self.policy))


if __name__ == "__main__":
    SCRIPT = os.path.abspath(sys.argv[1])
    LISTS = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
