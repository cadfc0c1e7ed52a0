#!/usr/bin/env bash
# By hand, not in CI: a recording past 4 GiB (about 12 h 25 min of sound)
# must come out as a valid RF64 file whose sizes are right, with status 0.
# Needs about 5 GB free beside OUT and a few minutes.
# usage: scripts/manual/long_recording.sh path/to/orbit-music OUT.wav
set -euo pipefail
bin="$1"
out="$2"
start=$SECONDS
"$bin" --headless --clock 12:00:00.00 --keys "F1 M +400000" --record "$out"
echo "status 0 after $((SECONDS - start)) s"
bytes=$(stat -c %s "$out")
echo "size: $bytes bytes"
[ "$(head -c 4 "$out")" = "RF64" ] || { echo "FAIL: not RF64"; exit 1; }
# ds64: RIFF size at 20, data size at 28, frames at 36 (64-bit little-endian).
riff=$(od -An -tu8 -j20 -N8 "$out" | tr -d ' ')
data=$(od -An -tu8 -j28 -N8 "$out" | tr -d ' ')
frames=$(od -An -tu8 -j36 -N8 "$out" | tr -d ' ')
echo "ds64: riff $riff, data $data, frames $frames"
[ "$riff" -eq $((bytes - 8)) ] && [ "$data" -eq $((bytes - 80)) ] && [ "$frames" -eq $((data / 2)) ] ||
  { echo "FAIL: the sizes do not match the file"; exit 1; }
if command -v ffprobe >/dev/null; then
  ffprobe -v error -show_entries format=duration -of default=nw=1 "$out"
fi
echo "PASS"
