#!/usr/bin/env bash
# End to end: the run ends in the middle of a note, either by the window's
# close button (a WM_DELETE_WINDOW message) or by Ctrl+C in the terminal
# (SIGINT). Either way the program exits with status 0 within a few seconds
# and writes its output files, which show the keys typed before: map 3, the
# slowest tempo, and the pattern symmetry of "@" typed with Shift.
#
# usage: e2e_close.sh ORBIT-MUSIC window SEND-CLOSE-PROGRAM
#        e2e_close.sh ORBIT-MUSIC sigint
set -euo pipefail
binary="$(realpath "$1")"
how="$2"
send_close="${3:-}"
# shellcheck source=e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"
require_tools Xvfb xdotool

start_xvfb
start_app --scale 1 --notes notes.csv --text text.txt
wait_for_window

# Tempo 40 makes every sixteenth last 0.39 s, so the end falls inside a note.
xdotool key --delay 100 F3 m End End End End End End End End at
sleep 2
app_running || fail "the program ended before it was closed"

started_ms="$(now_ms)"
case "$how" in
  window) "$send_close" "$window" || fail "could not send the close message" ;;
  sigint) kill -INT "$app_pid" ;;
  *) fail "unknown way to close: $how" ;;
esac
status=0
wait_for_exit 30 || status=$?
took_ms=$(($(now_ms) - started_ms))
[ "$status" -eq 0 ] || fail "exit status $status after closing by $how"
# Generous, so that only a run that waits out its music fails.
[ "$took_ms" -lt 5000 ] || fail "closing by $how took $took_ms ms"

# Still in graphics mode when it ended: the panel is in the text dump.
grep -q "Tempo = 40 " "$work/text.txt" || fail "the panel does not show tempo 40"
grep -q "Symmetry: *< 2 >" "$work/text.txt" || fail "the panel does not show the symmetry of @"
# Sixteenths at tempo 40: 150 units, sounding 131 and resting 18.
grep -q '^[0-9]*,[0-9]*,[0-9]*,131,18$' "$work/notes.csv" || fail "no note at tempo 40"
echo "PASS: closed by $how, exit after $took_ms ms"
