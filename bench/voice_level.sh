#!/bin/bash
# Every General MIDI voice against the square tone over plain runs of the
# four maps: each run's note log is made by the program, then voice_level
# renders it on the square synthesiser and on each of the 128 instruments and
# measures both (EBU R128). Prints one line per instrument and run, then how
# many are within 0.5 and 1 LU, the farthest, the highest peak and what
# opening a voice took (median and most). Not a timed test: the opening times
# are a guide only on a shared machine.
#
#   bench/voice_level.sh BUILD_DIR [SOUNDFONT] [JOBS]
# e.g. bench/voice_level.sh build/release /usr/share/sounds/sf2/TimGM6mb.sf2 6
# RUNS overrides the runs, as "name=keys" words (default: F1-F4 as below).
set -euo pipefail

build=${1:?usage: voice_level.sh BUILD_DIR [SOUNDFONT] [JOBS]}
soundfont=${2:-/usr/share/sounds/sf2/default-GM.sf2}
jobs=${3:-4}
program="$build/src/main/orbit-music"
meter="$build/bench/voice_level"
for tool in "$program" "$meter"; do
  [[ -x $tool ]] || { echo "voice_level.sh: $tool is missing: build $build first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Plain runs: map, music on, no key for a number of polls (a note each).
runs=${RUNS:-"F1=F1 M +2000 F2=F2 M +2000 F3=F3 M +2000 F4=F4 M +2000"}
logs=()
name=
keys=
flush() {
  [[ -n $name ]] || return 0
  "$program" --headless --keys "$keys" --clock 12:00:00.00 --notes "$work/$name.csv" >/dev/null
  logs+=("$work/$name.csv")
}
for word in $runs; do
  if [[ $word == *=* ]]; then
    flush
    name=${word%%=*}
    keys=${word#*=}
  else
    keys+=" $word"
  fi
done
flush

# The 128 instruments in as many slices as jobs, each its own process.
per=$(((128 + jobs - 1) / jobs))
for ((first = 1; first <= 128; first += per)); do
  last=$((first + per - 1 > 128 ? 128 : first + per - 1))
  "$meter" --soundfont "$soundfont" --programs "$first-$last" "${logs[@]}" >"$work/slice.$first" &
done
wait

# The table's summary: how many within 0.5 and 1 LU, the farthest, the
# highest peak, and the opening times' median and most (one per instrument).
summarise() {
  awk '
    { n++; lu = $3 < 0 ? -$3 : $3
      if (lu <= 0.5) half++
      if (lu <= 1.0) one++; else missed = missed " " $1 "/" $2 ":" $3
      if (lu > worst) { worst = lu; worst_at = $1 "/" $2 ":" $3 }
      if (n == 1 || $4 > peak) { peak = $4; peak_at = $1 "/" $2 } }
    END {
      printf "%d measurements: %d within 0.5 LU, %d within 1 LU; farthest %s\n", n, half, one, worst_at
      printf "highest peak %.2f dBFS (%s)\n", peak, peak_at
      if (missed != "") print "beyond 1 LU:" missed
    }' "$1"
  awk '!seen[$1]++ { print $5 }' "$1" | sort -n |
    awk '{ open[NR] = $1 } END { printf "opening a voice: median %.0f ms, most %.0f ms (%d instruments)\n", open[int((NR + 1) / 2)], open[NR], NR }'
}

grep -h '^square' "$work"/slice.1 | sed "s|$work/||"
sort -n -k1,1 -s "$work"/slice.* | grep -v '^square\|^program' | sed "s|$work/||;s|\.csv||" |
  tee "$work/table"
summarise "$work/table"
