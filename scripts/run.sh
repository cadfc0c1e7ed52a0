#!/usr/bin/env bash
# Installs what is missing, builds orbit-music (optimised) and runs it.
# Any arguments go to the program (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
echo "run: configuring and building (build/release)"
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
echo "run: starting build/release/src/main/orbit-music $*"
exec build/release/src/main/orbit-music "$@"
