#!/usr/bin/env bash
# Installs what is missing, builds orbit-music (optimised) and runs it.
# Any arguments go to the program (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --run
# Only the program, in a tree of its own without tests and benchmarks: the
# man page, icons and tests wait for scripts/test.sh.
echo "run: configuring and building orbit-music (build/app)"
cmake --preset app >/dev/null
cmake --build --preset app -j"$(nproc)"
echo "run: starting build/app/src/main/orbit-music $*"
exec build/app/src/main/orbit-music "$@"
