#!/usr/bin/env bash
# Installs the Debian packages and locales the build and the tests need;
# with --bench-peers also the programs only benchmarks compare with.
# Safe to run again: only missing packages are installed.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config make ccache clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libglib2.0-dev lzma-dev liblzma-dev
  libbz2-dev lzma-alone bsdiff xz-utils hyperfine
  # The HTTP servers bench/http_local compares the local server with, and
  # the load generator of its concurrent run.
  lighttpd nginx-light wrk
  locales xvfb xauth xclip dbus openbox xdotool x11-xkb-utils x11-xserver-utils
  # xprop and xmessage: the launcher tests' window manager and other window.
  x11-utils
  # The demo's click-through test takes its screenshots with import.
  imagemagick
  rapidjson-dev libssl-dev libpugixml-dev libinih-dev libspdlog-dev
  libpng-dev libjpeg62-turbo-dev libgif-dev libwebp-dev libavif-dev libjxl-dev
  libgdk-pixbuf-2.0-dev webp-pixbuf-loader
  libcurl4-openssl-dev curl openssl python3
  libcairo2-dev libpixman-1-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  # The framework tests read window shapes back through XShape.
  libxext-dev
  librsvg2-dev librlottie-dev
  libfreetype-dev libharfbuzz-dev libfontconfig-dev libfribidi-dev
  fonts-dejavu-core fonts-liberation2 libpango1.0-dev
  webp fonts-paratype fonts-roboto-unhinted ca-certificates
  libvips-tools iputils-ping
  # The peer of bench/blur (ImageMagick's mean statistic).
  libmagickcore-6.q16-dev
)
# Benchmark peers too large to install for every build.
BENCH_PEERS=(
  # The peer of bench/launcher_startup: a GTK launcher of games on its own
  # WebKitGTK.
  gamehub
)
if [ "${1:-}" = "--bench-peers" ]; then
  PACKAGES+=("${BENCH_PEERS[@]}")
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The program needs en_US.UTF-8; the tests also use ru_RU.UTF-8 (decimal comma).
need_gen=0
for loc in en_US.UTF-8 ru_RU.UTF-8; do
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
