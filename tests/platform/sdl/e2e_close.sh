#!/usr/bin/env bash
# End to end: the run ends in the middle of a note, by the window's close
# button (a WM_DELETE_WINDOW message), by a signal (Ctrl+C's SIGINT, SIGTERM,
# SIGHUP, SIGQUIT), or by a lost display: the window destroyed by another
# client, the connection cut (as xkill does), the X server gone. Every way the
# program exits with status 0 within a few seconds, leaves no temporary file
# and writes its output files complete, which show the keys typed before:
# map 3, the slowest tempo, and the pattern symmetry of "@" typed with Shift.
#
# usage: e2e_close.sh ORBIT-MUSIC HOW [SEND-CLOSE-PROGRAM]
#   HOW: window | destroy | killclient (these need SEND-CLOSE-PROGRAM),
#        sigint | sigterm | sighup | sigquit | xserver
set -euo pipefail
binary="$(realpath "$1")"
how="$2"
send_close="${3:-}"
# shellcheck source-path=SCRIPTDIR source=../../support/e2e_lib.sh
. "$(dirname "$0")/../../support/e2e_lib.sh"
require_tools Xvfb xdotool import convert compare

# The keys typed below, played headless: the panel's fields they set (from
# "offset" to "Style", 16 columns by 6 rows at the right) as the window must
# come to show them once it has taken every key.
panel_crop=128x96+512+304
(cd "$work" && "$binary" --headless --clock 12:00:00.00 \
  --keys "F3 m End End End End End End End End @" --screenshot want.png) 2>"$work/want.log" ||
  fail "the headless run of the keys exited $?"
convert "$work/want.png" -crop "$panel_crop" +repage "$work/want-panel.png"

start_xvfb
start_app --scale 1 --notes notes.csv --text text.txt --record sound.wav --screenshot screen.png
wait_for_window

# Tempo 40 makes every sixteenth last 0.39 s, so the end falls inside a note.
xdotool key --delay 100 F3 m End End End End End End End End at
panel_set() {
  app_running || fail "the program ended before it was closed"
  import -window "$window" "$work/window.png" &&
    convert "$work/window.png" -crop "$panel_crop" +repage "$work/panel.png" &&
    [ "$(compare -metric AE "$work/want-panel.png" "$work/panel.png" null: 2>&1)" = 0 ]
}
wait_until 60 panel_set || fail "the window never showed the panel of the keys typed"

started_ms="$(now_ms)"
case "$how" in
  window) "$send_close" "$window" close || fail "could not send the close message" ;;
  destroy) "$send_close" "$window" destroy || fail "could not destroy the window" ;;
  killclient) "$send_close" "$window" kill || fail "could not cut the connection" ;;
  sigint) kill -INT "$app_pid" ;;
  sigterm) kill -TERM "$app_pid" ;;
  sighup) kill -HUP "$app_pid" ;;
  sigquit) kill -QUIT "$app_pid" ;;
  xserver)
    kill "$xvfb_pid"
    xvfb_pid=""
    ;;
  *) fail "unknown way to close: $how" ;;
esac
status=0
wait_for_exit 30 || status=$?
took_ms=$(($(now_ms) - started_ms))
[ "$status" -eq 0 ] || fail "exit status $status after closing by $how"
# Generous, so that only a run that waits out its music fails.
[ "$took_ms" -lt 5000 ] || fail "closing by $how took $took_ms ms"

ls "$work"/.orbit-music-* >/dev/null 2>&1 && fail "a temporary file was left after closing by $how"
for file in notes.csv text.txt sound.wav screen.png; do
  [ -s "$work/$file" ] || fail "$file was not written after closing by $how"
done
# The recording is complete: its header tells the size it has.
wav_bytes=$(stat -c %s "$work/sound.wav")
data_bytes=$(od -An -tu4 -j40 -N4 "$work/sound.wav" | tr -d ' ')
[ "$data_bytes" -eq $((wav_bytes - 44)) ] || fail "the WAV header says $data_bytes bytes of $((wav_bytes - 44))"

# Still in graphics mode when it ended: the panel is in the text dump.
grep -q "Tempo = 40 " "$work/text.txt" || fail "the panel does not show tempo 40"
grep -q "Symmetry: *< 2 >" "$work/text.txt" || fail "the panel does not show the symmetry of @"
# Sixteenths at tempo 40: 150 units, sounding 131 and resting 18.
grep -q '^[0-9]*,[0-9]*,[0-9]*,131,18$' "$work/notes.csv" || fail "no note at tempo 40"
echo "PASS: closed by $how, exit after $took_ms ms"
