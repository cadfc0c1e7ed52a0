#!/usr/bin/env bash
# End to end: a session played in the real window on a General MIDI voice,
# recorded live and journaled, cut by Ctrl+C while the notes sound; then the
# command the program printed at the end, pasted in another folder, must
# render the same recording, MIDI file and screen byte for byte: the journal
# brings the voice and its SoundFont along, and the command names every file
# so that any folder will do, whatever the names hold.
#
# usage: e2e_journal_voice.sh ORBIT-MUSIC
set -euo pipefail
set -m # background jobs get their own process group and keep SIGINT
binary="$(realpath "$1")"
# shellcheck source-path=SCRIPTDIR source=../../support/e2e_lib.sh
. "$(dirname "$0")/../../support/e2e_lib.sh"
require_tools Xvfb xdotool cmp
[ -r /usr/share/sounds/sf2/TimGM6mb.sf2 ] || skip "no General MIDI SoundFont (timgm6mb-soundfont)"

start_xvfb
# A name with a space, quotes, a shell's $, a leading dash and letters
# beyond ASCII, in a folder of its own below the session's.
take="my takes/-it's a \"take\" \$HOME ünï 音"
mkdir -p "$work/my takes" "$work/elsewhere"
start_app --scale 1 --voice marimba --journal "$take.keys" --record live.wav --midi live.mid \
  --notes live.csv --screenshot live.png
wait_for_window
xdotool key --delay 120 F3 m Right End
sleep 1.5
xdotool key --delay 120 l Up s Home
sleep 1
app_running || fail "the program ended before it was stopped"
kill -INT "$app_pid"
status=0
wait_for_exit 30 || status=$?
[ "$status" -eq 0 ] || fail "exit status $status after Ctrl+C"

[ "$(sed -n 1p "$work/$take.keys")" = "--voice=marimba" ] ||
  fail "the journal does not open with the voice: $(head -n 3 "$work/$take.keys")"
# The SoundFont that played, by its own file: the default-GM link may point
# elsewhere where the journal is rendered.
played="$(realpath /usr/share/sounds/sf2/default-GM.sf2 2>/dev/null || realpath /usr/share/sounds/sf2/TimGM6mb.sf2)"
[ "$(sed -n 2p "$work/$take.keys")" = "--soundfont=$played" ] ||
  fail "the journal does not name the SoundFont that played ($played): $(head -n 3 "$work/$take.keys")"
render="$(sed -n '/to render it:$/{n;p}' "$work/stderr.txt")"
[ -n "$render" ] || fail "no command to render the journal was given"
(cd "$work/elsewhere" && sh -c "$render") >"$work/render.txt" 2>&1 ||
  fail "the printed command exited $? in another folder: $render"
grep -q "voice 13 Marimba" "$work/render.txt" || fail "the render did not play the marimba"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the render wrote into the folder it was run in: $(ls -A "$work/elsewhere")"
[ "$(wc -l <"$work/live.csv")" -gt 10 ] || fail "too few notes were played live"
cmp "$work/live.wav" "$work/$take.wav" || fail "the rendered recording differs from the live one"
cmp "$work/live.mid" "$work/$take.mid" || fail "the rendered MIDI file differs from the live one"
cmp "$work/live.png" "$work/$take.png" || fail "the rendered last screen differs from the live one"
[ -s "$work/$take.mp4" ] || fail "the render made no video"
echo "PASS: $(($(wc -l <"$work/live.csv") - 1)) notes on the marimba, $(stat -c %s "$work/$take.wav") bytes" \
  "rendered alike from another folder by: $render"
