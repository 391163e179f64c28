#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, ASan and UBSan into
# build-fuzz/ and runs each for SECONDS (default 20) from its seed corpus.
# Findings are written to build-fuzz/findings/; a crash fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMARA_FUZZ=ON \
  -DVELMARA_SANITIZE=ON -DVELMARA_GUI=OFF -DVELMARA_TESTS=OFF -DVELMARA_BENCH=OFF > /dev/null
cmake --build build-fuzz --parallel "$(nproc)"
mkdir -p build-fuzz/findings
status=0
for target in build-fuzz/fuzz/*_fuzz; do
  name=$(basename "$target" _fuzz)
  work="build-fuzz/corpus/$name"
  mkdir -p "$work"
  echo "== fuzzing $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -max_len=1048576 -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="build-fuzz/findings/$name-" "$work" "fuzz/corpus/$name" > "build-fuzz/$name.log" 2>&1; then
    echo "finding in $name: see build-fuzz/$name.log and build-fuzz/findings/"
    tail -n 30 "build-fuzz/$name.log"
    status=1
  fi
done
exit $status
