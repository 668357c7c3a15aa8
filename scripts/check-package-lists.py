#!/usr/bin/env python3
"""Checks the package lists of scripts/install-deps.sh against the CMake files.

Usage: check-package-lists.py [ROOT]   (ROOT defaults to the checkout holding this script)

install-deps.sh names three lists: RUN_PACKAGES (what the run command
installs: building and running the launcher), TEST_PACKAGES (what the test
command adds) and BENCH_PACKAGES (what --bench-peers adds). Every
pkg_check_modules, pkg_search_module, find_package, find_program and
find_path of ROOT's CMakeLists.txt and *.cmake files names a module; the
table MODULES below gives the Debian package that provides it. A module
asked for outside tests/ and bench/ (the program, its libraries and the
stand-ins: what the run command builds) must come from a package of the run
list; one of tests/ from the run or the test list; one of bench/ from any
list. A package stands in one list only. The run list holds only what
building and running the launcher needs: each of its packages is asked
for by a module of a CMake file outside tests/ and bench/, or by a file
that ASKED_BY below names (a script, a build input or the program's own
source), which must still hold the text given there.

Installs nothing and runs no CMake: it reads the files. Every fault is
printed as "path:line: ..." (or "scripts/install-deps.sh: ...") and the exit
status is 1.
"""

import os
import re
import sys

LISTS = ("RUN_PACKAGES", "TEST_PACKAGES", "BENCH_PACKAGES")
# What each list is for, in the messages.
LIST_NAMES = {
    "RUN_PACKAGES": "the run list",
    "TEST_PACKAGES": "the test list",
    "BENCH_PACKAGES": "the benchmark list",
}
# The lists whose packages a CMake file of a kind may ask for.
ALLOWED = {
    "program": ("RUN_PACKAGES",),
    "test": ("RUN_PACKAGES", "TEST_PACKAGES"),
    "bench": LISTS,
}

# The Debian 12 package that provides each module, as "kind:name": for a
# pkg-config module the package of its .pc file, for a CMake package the one
# of its config file or of the library its Find module looks for, for a
# program or a file the one holding it (read off `dpkg -S` on Debian 12).
# None: comes with the compiler.
MODULES = {
    "pkg-config:cairo": "libcairo2-dev",
    "pkg-config:egl": "libegl-dev",
    "pkg-config:fontconfig": "libfontconfig-dev",
    "pkg-config:freetype2": "libfreetype-dev",
    "pkg-config:fribidi": "libfribidi-dev",
    "pkg-config:gdk-3.0": "libgtk-3-dev",
    "pkg-config:gdk-pixbuf-2.0": "libgdk-pixbuf-2.0-dev",
    "pkg-config:gdk-x11-3.0": "libgtk-3-dev",
    "pkg-config:gio-2.0": "libglib2.0-dev",
    "pkg-config:glib-2.0": "libglib2.0-dev",
    "pkg-config:gtk+-3.0": "libgtk-3-dev",
    "pkg-config:harfbuzz": "libharfbuzz-dev",
    "pkg-config:inih": "libinih-dev",
    "pkg-config:libavif": "libavif-dev",
    "pkg-config:libcurl": "libcurl4-openssl-dev",
    "pkg-config:libglvnd": "libglvnd-core-dev",
    "pkg-config:libjxl": "libjxl-dev",
    "pkg-config:liblzma": "liblzma-dev",
    "pkg-config:librsvg-2.0": "librsvg2-dev",
    "pkg-config:libwebp": "libwebp-dev",
    "pkg-config:libwebpdemux": "libwebp-dev",
    "pkg-config:libwebpmux": "libwebp-dev",
    "pkg-config:MagickCore": "libmagickcore-6.q16-dev",
    "pkg-config:libpng": "libpng-dev",
    "pkg-config:pangocairo": "libpango1.0-dev",
    "pkg-config:pixman-1": "libpixman-1-dev",
    "pkg-config:RapidJSON": "rapidjson-dev",
    "pkg-config:rlottie": "librlottie-dev",
    "pkg-config:webkit2gtk-4.1": "libwebkit2gtk-4.1-dev",
    "pkg-config:webkit2gtk-web-extension-4.1": "libwebkit2gtk-4.1-dev",
    "pkg-config:x11": "libx11-dev",
    "pkg-config:xext": "libxext-dev",
    "cmake:benchmark": "libbenchmark-dev",
    "cmake:BZip2": "libbz2-dev",
    "cmake:GIF": "libgif-dev",
    "cmake:GTest": "libgtest-dev",
    "cmake:JPEG": "libjpeg62-turbo-dev",
    "cmake:OpenSSL": "libssl-dev",
    "cmake:PkgConfig": "pkg-config",
    "cmake:PNG": "libpng-dev",
    "cmake:pugixml": "libpugixml-dev",
    "cmake:Python3": "python3",
    "cmake:spdlog": "libspdlog-dev",
    "cmake:Threads": None,
    "cmake:ZLIB": "zlib1g-dev",
    "program:ccache": "ccache",
    "program:ld.lld": "lld",
    # The LZMA SDK's C sources under /usr/include/lzma.
    "file:LzmaDec.c": "lzma-dev",
}

