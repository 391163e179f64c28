#!/usr/bin/env bash
# Builds Velmara and runs the whole test suite (unit, image and GUI tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
mkdir -p build/xdg-runtime && chmod 700 build/xdg-runtime
export XDG_RUNTIME_DIR="$PWD/build/xdg-runtime"
ctest --test-dir build --output-on-failure --timeout 600 -j "$(nproc)" -LE fuzz-long
# In CI, also run every fuzz target for a short while under the sanitizers.
if [ "${CI:-}" = "true" ] || [ -n "${VELMARA_FUZZ_SECONDS:-}" ]; then
  bash fuzz/run_fuzzers.sh "${VELMARA_FUZZ_SECONDS:-15}"
fi
