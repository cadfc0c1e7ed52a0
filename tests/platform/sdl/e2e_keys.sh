#!/usr/bin/env bash
# End to end through the real window: types F2, M, Home and 3 with xdotool,
# then Esc; once the closing message stands still, PrintScreen saves the
# screen, which the window must come to show exactly (at the given scale),
# in the pictures folder of user-dirs.dirs (at scale 1) or, when that folder
# is missing, in the current folder with a warning (at scale 2);
# a last key ends the run with status 0, back in text mode, and the note log
# holds the notes played at the raised tempo.
# With "stalled", the X server stops for 2 s just after Esc, as a busy
# machine may hold it: the present that waits for it takes that long, and
# the drawing's next one comes a minute later; yet once the program waits
# for its last key, the window shows the closing message at once.
#
# usage: e2e_keys.sh ORBIT-MUSIC SCALE [stalled]
set -euo pipefail
binary="$(realpath "$1")"
scale="$2"
stalled="${3:-}"
# shellcheck source-path=SCRIPTDIR source=../../support/e2e_lib.sh
. "$(dirname "$0")/../../support/e2e_lib.sh"
require_tools Xvfb xdotool import compare convert identify

mkdir -p "$work/home/.config"
# shellcheck disable=SC2016 # $HOME is for the program to expand
echo 'XDG_PICTURES_DIR="$HOME/Pictures"' >"$work/home/.config/user-dirs.dirs"
shots="$work/home/Pictures"
if [ "$scale" -eq 1 ]; then mkdir -p "$shots"; else shots="$work"; fi

# Room for the window at scale 3 (1920 x 1440): what lies off the screen
# is not kept by the server.
[ "$scale" -le 2 ] || xvfb_screen=2048x1600x24
start_xvfb
start_app --scale "$scale" --notes notes.csv --text text.txt
wait_for_window

geometry="$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')"
[ "$geometry" = "$((640 * scale))x$((480 * scale))" ] ||
  fail "window is $geometry at scale $scale"

xdotool key --delay 150 F2 m Home 3
# Let a few notes sound at the new tempo; only their presence is checked.
sleep 2
xdotool key Escape
if [ -n "$stalled" ]; then
  kill -STOP "$xvfb_pid"
  sleep 2 # how long the server is held, not a wait for anything
  kill -CONT "$xvfb_pid"
fi

# While the music plays every note rewrites the point's coordinates in the
# panel, so a window that stays the same most likely shows the closing
# message. Only likely: on a busy machine the window may stand still for
# seconds between two pictures while the last notes still sound.
capture() { import -window "$window" "$work/$1.png"; }
same() { compare -metric AE "$1" "$2" null: 2>/dev/null; }
settled() {
  capture a && sleep 0.7 && capture b && sleep 0.7 && capture c &&
    same "$work/a.png" "$work/b.png" && same "$work/b.png" "$work/c.png"
}
wait_until 60 settled || fail "the window never stood still after Esc"

# PrintScreen saves the program's own screen, which the window must come to
# show, pixel for pixel, each pixel a scale x scale block: every pixel of the
# window is compared with the saved screen zoomed so. A blurring filter would
# fail this at every colour edge, a wrong factor at the size, a block one
# pixel off its place along every edge of a colour. The window shows a
# change a picture later than the screen has it, so it is looked at until it
# shows the saved screen. A screen saved while the notes still sounded is
# soon left behind; PrintScreen is then pressed again, and once two saves in
# a row hold the same screen the program stands at its end, and its window
# must show that screen.
saved_count() { grep -c "screen saved as " "$work/stderr.txt" || true; }
saved_more() { [ "$(saved_count)" -gt "$1" ]; }
window_shows() {
  convert "$shot" -sample "$((640 * scale))x$((480 * scale))!" "$work/zoomed.png" &&
    import -window "$window" "$work/window.png" &&
    differing="$(compare -metric AE "$work/zoomed.png" "$work/window.png" null: 2>&1 || true)" &&
    [ "$differing" = "0" ]
}
shot="" first_shot="" differing="" saves=0
for ((press = 1; ; ++press)); do
  before="$(saved_count)"
  xdotool key Print
  wait_until 30 saved_more "$before" || fail "PrintScreen saved no file (press $press)"
  previous="$shot"
  shot="$(sed -n 's/^orbit-music: screen saved as //p' "$work/stderr.txt" | tail -n 1)"
  [ -f "$shot" ] || fail "the screen was said to be saved as $shot, which is not there"
  [ -n "$first_shot" ] || first_shot="$shot"
  saves=$press
  # At rest the window shows its last change within a frame of it.
  wait_until 20 window_shows && break
  if [ -n "$previous" ] && same "$previous" "$shot"; then
    fail "$differing pixels of the window differ from the saved screen, which stands still"
  fi
  [ "$press" -lt 10 ] || fail "the screen still changed at the 10th PrintScreen after Esc"
done

# The program names the folders by their real paths (the scratch folder's
# own may lie behind a symlink).
real_work="$(cd "$work" && pwd -P)"
real_shots="$(cd "$shots" && pwd -P)"
[ "$(dirname "$first_shot")" = "$real_shots" ] || fail "saved in $first_shot, not in $real_shots"
[[ "$(basename "$first_shot")" =~ ^orbit-music-[0-9]{8}-[0-9]{6}\.png$ ]] ||
  fail "named $(basename "$first_shot")"
# A second save in the same second takes the next free name.
[[ "$(basename "$shot")" =~ ^orbit-music-[0-9]{8}-[0-9]{6}(-[0-9]+)?\.png$ ]] ||
  fail "named $(basename "$shot")"
if [ "$scale" -ne 1 ]; then
  grep -qF "cannot save the screen in $real_work/home/Pictures" "$work/stderr.txt" ||
    fail "no warning about the missing pictures folder"
fi
[ "$(identify -format '%wx%h' "$shot")" = "640x480" ] || fail "the saved screen is not 640 x 480"

status=0
type_until_exit 30 x || status=$?
[ "$status" -eq 0 ] || fail "exit status $status"

# Back in text mode: the text grid is empty.
[ "$(wc -l <"$work/text.txt")" -eq 30 ] || fail "the text dump has not 30 lines"
if grep -q '[^ ]' "$work/text.txt"; then fail "text left on the screen after the end"; fi

# The notes: sixteenths at tempo 130 sound 40 units and rest 5 (120 gives 43 + 6).
head -n 1 "$work/notes.csv" | grep -q '^start_units,' || fail "no note log"
[ "$(wc -l <"$work/notes.csv")" -ge 2 ] || fail "no note was played after M"
grep -q '^[0-9]*,[0-9]*,[0-9]*,40,5$' "$work/notes.csv" || fail "no note at tempo 130"
echo "PASS: scale $scale, $(($(wc -l <"$work/notes.csv") - 1)) notes, $saves PrintScreen(s)"