# Run-list packages no CMake module names, each with the file (relative to
# ROOT) that asks for it and a text of that file that does.
ASKED_BY = {
    "g++": ("CMakeLists.txt", "LANGUAGES C CXX"),
    "cmake": ("scripts/run.sh", "cmake -S . -B build"),
    "ninja-build": ("scripts/run.sh", "-G Ninja"),
    # Its header; the library is bound at run time.
    "libcurl4-openssl-dev": ("net/curl/CurlAPI.h", "#include <curl/curl.h>"),
    # The build embeds the CA bundle and the fonts (resources/CMakeLists.txt
    # reads the manifest).
    "ca-certificates": ("resources/manifest.txt", "/etc/ssl/certs/ca-certificates.crt"),
    "fonts-paratype": ("resources/manifest.txt", "/usr/share/fonts/truetype/paratype/"),
    "fonts-roboto-unhinted": ("resources/manifest.txt", "/usr/share/fonts/truetype/roboto/unhinted/"),
    # The skins' "Arial" comes from fontconfig: Liberation Sans.
    "fonts-liberation2": ("ui/widgets/skingen/named.def", "Arial_13"),
    # The fixed locales of the program, made by install-deps.sh.
    "locales": ("base/text/FormatSettings.cpp", "ru_RU.UTF-8"),
    # The demo's server makes its throw-away authority.
    "openssl": ("tests/net/server/fake_http_server.py", '["openssl"]'),
    # GTK's settings ask GLib for a session bus, which it starts with
    # dbus-launch when there is none.
    "dbus-x11": ("ui/framework/app/DesktopServices.cpp", "gtk_init_check"),
}

CALL = re.compile(r"\b(pkg_check_modules|pkg_search_module|find_package|find_program|find_path)\s*\(",
                  re.IGNORECASE)
# Words of pkg_check_modules that name no module.
PKG_OPTIONS = {"REQUIRED", "QUIET", "IMPORTED_TARGET", "GLOBAL", "NO_CMAKE_PATH", "NO_CMAKE_ENVIRONMENT_PATH"}


class ListError(Exception):
    pass


def read_lists(script):
    """{list name: [package, ...]} from the bash arrays of install-deps.sh."""
    with open(script, encoding="utf-8") as f:
        text = f.read()
    lists = {}
    for name in LISTS:
        match = re.search(r"^%s=\((.*?)^\s*\)" % name, text, re.MULTILINE | re.DOTALL)
        if not match:
            match = re.search(r"^%s=\(([^)\n]*)\)" % name, text, re.MULTILINE)
        if not match:
            raise ListError("scripts/install-deps.sh: no list %s=( ... )" % name)
        words = []
        for line in match.group(1).splitlines():
            words += line.split("#", 1)[0].split()
        lists[name] = words
    return lists


