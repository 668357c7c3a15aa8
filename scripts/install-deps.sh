#!/usr/bin/env bash
# Installs the Debian packages and locales that building and running the
# launcher need (the run command):
#   scripts/install-deps.sh                what the launcher and its demo need
#   scripts/install-deps.sh --tests        and what the tests add (the test command)
#   scripts/install-deps.sh --bench-peers  and what the tests and the benchmarks add
# Safe to run again: only missing packages are installed. A package that
# comes with a system service (a web server, for one) is installed with the
# service left stopped and disabled: the benchmarks start their own
# instances on 127.0.0.1.
# scripts/check-package-lists.py checks these lists against the CMake files
# and flags a run-list package that nothing of the launcher asks for.
set -euo pipefail

# What building and running the launcher and its demo needs: the compiler
# and build tools, the libraries the program and its stand-ins link or load,
# the fonts and the CA certificates the build embeds, the locale, and
# Python with openssl for the build's generators and the demo's server.
RUN_PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  zlib1g-dev libglib2.0-dev lzma-dev libbz2-dev libssl-dev
  rapidjson-dev libpng-dev libjpeg62-turbo-dev libgif-dev libwebp-dev libavif-dev libjxl-dev
  libgdk-pixbuf-2.0-dev
  # libcurl is bound at run time; its header comes with the package.
  libcurl4-openssl-dev
  libcairo2-dev libgtk-3-dev libwebkit2gtk-4.1-dev librsvg2-dev librlottie-dev
  # The headers of the browser stand-in's EGL vendor for the web processes.
  libegl-dev libglvnd-core-dev
  # Xlib: the clipboard's bounded reads of other programs' selections.
  libx11-dev
  libfreetype-dev libharfbuzz-dev libfontconfig-dev libfribidi-dev
  fonts-liberation2 fonts-paratype fonts-roboto-unhinted ca-certificates
  locales python3 openssl
  # The session bus GTK's settings backend asks for, without the system bus
  # (and systemd) that the default choice brings on a machine without them.
  dbus-x11
)
# What the test command adds: GoogleTest, the X server and window manager
# the display tests run under with the tools that drive them, the tools some
# tests compare with, and the formatter.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev clang-format
  # The text tests register DejaVu Sans instead of the machine's fonts.
  fonts-dejavu-core
  # The linker of the test programs (tests/CMakeLists.txt).
  lld
  xvfb xauth xclip dbus-daemon openbox xdotool x11-xkb-utils x11-xserver-utils
  # The framework tests read window shapes back through XShape.
  libxext-dev
  # xprop and xmessage: the launcher tests' window manager and other window.
  x11-utils
  # The demo's click-through test takes its screenshots with import; the
  # launcher's flood test reads its window's pixels with it.
  imagemagick
  # The stand-in art's WebP files are made with img2webp.
  webp
  # The update library's tests compare with these programs' output.
  bsdiff lzma-alone xz-utils
  # The test command compiles every benchmark (none runs): Google Benchmark
  # and the peer libraries compiled into benchmark programs (bench/blur's
  # is left out of that check, bench/CMakeLists.txt says why).
  libbenchmark-dev libpugixml-dev libinih-dev libspdlog-dev
  # The peers compiled into the text, edit, label and form benchmarks
  # (Pango), bench/image_compose (pixman) and bench/updatelib (liblzma).
  libpango1.0-dev libpixman-1-dev liblzma-dev
)
# What running the benchmarks adds: every library and program that only a
# benchmark compares with.
BENCH_PACKAGES=(
  # GdkPixbuf's WebP loader, the peer bench/canvora_codecs reads WebP with.
  webp-pixbuf-loader
  # The HTTP servers bench/http_local compares the local server with (nginx
  # also serves bench/bigget and bench/http_download), and the load
  # generator of its concurrent run.
  lighttpd nginx-light wrk
  # GNU time gives a benchmark's child program its own peak size
  # (bench/ChildProcess.h).
  time
  curl hyperfine iputils-ping libvips-tools
  # The peer of bench/blur (ImageMagick's mean statistic).
  libmagickcore-6.q16-dev
  # The peer of bench/launcher_startup: a GTK launcher of games on its own
  # WebKitGTK.
  gamehub
)

PACKAGES=("${RUN_PACKAGES[@]}")
case "${1:-}" in
  "") ;;
  --tests) PACKAGES+=("${TEST_PACKAGES[@]}") ;;
  --bench-peers) PACKAGES+=("${TEST_PACKAGES[@]}" "${BENCH_PACKAGES[@]}") ;;
  *)
    echo "usage: $0 [--tests | --bench-peers]" >&2
    exit 2
    ;;
