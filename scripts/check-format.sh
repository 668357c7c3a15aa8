#!/usr/bin/env bash
# Fails when a tracked C/C++ source differs from its clang-format form.
# With --fix, formats those files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# clang-format's own failures (missing program, unreadable file) fail the
# check instead of passing it silently.
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! printf '%s\0' "${files[@]}" |
  xargs -0 -n 64 -P "$(nproc)" clang-format --dry-run >"$report" 2>&1; then
  if ! grep -q ': warning: ' "$report"; then
    cat "$report"
    echo "clang-format failed"
    exit 1
  fi
fi
mapfile -t bad < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: .*/\1/p' "$report" | sort -u)
if [ "${#bad[@]}" -gt 0 ]; then
  echo "These files differ from their clang-format form (run scripts/check-format.sh --fix):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
