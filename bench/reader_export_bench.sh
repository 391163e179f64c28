#!/usr/bin/env bash
# Export speed of every image format beside `qemu-img convert -O raw`.
#
#   bench/reader_export_bench.sh [SIZE_MIB] [RUNS]     (defaults 1024 and 3)
#   OUT_DIR=/some/dir bench/reader_export_bench.sh       (where the outputs go; on tmpfs the
#                                                         export's up-front space reservation
#                                                         costs as much as writing the data)
#
# Builds one raw disk of SIZE_MIB (a third random data, a third text, a third
# zeros, interleaved in 8 MiB stretches), wraps it with qemu-img in each
# format, then times `velmara-cli export` and `qemu-img convert -O raw` on each
# (warm page cache, best of RUNS) and checks that both outputs are identical.
# Then the reading alone: image_read_bench (readAt in 4 MiB pieces, nothing
# written) beside `qemu-img bench` reading the same pieces.
set -euo pipefail
size_mib="${1:-1024}"
[ $((size_mib % 8)) -eq 0 ] || { echo "SIZE_MIB must be a multiple of 8" >&2; exit 2; }
runs="${2:-3}"
root=$(cd "$(dirname "$0")/.." && pwd)
cli="${VELMARA_CLI:-$root/build/velmara-cli}"
reader_bench="${VELMARA_READ_BENCH:-$root/build/bench/image_read_bench}"
[ -x "$cli" ] && [ -x "$reader_bench" ] ||
  { echo "build first: ninja -C build velmara-cli image_read_bench" >&2; exit 1; }
command -v qemu-img >/dev/null || { echo "qemu-img is needed" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/velmara-export-bench.XXXXXX")
out_dir=$(mktemp -d "${OUT_DIR:-$work}/velmara-export-out.XXXXXX")
trap 'rm -rf "$work" "$out_dir"' EXIT

python3 - "$work/source.raw" "$size_mib" <<'EOF'
import os, sys
path, size = sys.argv[1], int(sys.argv[2]) << 20
stretch = 8 << 20
text = b"".join(b"line %08d of the export benchmark disk, some words to compress\n" % i for i in range(131072))[:stretch]
with open(path, "wb") as f:
    f.truncate(size)
    for n, at in enumerate(range(0, size, stretch)):
        kind = n % 3
        if kind == 2:
            continue  # left as a hole: unallocated in every sparse format
        f.seek(at)
        f.write(os.urandom(min(stretch, size - at)) if kind == 0 else text[: size - at])
EOF

# name|qemu format|create options|file name
formats=(
  "vhdx dynamic|vhdx|subformat=dynamic|disk.vhdx"
  "vhd dynamic|vpc|subformat=dynamic|disk.vhd"
  "vhd fixed|vpc|subformat=fixed,force_size=on|disk.vhd"
  "vdi dynamic|vdi|static=off|disk.vdi"
  "vdi static|vdi|static=on|disk.vdi"
  "vmdk monolithicSparse|vmdk|subformat=monolithicSparse|disk.vmdk"
  "vmdk monolithicFlat|vmdk|subformat=monolithicFlat|disk.vmdk"
  "vmdk twoGbMaxExtentSparse|vmdk|subformat=twoGbMaxExtentSparse|disk.vmdk"
  "vmdk streamOptimized|vmdk|subformat=streamOptimized|disk.vmdk"
)

best_of() {  # best_of COMMAND... : prints the best wall time and the best CPU (user + system) time
  local wall="" cpu="" w u sy c
  for ((i = 0; i < runs; i++)); do
    rm -f "$out_dir/out.raw"
    sync  # every run starts without write-back of the previous one pending
    /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>&1
    read -r w u sy <"$work/time"
    c=$(echo "$u + $sy" | bc)
    if [ -z "$wall" ] || [ "$(echo "$w < $wall" | bc)" = 1 ]; then wall=$w; fi
    if [ -z "$cpu" ] || [ "$(echo "$c < $cpu" | bc)" = 1 ]; then cpu=$c; fi
  done
  echo "$wall $cpu"
}

read_best() {  # read_best FORMAT IMAGE : best readAt seconds and best qemu-img bench seconds
  local ours="" theirs="" t pieces
  pieces=$((size_mib / 4))
  for ((i = 0; i < runs; i++)); do
    t=$("$reader_bench" "$2" 4 | sed -n 's/.*readAt \([0-9.]*\) s.*/\1/p')
    if [ -z "$ours" ] || [ "$(echo "$t < $ours" | bc)" = 1 ]; then ours=$t; fi
    t=$(qemu-img bench -f "$1" -t writeback -d 1 -s 4M -c "$pieces" "$2" | sed -n 's/Run completed in \([0-9.]*\) seconds./\1/p')
    if [ -z "$theirs" ] || [ "$(echo "$t < $theirs" | bc)" = 1 ]; then theirs=$t; fi
  done
  echo "$ours $theirs"
}

printf "%-27s %9s %9s %9s %9s %9s %9s  %s\n" "format" "ours wall" "qemu wall" "ours cpu" "qemu cpu" "ours read" \
  "qemu read" "identical"
for entry in "${formats[@]}"; do
  IFS='|' read -r name fmt opts file <<<"$entry"
  dir="$work/${name// /_}"
  mkdir -p "$dir"
  qemu-img convert -q -f raw -O "$fmt" -o "$opts" "$work/source.raw" "$dir/$file"
  cat "$dir"/* >/dev/null  # warm the page cache
  read -r ours_wall ours_cpu < <(best_of "$cli" export "$dir/$file" "$out_dir/out.raw")
  mv "$out_dir/out.raw" "$out_dir/ours.raw"
  read -r qemu_wall qemu_cpu < <(best_of qemu-img convert -q -f "$fmt" -O raw "$dir/$file" "$out_dir/out.raw")
  same=$(cmp -s "$out_dir/ours.raw" "$out_dir/out.raw" && echo yes || echo NO)
  read -r ours_read qemu_read < <(read_best "$fmt" "$dir/$file")
  printf "%-27s %9s %9s %9s %9s %9s %9s  %s\n" "$name" "$ours_wall" "$qemu_wall" "$ours_cpu" "$qemu_cpu" "$ours_read" \
    "$qemu_read" "$same"
  rm -rf "$dir" "$out_dir/ours.raw" "$out_dir/out.raw"
done
echo "(seconds; ${size_mib} MiB disk, best of $runs, warm page cache; wall and cpu = export to a file, which"
echo " also reserves the whole size first; read = reading the whole disk in 4 MiB pieces, nothing written)"
