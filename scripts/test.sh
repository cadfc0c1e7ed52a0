#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test twice: once
# in the optimised build and once under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/check_layers.sh
jobs="$(nproc)"
for preset in release sanitize; do
  echo "test: configuring and building the $preset build (build/$preset)"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  echo "test: running every test of the $preset build"
  ctest --preset "$preset"
done
