#!/usr/bin/env bash
# Installs what building, running and testing Velmara needs on Debian 12.
set -euo pipefail
packages=(
  build-essential cmake ninja-build g++ ccache pkg-config
  qt6-base-dev libgl-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth fonts-dejavu-core zstd xz-utils python3 clang libclang-rt-14-dev
  qemu-utils ntfs-3g dosfstools exfatprogs mtools fdisk gdisk sleuthkit e2fsprogs xorriso bc time
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
