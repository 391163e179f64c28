#!/usr/bin/env bash
# Lists a FAT32 volume of 100,000 files and extracts 1 GiB of files with
# velmara-cli, beside fls -r -p and icat on the same image, and runs the
# in-process benchmark (fat_bench) on it.
# usage: bench/fat_bench.sh [BUILD_DIR]   (the image is cached in BUILD_DIR/bench-data)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/velmara-cli
data=$build/bench-data
img=$data/fat32_100k.img
export TZ=UTC MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

if [ ! -f "$img" ]; then
  mkdir -p "$data"
  tree=$(mktemp -d "$data/tree.XXXXXX")
  python3 - "$tree" <<'PY'
import os, sys
base = sys.argv[1]
for d in range(100):
    folder = os.path.join(base, "files", "folder %03d" % d)
    os.makedirs(folder)
    for i in range(1000):
        with open(os.path.join(folder, "file number %05d of the benchmark.txt" % (d * 1000 + i)), "wb") as f:
            f.write(bytes([65 + i % 26]) * (1 + i % 200))
big = os.path.join(base, "big")
os.makedirs(big)
chunk = os.urandom(1 << 20)
for n in range(16):  # 16 x 64 MiB = 1 GiB
    with open(os.path.join(big, "big file %02d.bin" % n), "wb") as f:
        for k in range(64):
            f.write(chunk[k:] + chunk[:k])
PY
  truncate -s 2G "$img.part"
  mkfs.fat -F 32 -s 8 -n BENCH "$img.part" >/dev/null
  mcopy -s -i "$img.part" "$tree/files" "$tree/big" ::/
  rm -rf "$tree"
  mv "$img.part" "$img"
fi

seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
sel=(--start-sector 0 --type fat32)
out=$(mktemp -d "$data/out.XXXXXX")
trap 'rm -rf "$out"' EXIT
sync
echo "listing 100,000 files:"
echo "  velmara-cli ls          $(seconds "$cli" ls "$img" "${sel[@]}") s"
echo "  fls -r -p               $(seconds fls -r -p "$img") s"
echo "extracting 1 GiB (16 files of 64 MiB):"
echo "  velmara-cli save        $(seconds "$cli" save "$img" "${sel[@]}" --path /big --out "$out/velmara") s"
inodes=$(fls -p "$img" "$(fls "$img" | awk -F'[ :\t]+' '$NF == "big" {print $2}')" | awk -F'[ :\t]+' '{print $2}')
icat_all() { for i in $inodes; do icat "$img" "$i" > "$out/icat.bin"; done; }
echo "  icat (each file)        $(seconds icat_all) s"
if [ -x "$build/bench/fat_bench" ]; then
  VELMARA_FAT_BENCH_IMAGE=$img "$build/bench/fat_bench" --benchmark_min_time=1
fi
