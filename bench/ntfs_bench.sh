#!/usr/bin/env bash
# Lists an NTFS volume of 100,000 files with velmara-cli beside fls -r -p on
# the same image, and extracts a large plain file and a large compressed file
# beside icat (best of three runs each); then runs the in-process benchmark
# (ntfs_bench) on the image. The image is made with mkntfs and an ntfs-3g
# mount (root, /dev/fuse) and cached in BUILD_DIR/bench-data.
# usage: bench/ntfs_bench.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/velmara-cli
data=$build/bench-data
img=$data/ntfs_100k.img
export TZ=UTC LC_ALL=C.UTF-8

if [ ! -f "$img" ]; then
  mkdir -p "$data"
  mnt=$(mktemp -d "$data/mnt.XXXXXX")
  truncate -s 2G "$img.part"
  mkntfs -F -q -f -c 4096 -L bench "$img.part" >/dev/null 2>&1
  ntfs-3g "$img.part" "$mnt" -o big_writes,compression
  python3 - "$mnt" <<'PY'
import os, struct, sys
base = sys.argv[1]
for d in range(100):
    folder = os.path.join(base, "folder %03d" % d)
    os.makedirs(folder)
    for i in range(1000):
        with open(os.path.join(folder, "file number %05d of the benchmark.txt" % (d * 1000 + i)), "wb") as f:
            f.write(bytes([65 + i % 26]) * (1 + i % 200))
# A large plain file and a large compressed one for the extraction rates.
with open(os.path.join(base, "plain.bin"), "wb") as f:
    block = os.urandom(1 << 20)
    for i in range(512):
        f.write(block[i:] + block[:i])
comp = os.path.join(base, "comp")
os.makedirs(comp)
v = struct.unpack(">I", os.getxattr(comp, "system.ntfs_attrib_be"))[0]
os.setxattr(comp, "system.ntfs_attrib_be", struct.pack(">I", v | 0x800))
with open(os.path.join(comp, "text.txt"), "w") as f:
    for i in range(4000000):
        f.write("line %d of a compressible text file for the benchmark\n" % i)
PY
  sync
  fusermount -u "$mnt"
  rmdir "$mnt"
  mv "$img.part" "$img"
fi

# "WALL CPU" seconds of the fastest of three runs (CPU = user + system).
best_of_3() {
  local best="" line wall stamp
  stamp=$(mktemp)
  for _ in 1 2 3; do
    /usr/bin/time -o "$stamp" -f "%e %U %S" "$@" >/dev/null 2>&1
    line=$(tail -1 "$stamp")
    wall=${line%% *}
    if [ -z "$best" ] || [ "$(echo "$wall < ${best%% *}" | bc)" = 1 ]; then best=$line; fi
  done
  rm -f "$stamp"
  set -- $best
  printf '%6.2f s wall %6.2f s cpu' "$1" "$(echo "$2 + $3" | bc)"
}
vol=(--start-sector 0 --type NTFS)
cat "$img" >/dev/null  # the same page-cache state for every tool
echo "listing 100,000 files on NTFS (best of 3):"
echo "  velmara-cli ls          $(best_of_3 "$cli" ls "$img" "${vol[@]}")"
echo "  velmara-cli ls --json   $(best_of_3 "$cli" ls "$img" "${vol[@]}" --json)"
echo "  fls -r -p               $(best_of_3 fls -r -p "$img")"
echo "  fls -r -p -l            $(best_of_3 fls -r -p -l "$img")"
echo "entries: velmara $("$cli" ls "$img" "${vol[@]}" | wc -l), fls $(fls -r -p "$img" | wc -l)"
# Both tools write the file into the same folder (memory-backed when there is one).
scratch=$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo "$data")/ntfs-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
for f in plain.bin comp/text.txt; do
  inode=$(ifind -n "$f" "$img")
  size=$(icat "$img" "$inode" | wc -c)
  "$cli" save "$img" "${vol[@]}" --path "/$f" --out "$scratch/check" 2>/dev/null
  same=$(cmp -s "$scratch/check/$(basename "$f")" <(icat "$img" "$inode") && echo same || echo DIFFERENT)
  rm -rf "$scratch/check"
  echo "extracting $f ($((size / 1048576)) MiB, $same bytes as icat):"
  echo "  velmara-cli save        $(best_of_3 sh -c "rm -rf '$scratch/v' && '$cli' save '$img' --start-sector 0 --type NTFS --path '/$f' --out '$scratch/v'")  (parses the volume too)"
  echo "  icat                    $(best_of_3 sh -c "icat '$img' $inode > '$scratch/icat.out'")"
done
if [ -x "$build/bench/ntfs_bench" ]; then
  VELMARA_NTFS_BENCH_IMAGE=$img "$build/bench/ntfs_bench" --benchmark_min_time=1
fi
