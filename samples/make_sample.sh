#!/usr/bin/env bash
# Builds the bundled sample image samples/sample.vhdx.zst: an 80 MiB VHDX
# disk with an MBR (sfdisk), one NTFS volume (mkntfs, filled through an
# ntfs-3g mount) and one FAT32 volume (mkfs.fat, filled with mtools), each
# with a few folders and files and some deleted files. Run as root (FUSE).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
mnt="$work/mnt"
mkdir -p "$mnt"
cleanup() {
  if mountpoint -q "$mnt"; then fusermount -u "$mnt" || fusermount -u -z "$mnt" || true; fi
  mountpoint -q "$mnt" || rm -rf "$work"
}
trap cleanup EXIT

# Partition layout in 512-byte sectors.
ntfs_start=2048 ntfs_sectors=65536      # 32 MiB
fat_start=67584 fat_sectors=81920       # 40 MiB
disk_mib=80
export TZ=UTC

# Text of a given size whose lines name the file, so recovered copies are easy to check.
content() { # NAME BYTES
  local name=$1 bytes=$2
  yes "$name: the quick brown fox jumps over the lazy dog" | head -c "$bytes" || true  # yes ends on SIGPIPE
}

# --- NTFS ---
truncate -s $((ntfs_sectors * 512)) "$work/ntfs.img"
mkntfs -q -F -Q -s 512 -L SAMPLE_NTFS -p "$ntfs_start" -H 255 -S 63 "$work/ntfs.img"
ntfs-3g "$work/ntfs.img" "$mnt"
mkdir -p "$mnt/Documents/Reports" "$mnt/Pictures" "$mnt/Projects/velmara"
content "Documents/readme.txt" 900 > "$mnt/Documents/readme.txt"
content "Documents/Reports/2023 annual report.txt" 20000 > "$mnt/Documents/Reports/2023 annual report.txt"
content "Documents/Reports/q1.csv" 4096 > "$mnt/Documents/Reports/q1.csv"
head -c 150000 /dev/urandom > "$mnt/Pictures/holiday.jpg"
printf '\xff\xd8\xff\xe0' | dd of="$mnt/Pictures/holiday.jpg" conv=notrunc status=none
content "Projects/velmara/notes.md" 3000 > "$mnt/Projects/velmara/notes.md"
content "Projects/velmara/Ünïcødé name.txt" 700 > "$mnt/Projects/velmara/Ünïcødé name.txt"
content "hello.txt" 64 > "$mnt/hello.txt"
# Files to delete: a resident one, a non-resident one, and a whole folder.
content "Documents/deleted note.txt" 300 > "$mnt/Documents/deleted note.txt"
content "Documents/Reports/old draft.txt" 50000 > "$mnt/Documents/Reports/old draft.txt"
mkdir -p "$mnt/Trash folder"
content "Trash folder/gone.txt" 8000 > "$mnt/Trash folder/gone.txt"
touch -d "2021-06-15 10:30:00" "$mnt/Documents/readme.txt" "$mnt/hello.txt"
sync
rm "$mnt/Documents/deleted note.txt" "$mnt/Documents/Reports/old draft.txt"
rm -r "$mnt/Trash folder"
sync
fusermount -u "$mnt"

# --- FAT32 ---
truncate -s $((fat_sectors * 512)) "$work/fat.img"
mkfs.fat -F 32 -s 1 -n SAMPLE_FAT -h "$fat_start" "$work/fat.img" >/dev/null
export MTOOLS_SKIP_CHECK=1
img="$work/fat.img"
mmd -i "$img" ::/Music ::/Music/Albums ::/Backup
put() { # PATH BYTES
  content "$1" "$2" > "$work/file"
  mcopy -i "$img" -o "$work/file" "::/$1"
}
put "Music/playlist.m3u" 500
put "Music/Albums/Long Album Name - Track 01.txt" 12000
put "Backup/settings.ini" 1500
put "Backup/database backup.bin" 70000
put "FATROOT.TXT" 200
put "to be deleted.txt" 6000
put "Backup/OLDLOG.LOG" 2500
mdel -i "$img" "::/to be deleted.txt" "::/Backup/OLDLOG.LOG"

# --- Disk with the MBR ---
truncate -s "${disk_mib}M" "$work/disk.raw"
sfdisk -q "$work/disk.raw" <<TABLE
label: dos
label-id: 0x5e1ec7ed
start=$ntfs_start, size=$ntfs_sectors, type=7
start=$fat_start, size=$fat_sectors, type=c
TABLE
dd if="$work/ntfs.img" of="$work/disk.raw" bs=512 seek="$ntfs_start" conv=notrunc,sparse status=none
dd if="$work/fat.img" of="$work/disk.raw" bs=512 seek="$fat_start" conv=notrunc,sparse status=none
qemu-img convert -f raw -O vhdx -o subformat=dynamic,block_size=1M "$work/disk.raw" "$work/sample.vhdx"
zstd -q -19 -f "$work/sample.vhdx" -o "$here/sample.vhdx.zst"
ls -l "$here/sample.vhdx.zst"
