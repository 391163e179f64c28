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
export TZ=UTC LC_ALL=C.UTF-8

if [ ! -f "$img" ]; then
  mkdir -p "$data"
  truncate -s 2G "$img.part"
  mkfs.fat -F 32 -s 8 -n BENCH "$img.part" >/dev/null
  python3 "$root/bench/fat_bench_image.py" "$img.part"
  mv "$img.part" "$img"
fi

# Wall time including the flush of what the command wrote.
seconds() { local t0 t1; sync; t0=$(date +%s.%N); "$@" >/dev/null; sync; t1=$(date +%s.%N); awk "BEGIN { printf \"%.2f\", $t1 - $t0 }"; }
sel=(--start-sector 0 --type fat32)
out=$(mktemp -d "$data/out.XXXXXX")
trap 'rm -rf "$out"' EXIT
cat "$img" > /dev/null  # the same warm page cache for every tool
echo "listing 100,000 files:"
echo "  velmara-cli ls          $(seconds "$cli" ls "$img" "${sel[@]}") s"
echo "  fls -r -p               $(seconds fls -r -p "$img") s"
echo "extracting 1 GiB (16 files of 64 MiB), twice in alternating order (the disk decides most of it):"
inodes=$(fls -p "$img" "$(fls "$img" | awk -F'[ :\t]+' '$NF == "big" {print $2}')" | awk -F'[ :\t]+' '{print $2}')
save_all() { "$cli" save "$img" "${sel[@]}" --path /big --out "$out/velmara" 2>/dev/null; }
icat_all() { mkdir -p "$out/icat"; for i in $inodes; do icat "$img" "$i" > "$out/icat/$i.bin"; done; }
for round in 1 2; do
  if [ $round = 1 ]; then order="save_all icat_all"; else order="icat_all save_all"; fi
  for run in $order; do
    rm -rf "$out/velmara" "$out/icat"
    printf "  %-22s %s s\n" "$( [ $run = save_all ] && echo "velmara-cli save" || echo "icat (each file)")" "$(seconds $run)"
  done
done
save_all; icat_all
cmp -s "$out/velmara/big file 00.bin" "$out/icat/$(echo "$inodes" | head -1).bin" && echo "  (same bytes)"
if [ -x "$build/bench/fat_bench" ]; then
  VELMARA_FAT_BENCH_IMAGE=$img "$build/bench/fat_bench" --benchmark_min_time=1
fi
