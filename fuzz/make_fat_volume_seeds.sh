#!/usr/bin/env bash
# Seeds for fat_volume_fuzz: small FAT16, FAT32 and exFAT volumes with long
# names, folders and deleted entries (mkfs.fat/mtools, mkfs.exfat and the
# fixture writer).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus/fat_volume
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 TZ=UTC
mkdir -p "$out"
rm -f "$out"/*
printf 'hello world\n' > "$work/a.txt"
head -c 5000 /dev/zero | tr '\0' 'x' > "$work/b.bin"
# mkfs.fat wants 4085 (FAT16) or 65525 (FAT32) clusters: the volumes are cut
# to their first MiB (tables, root folder and the first files).
for fat in 16 32; do
  img=$work/fat$fat.img
  truncate -s $((fat == 16 ? 4 : 34))M "$img"
  mkfs.fat -F $fat -s 1 "$img" >/dev/null
  mmd -i "$img" "::/Folder with long name"
  mcopy -i "$img" "$work/a.txt" "::/Folder with long name/readme.txt"
  mcopy -i "$img" "$work/b.bin" "::/a file with a long name.bin"
  mcopy -i "$img" "$work/a.txt" "::/gone.txt"
  mdel -i "$img" "::/gone.txt"
  head -c 1M "$img" > "$out/fat$fat.img"
done
img=$work/exfat.img
truncate -s 512K "$img"
mkfs.exfat -c 4K -b 4K "$img" >/dev/null
PYTHONPATH="$here/../tests/fixtures" python3 - "$img" <<'PY'
import sys
from exfat_writer import Volume, content, save
v = Volume(sys.argv[1])
d = v.root.folder("Folder")
d.file("inside.txt", content(100, "inside"))
v.root.file("fragmented.bin", content(9000, "frag"), contiguous=False)
v.root.file("deleted.txt", content(300, "deleted"), deleted=True)
save(v)
PY
cp "$img" "$out/exfat.img"
ls -la "$out"
