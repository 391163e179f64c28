#!/usr/bin/env bash
# Carving throughput on a 2 GiB volume of random data with the fixture's real
# files planted in it, beside a plain sequential read, foremost and PhotoRec
# (when installed: Debian packages foremost, testdisk).
# Usage: bench/carve_bench.sh [BUILD_DIR] [SIZE_MIB]
set -euo pipefail
build="${1:-build}"
size_mib="${2:-2048}"
here="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
volume="$work/volume.img"
head -c "${size_mib}M" /dev/urandom > "$volume"
# Plant the fixture volume's files every 256 MiB.
zstd -q -dc "$here/tests/fixtures/carve_volume.img.zst" > "$work/files.img"
for ((at = 0; at < size_mib; at += 256)); do
  dd if="$work/files.img" of="$volume" bs=1M seek="$at" conv=notrunc status=none
done
cat "$volume" > /dev/null  # same page-cache state for every run

measure() {  # name, command...
  local name="$1"; shift
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1 || true
  end=$(date +%s.%N)
  awk -v n="$name" -v s="$start" -v e="$end" -v m="$size_mib" \
    'BEGIN { t = e - s; printf "%-22s %7.2f s  %8.1f MiB/s\n", n, t, m / t }'
}

echo "carving ${size_mib} MiB"
measure "sequential read (cat)" cat "$volume"
measure "velmara-cli carve" "$here/$build/velmara-cli" carve "$volume" --start-sector 0 --type RAW
if command -v foremost > /dev/null; then
  measure "foremost" foremost -q -t jpg,png,gif,bmp,pdf,zip,rar,wav,avi,mp4,mov -i "$volume" -o "$work/foremost"
fi
if command -v photorec > /dev/null; then
  measure "photorec" photorec /d "$work/photorec" /cmd "$volume" partition_none,options,paranoid_no,fileopt,everything,disable,jpg,enable,png,enable,gif,enable,bmp,enable,pdf,enable,zip,enable,rar,enable,riff,enable,mov,enable,sqlite,enable,search
fi
