#!/usr/bin/env bash
# End to end: a session played in the real window with a journal, cut by
# Ctrl+C while the notes sound, then played back headless from the journal
# alone: the note logs must be the same byte for byte and the screens pixel
# for pixel. The keys go through every kind of control: maps, symmetries
# (the shifted @ and #), music off and on, tempo, scale, improvising, the next
# orbit, articulation and transposing.
#
# usage: e2e_journal.sh ORBIT-MUSIC
set -euo pipefail
binary="$(realpath "$1")"
# shellcheck source-path=SCRIPTDIR source=../../support/e2e_lib.sh
. "$(dirname "$0")/../../support/e2e_lib.sh"
require_tools Xvfb xdotool cmp

start_xvfb
start_app --scale 1 --journal j.keys --notes live.csv --screenshot live.png
wait_for_window

xdotool key --delay 120 F3 m 3 End End at Right i
sleep 1
xdotool key --delay 120 m F1 numbersign F2 m Home Up s space
sleep 1
xdotool key --delay 120 F4 5 Left Page_Down l
# Slow sixteenths, so that the stop falls inside a note.
xdotool key --delay 60 End End End End End End End End End End End End End End
sleep 1.5
app_running || fail "the program ended before it was stopped"
kill -INT "$app_pid"
status=0
wait_for_exit 30 || status=$?
[ "$status" -eq 0 ] || fail "exit status $status after Ctrl+C"

[ -s "$work/j.keys" ] || fail "no journal was written"
head -c 3 "$work/j.keys" | grep -q '^>[0-9]' || fail "the journal does not begin with the session's clock"
grep -q '@[0-9]' "$work/j.keys" || fail "the journal has no reading of the clock"
# The journal ends with the stop, then what the window told at the session's
# end: the silence still owed before a note queued last, and the end itself.
# The slow notes make a stop inside a wait for the music likely, not certain:
# Ctrl+C that comes while the program draws or shows the screen between two
# notes is taken at the next poll ("Stop"), or at the first look of the next
# wait, before the device has told the silence before that note ("Stop:1
# Silence:N"). The journal breaks its lines where they grow long, between any
# two tokens.
tr '\n' ' ' <"$work/j.keys" | grep -Eq ' Stop(:[1-9][0-9]*)?( Silence:[0-9]+)* >[0-9]+ $' ||
  fail "the journal does not end with the stop, then the session's end: $(tail -c 200 "$work/j.keys")"
for key in F3 F1 F2 F4 m Hash @ Right Left Home End Up PgDn Space i s l 3 5; do
  grep -qw -- "$key" "$work/j.keys" || fail "the journal lacks the key $key"
done
# Named from the root, so that it renders in any folder.
here="$(cd "$work" && pwd -P)"
grep -qF -- "--headless --keys-file $here/j.keys --record $here/j.wav --midi $here/j.mid --video $here/j.mp4 --screenshot $here/j.png" "$work/stderr.txt" ||
  fail "no command to render the journal was given"

(cd "$work" && "$binary" --headless --keys-file j.keys --notes replay.csv --screenshot replay.png \
  --journal replay.keys) 2>"$work/replay.txt" || fail "the replay exited $?: $(cat "$work/replay.txt")"
[ "$(wc -l <"$work/live.csv")" -gt 20 ] || fail "too few notes were played live"
cmp "$work/live.csv" "$work/replay.csv" || fail "the note logs differ"
cmp "$work/live.png" "$work/replay.png" || fail "the screens differ"
cmp "$work/j.keys" "$work/replay.keys" || fail "the replay's own journal differs"
echo "PASS: $(($(wc -l <"$work/live.csv") - 1)) notes, ended with $(tr '\n' ' ' <"$work/j.keys" | grep -Eo 'Stop[^ ]*( Silence:[0-9]+)* >[0-9]+ $')"