def strip_comments(text):
    """The CMake text with its line comments blanked (lines kept)."""
    return "\n".join(re.sub(r"#.*", "", line) for line in text.split("\n"))


def modules_of(text):
    """[(line, kind:name), ...] of the modules one CMake file asks for."""
    text = strip_comments(text)
    found = []
    for match in CALL.finditer(text):
        end = text.find(")", match.end())
        if end < 0:
            continue
        line = text.count("\n", 0, match.start()) + 1
        command = match.group(1).lower()
        args = text[match.end():end].split()
        if command in ("pkg_check_modules", "pkg_search_module"):
            names = [a for a in args[1:] if a not in PKG_OPTIONS]
            # A version bound stays out of the name ("gtk+-3.0>=3.24").
            found += [(line, "pkg-config:" + re.split(r"[<>=]", n)[0]) for n in names if "$" not in n]
        elif command == "find_package":
            if args and "$" not in args[0]:
                found.append((line, "cmake:" + args[0]))
        else:
            # find_program(VAR name ...) and find_path(VAR name ...), or
            # with NAMES.
            rest = args[1:]
            if rest[:1] == ["NAMES"]:
                rest = rest[1:]
            if rest and "$" not in rest[0]:
                found.append((line, ("program:" if command == "find_program" else "file:") + rest[0]))
    return found


def kind_of(path):
    """What builds the CMake file at path (relative, "/"-separated)."""
    top = path.split("/", 1)[0]
    if top == "tests":
        return "test"
    if top == "bench":
        return "bench"
    return "program"


def cmake_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and not d.startswith("build"))
        for name in sorted(files):
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def check(root):
    """The faults found, as lines."""
    lists = read_lists(os.path.join(root, "scripts", "install-deps.sh"))
    faults = []
    owner = {}
    for name in LISTS:
        for package in lists[name]:
            if package in owner:
                faults.append("scripts/install-deps.sh: %s stands in %s and in %s" %
                              (package, LIST_NAMES[owner[package]], LIST_NAMES[name]))
            else:
                owner[package] = name
    asked = set()
    for path in cmake_files(root):
        with open(os.path.join(root, path), encoding="utf-8") as f:
            text = f.read()
        kind = kind_of(path)
        for line, module in modules_of(text):
            if kind == "program" and MODULES.get(module):
                asked.add(MODULES[module])
            where = "%s:%d: %s" % (path, line, module)
            if module not in MODULES:
                faults.append("%s: no Debian package known for it (add it to MODULES in "
                              "scripts/check-package-lists.py)" % where)
                continue
            package = MODULES[module]
            if package is None or owner.get(package) in ALLOWED[kind]:
                continue
            wanted = " or ".join(LIST_NAMES[n] for n in ALLOWED[kind])
            if package in owner:
                faults.append("%s: needs %s, which only %s holds; %s must hold it" %
                              (where, package, LIST_NAMES[owner[package]], wanted))
            else:
                faults.append("%s: needs %s, which no list holds; %s must hold it" % (where, package, wanted))
    for package in lists["RUN_PACKAGES"]:
        if package in asked:
            continue
        if package in ASKED_BY:
            path, needle = ASKED_BY[package]
            try:
                with open(os.path.join(root, path), encoding="utf-8") as f:
                    if needle in f.read():
                        continue
            except OSError:
                pass
            faults.append("scripts/install-deps.sh: the run list holds %s for %s, which no longer asks for it "
                          "(%r)" % (package, path, needle))
        else:
            faults.append("scripts/install-deps.sh: the run list holds %s, which no CMake file or script asks "
                          "for; it belongs in the list of what needs it" % package)
    return faults


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    try:
        faults = check(root)
    except (ListError, OSError) as e:
        print(e)
        return 1
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
