#!/usr/bin/env bash
# Lists an ext4 volume of 100,000 files with velmara-cli beside fls -r -p on
# the same image (best of three runs each), and runs the in-process
# benchmark (ext_bench) on it.
# usage: bench/ext_bench.sh [BUILD_DIR]   (the image is cached in BUILD_DIR/bench-data)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/velmara-cli
data=$build/bench-data
img=$data/ext4_100k.img
export TZ=UTC LC_ALL=C.UTF-8

if [ ! -f "$img" ]; then
  mkdir -p "$data"
  tree=$(mktemp -d "$data/tree.XXXXXX")
  python3 - "$tree" <<'PY'
import os, sys
base = sys.argv[1]
for d in range(100):
    folder = os.path.join(base, "folder %03d" % d)
    os.makedirs(folder)
    for i in range(1000):
        with open(os.path.join(folder, "file number %05d of the benchmark.txt" % (d * 1000 + i)), "wb") as f:
            f.write(bytes([65 + i % 26]) * (1 + i % 200))
PY
  mke2fs -q -F -t ext4 -N 131072 -d "$tree" "$img.part" 1G
  rm -rf "$tree"
  mv "$img.part" "$img"
fi

best_of_3() {
  local best="" t0 t1 t
  for _ in 1 2 3; do
    t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
sync
echo "listing 100,000 files on ext4 (best of 3):"
echo "  velmara-cli ls          $(best_of_3 "$cli" ls "$img" --start-sector 0 --type extx) s"
echo "  velmara-cli ls --json   $(best_of_3 "$cli" ls "$img" --start-sector 0 --type extx --json) s"
echo "  fls -r -p               $(best_of_3 fls -r -p "$img") s"
echo "  fls -r -p -l            $(best_of_3 fls -r -p -l "$img") s"
echo "entries: velmara $("$cli" ls "$img" --start-sector 0 --type extx | wc -l), fls $(fls -r -p "$img" | wc -l)"
if [ -x "$build/bench/ext_bench" ]; then
  VELMARA_EXT_BENCH_IMAGE=$img "$build/bench/ext_bench" --benchmark_min_time=1
fi
