#!/usr/bin/env bash
# Runs the command-line counterparts of the update-library benchmarks with
# hyperfine on the benchmark's cached inputs, prints both sides and checks
# that every tool produced the same bytes.
#   usage: compare-tools.sh BUILD_DIR
# Run bench/bench_updatelib once first: it makes the inputs.
set -euo pipefail

build=${1:?usage: compare-tools.sh BUILD_DIR}
data="$build/bench/updatelib-data"
pack="$build/bin/mendra-pack"
for f in input.bin input.lzma old.bin delta.dd; do
  [ -f "$data/$f" ] || { echo "missing $data/$f: run $build/bench/bench_updatelib first" >&2; exit 1; }
done
for tool in hyperfine xz lzma_alone bspatch md5sum cmp; do
  command -v "$tool" >/dev/null || { echo "missing program: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The BSDIFF40 form of the same delta for bspatch.
[ -f "$data/delta.bsdiff" ] || "$pack" dd2bsdiff "$data/delta.dd" "$data/delta.bsdiff"

echo "== Outputs compared byte for byte =="
xz --format=lzma -dc "$data/input.lzma" > "$work/xz.out"
lzma_alone d "$data/input.lzma" "$work/lzma_alone.out" >/dev/null 2>&1
"$pack" unblob "$data/input.lzma" "$work/unblob.out"
bspatch "$data/old.bin" "$work/bspatch.out" "$data/delta.bsdiff"
"$pack" patch "$data/old.bin" "$data/delta.dd" "$work/patch.out"
status=0
for f in xz lzma_alone unblob bspatch patch; do
  if cmp -s "$data/input.bin" "$work/$f.out"; then echo "  $f: identical"; else echo "  $f: DIFFERS"; status=1; fi
done
echo "  md5sum: $(md5sum < "$data/input.bin" | cut -d' ' -f1)"

echo "== Timings (compare with bench_updatelib: BM_LzmaDecompress, BM_Patch, BM_MD5;"
echo "   the xz line also with updatelib/full_update, whose big file is this blob) =="
hyperfine --warmup 1 --runs 5 \
  -n "xz --format=lzma -dc" "xz --format=lzma -dc '$data/input.lzma' > /dev/null" \
  -n "lzma_alone d" "lzma_alone d '$data/input.lzma' '$work/la.out'" \
  -n "mendra-pack unblob" "'$pack' unblob '$data/input.lzma' '$work/ub.out'" \
  -n "bspatch" "bspatch '$data/old.bin' '$work/bp.out' '$data/delta.bsdiff'" \
  -n "mendra-pack patch" "'$pack' patch '$data/old.bin' '$data/delta.dd' '$work/mp.out'" \
  -n "md5sum" "md5sum '$data/input.bin'"
exit $status