esac

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

installed_packages() {
  dpkg-query -W -f='${db:Status-Status} ${Package}\n' | awk '$1 == "installed" { print $2 }' | sort
}

# The services (systemd units and System V scripts, without ".service") of
# the packages named on standard input.
services_of() {
  local package
  while read -r package; do
    dpkg-query -L "$package" 2>/dev/null
  done | sed -n -E 's#^(/usr)?/lib/systemd/system/([^/@]+)\.service$#\2#p; s#^(/usr)?/lib/systemd/system/([^/@]+\.(socket|timer|path))$#\2#p; s#^/etc/init\.d/([^/]+)$#\1#p' |
    sort -u
}

# Leaves each service named on standard input stopped and disabled where it
# is enabled, as a systemd unit or a System V script (a masked unit, such as
# a boot script that systemd replaces, stays as it is).
disable_services() {
  local service unit
  while read -r service; do
    case "$service" in
      *.socket | *.timer | *.path) unit=$service ;;
      *) unit=$service.service ;;
    esac
    if command -v systemctl >/dev/null && [ -n "$(systemctl list-unit-files --no-legend "$unit" 2>/dev/null)" ]; then
      if [ "$(systemctl is-enabled "$unit" 2>/dev/null)" = "enabled" ]; then
        echo "Leaving the service $unit stopped and disabled"
        $SUDO systemctl disable "$unit" >/dev/null 2>&1 || true
      fi
    elif compgen -G "/etc/rc[2-5].d/S[0-9][0-9]$service" >/dev/null && command -v update-rc.d >/dev/null; then
      echo "Leaving the service $service stopped and disabled"
      $SUDO update-rc.d "$service" disable >/dev/null 2>&1 || true
    fi
  done
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  before=$(installed_packages)
  # While the packages install, invoke-rc.d and deb-systemd-invoke start no
  # service: policy-rc.d answers 101 ("action forbidden") and notes the
  # services it refused to start, which are then disabled. A policy-rc.d
  # already there (as in most containers) is kept. (QS_POLICY_RC_D: the
  # tests of this script put it elsewhere.)
  policy=${QS_POLICY_RC_D:-/usr/sbin/policy-rc.d}
  refused=""
  if [ ! -e "$policy" ]; then
    refused=$(mktemp)
    chmod 644 "$refused"
    trap '$SUDO rm -f "$policy"; rm -f "$refused"' EXIT
    {
      echo '#!/bin/sh'
      echo '# Written by install-deps.sh for the time of its install: no service starts.'
      # Arguments: [--quiet] SERVICE ACTION [RUNLEVEL]; invoke-rc.d puts the
      # action in brackets when it cannot tell the runlevel.
      echo 'service=""'
      echo 'for arg; do'
      echo '  case "$arg" in'
      echo '    --*) ;;'
      echo '    *start* | *reload*) [ -z "$service" ] || echo "$service" >>'"'$refused'"' ;;'
      echo '    *) [ -n "$service" ] || service=$arg ;;'
      echo '  esac'
      echo 'done'
      echo 'exit 101'
    } | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
  # The services that the new packages (not the upgraded ones) brought and
  # that asked to start.
  if [ -n "$refused" ]; then
    comm -12 <(sed 's/\.service$//' "$refused" | sort -u) \
      <(comm -13 <(echo "$before") <(installed_packages) | services_of) | disable_services
  fi
fi

# The program needs en_US.UTF-8, and ru_RU.UTF-8 for the month names of its
# Russian interface (English ones without it); the tests use ru_RU.UTF-8 as
# well (decimal comma).
locales=(en_US.UTF-8 ru_RU.UTF-8)
need_gen=0
for loc in "${locales[@]}"; do
  norm=$(echo "$loc" | sed 's/UTF-8/utf8/')
  if ! locale -a 2>/dev/null | grep -qx "$norm"; then
    need_gen=1
    if ! grep -q "^$loc UTF-8" /etc/locale.gen 2>/dev/null; then
      if grep -q "^# *$loc UTF-8" /etc/locale.gen 2>/dev/null; then
        $SUDO sed -i "s/^# *$loc UTF-8/$loc UTF-8/" /etc/locale.gen
      else
        echo "$loc UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
      fi
    fi
  fi
done
if [ "$need_gen" -eq 1 ]; then
  $SUDO locale-gen
fi
