#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test twice: once
# in the optimised build and once under AddressSanitizer and UBSan.
#
# What only waits runs beside what computes, so that a machine with few
# cores is never idle: the clean Debian system of the package test is fetched
# from the mirror while the builds compile, and the sanitized build compiles
# at a lower priority all along, in the gaps the optimised build and its
# tests leave (many of those wait on servers, windows and the mirror). The
# two test runs take turns. The logs of what runs aside are in
# build/test-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/check_layers.sh
jobs="$(nproc)"
logs=build/test-logs

# Each step aside runs in a process group of its own (started under job
# control), which is ended as one when this script ends before it.
aside=()
end_aside() {
  local pid
  for pid in "${aside[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
}
trap end_aside EXIT

for preset in release sanitize; do
  echo "test: configuring the $preset build (build/$preset)"
  cmake --preset "$preset" >/dev/null
done
mkdir -p "$logs"

# The base system needs nothing built; the test of the full run below takes
# it (or waits for it) and gives the verdict.
echo "test: fetching the chroot test's Debian base system aside ($logs/chroot_base.log)"
set -m
ctest --preset release -R '^packaging_chroot_base$' >"$logs/chroot_base.log" 2>&1 &
aside+=("$!")

echo "test: building the sanitize build aside, at a lower priority ($logs/sanitize_build.log)"
nice -n 10 cmake --build --preset sanitize -j"$jobs" >"$logs/sanitize_build.log" 2>&1 &
sanitize_build=$!
aside+=("$sanitize_build")
set +m

echo "test: building the release build"
cmake --build --preset release -j"$jobs"
echo "test: running every test of the release build"
release_status=0
ctest --preset release || release_status=$?

echo "test: waiting for the sanitize build"
if ! wait "$sanitize_build"; then
  tail -n 100 "$logs/sanitize_build.log"
  echo "test: the sanitize build failed (all of it in $logs/sanitize_build.log)"
  exit 1
fi
echo "test: running every test of the sanitize build"
sanitize_status=0
ctest --preset sanitize || sanitize_status=$?

if [ "$release_status" -ne 0 ] || [ "$sanitize_status" -ne 0 ]; then
  echo "test: FAILED (ctest status: release $release_status, sanitize $sanitize_status)"
  exit $((release_status != 0 ? release_status : sanitize_status))
fi
echo "test: every test passed in both builds"
