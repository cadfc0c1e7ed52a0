#!/usr/bin/env bash
# Installs what is missing, builds orbit-music (optimised) and runs it.
# Any arguments go to the program (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --run
# Only the program: the tests, benchmarks, man page and icons wait for
# scripts/test.sh or a full build of the same tree.
echo "run: configuring and building orbit-music (build/release)"
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target orbit-music
echo "run: starting build/release/src/main/orbit-music $*"
exec build/release/src/main/orbit-music "$@"
