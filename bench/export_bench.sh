#!/usr/bin/env bash
# Export throughput: `velmara-cli export` beside `qemu-img convert -O raw` on
# the same VHDX images on the same machine (page cache warm, runs interleaved,
# median of RUNS runs each; wall seconds and CPU seconds user+sys).
#   empty: a 40 GiB dynamic disk with three small written ranges (mostly unallocated)
#   full:  a 1 GiB dynamic disk filled with random data (every block allocated)
#   fixed: a 1 GiB fixed disk of zeros (every block allocated, nothing to write)
# Usage: bench/export_bench.sh [BUILD_DIR]   (default build; RUNS=5; WORK=scratch folder)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cli="$build/velmara-cli"
runs=${RUNS:-5}
work=${WORK:-$(mktemp -d "${TMPDIR:-/tmp}/velmara-export-bench.XXXXXX")}
trap 'rm -rf "$work"' EXIT
cd "$work"

qemu-img create -q -f vhdx -o block_size=32M empty.vhdx 40G
qemu-io -c 'write -P 0x5a 0 64M' -c 'write -P 0x33 20G 8M' -c 'write -P 0x11 40956M 4M' empty.vhdx >/dev/null
head -c 1G /dev/urandom > full.raw
qemu-img convert -f raw -O vhdx -o subformat=dynamic full.raw full.vhdx
rm full.raw
qemu-img create -q -f vhdx -o subformat=fixed fixed.vhdx 1G

# run TOOL IMAGE: appends "wall cpu" of one run to TOOL.times
run() {
  rm -f out.raw
  if [ "$1" = velmara ]; then
    /usr/bin/time -f "%e %U %S" -o t "$cli" export "$2" out.raw >/dev/null
  else
    /usr/bin/time -f "%e %U %S" -o t qemu-img convert -f vhdx -O raw "$2" out.raw
  fi
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' t >> "$1.times"
  rm -f out.raw
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; median of $runs runs"
printf '%-6s %12s | %9s %9s %9s | %9s %9s %9s\n' image bytes velmara_s cpu_s MiB/s qemu_s cpu_s MiB/s
for name in empty full fixed; do
  size=$(qemu-img info --output=json "$name.vhdx" | sed -n 's/.*"virtual-size": *\([0-9]*\).*/\1/p')
  cat "$name.vhdx" >/dev/null  # warm the page cache for both
  rm -f velmara.times qemu.times
  for _ in $(seq "$runs"); do run velmara "$name.vhdx"; run qemu "$name.vhdx"; done
  vw=$(cut -d' ' -f1 velmara.times | median) vc=$(cut -d' ' -f2 velmara.times | median)
  qw=$(cut -d' ' -f1 qemu.times | median) qc=$(cut -d' ' -f2 qemu.times | median)
  awk -v n="$name" -v s="$size" -v vw="$vw" -v vc="$vc" -v qw="$qw" -v qc="$qc" 'BEGIN {
    printf "%-6s %12.0f | %9.2f %9.2f %9.0f | %9.2f %9.2f %9.0f\n", n, s, vw, vc, s / 1048576 / vw, qw, qc, s / 1048576 / qw }'
done
