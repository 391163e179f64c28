#!/usr/bin/env bash
# Builds Velmara and starts it on IMAGE (default: the bundled sample image).
# Without a display it says so and runs the command-line recovery instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
# The sample ships zstd-compressed (samples/make_sample.sh); unpack it beside its copy.
if [ ! -f samples/sample.vhdx ] || [ samples/sample.vhdx.zst -nt samples/sample.vhdx ]; then
  zstd -q -d -f samples/sample.vhdx.zst -o samples/sample.vhdx
fi
image="${1:-samples/sample.vhdx}"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/velmara "$image"
fi
echo "No display found: running the command-line recovery of $image instead."
out="${VELMARA_OUT:-recovered}"
build/velmara-cli info "$image"
build/velmara-cli volumes "$image" || true
build/velmara-cli volumes "$image" --json 2>/dev/null | sed -n 's/.*"name":"\([^"]*\)".*/\1/p' | while read -r volume; do
  echo "== volume $volume"
  build/velmara-cli ls "$image" --volume "$volume" || true
  build/velmara-cli save "$image" --volume "$volume" --out "$out/$volume" || true
done
echo "Recovered files are in $out/"
