#!/usr/bin/env bash
# The files a journal's options name (a Scala scale, a keymap, a SoundFont):
# the journal renders from any folder, and still renders when its folder is
# moved with the journal and the files in it. Journals that name files
# relative to the folder of their render still play there.
# Usage: journal_files_test.sh path/to/orbit-music path/to/the/shipped/tunings
set -u
bin="$(realpath "$1")"
tunings="$(realpath "$2")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2
voiced=0
[ -r "$soundfont" ] && "$bin" --voices >/dev/null 2>&1 && voiced=1
# The system's default is a link the alternatives may point elsewhere
# tomorrow: a journal keeps the very file that played.
default_file="$(realpath /usr/share/sounds/sf2/default-GM.sf2 2>/dev/null || echo "$soundfont")"

# The files a case may name: a scale and its keymap, a scale whose name
# lacks the .scl ending, a SoundFont; in the folder of the recording, below
# it, and outside it.
lay_out() {
  local rec="$1"
  mkdir -p "$rec/scales" "$rec/sub" "$work/outside"
  cp "$tunings/meantone.scl" "$rec/my.scl"
  cp "$tunings/meantone.scl" "$rec/scales/my.scl"
  cp "$tunings/meantone.scl" "$rec/myscale"
  cp "$tunings/bohlen-pierce.scl" "$rec/bp.scl"
  cp "$tunings/bohlen-pierce.kbm" "$rec/bp.kbm"
  cp "$tunings/just-intonation.scl" "$work/outside/just.scl"
  ln -s "$soundfont" "$rec/gm.sf2"
}

# name | journal (in the folder of the recording) | options as given there |
# the journal's first lines (@REC@: that folder, absolute) | renders when
# that folder is moved | needs a voice
cases="$(
  cat <<EOF
beside|j.keys|--tuning my.scl|--tuning=my.scl|yes|no
below|j.keys|--tuning scales/my.scl|--tuning=scales/my.scl|yes|no
dotted|j.keys|--tuning ./scales/./my.scl|--tuning=scales/my.scl|yes|no
absolute beside|j.keys|--tuning @REC@/my.scl|--tuning=my.scl|yes|no
outside|j.keys|--tuning $work/outside/just.scl|--tuning=$work/outside/just.scl|yes|no
journal below the scale|sub/j.keys|--tuning my.scl|--tuning=@REC@/my.scl|no|no
no .scl ending|j.keys|--tuning ./myscale|--tuning=./myscale|yes|no
shipped|j.keys|--tuning meantone|--tuning=meantone|yes|no
keymap|j.keys|--tuning bp.scl --keymap bp.kbm|--tuning=bp.scl --keymap=bp.kbm|yes|no
soundfont|j.keys|--voice 13 --soundfont gm.sf2|--voice=13 --soundfont=gm.sf2|yes|yes
default soundfont|j.keys|--voice 13|--voice=13 --soundfont=@DEFAULT@|yes|yes
EOF
)"

n=0
while IFS='|' read -r name journal given kept moves voice; do
  n=$((n + 1))
  if [ "$voice" = yes ] && [ "$voiced" = 0 ]; then
    echo "skipped '$name': no voice module or $soundfont"
    continue
  fi
  rec="$work/case$n/rec"
  lay_out "$rec"
  given="${given//@REC@/$rec}"
  kept="${kept//@REC@/$rec}"
  kept="${kept//@DEFAULT@/$default_file}"
  # shellcheck disable=SC2086  # the options are words
  (cd "$rec" && "$bin" --headless --clock 12:00:00.00 --keys "F3 M +40 Space +40" $given \
    --journal "$journal" --notes live.csv --record live.wav >/dev/null 2>"$work/err") ||
    { fail "$name: the recording exited $?: $(head -c 300 "$work/err")"; continue; }
  lines="$(echo "$kept" | wc -w)"
  head_lines="$(head -n "$lines" "$rec/$journal" | tr '\n' ' ')"
  [ "$head_lines" = "$kept " ] || fail "$name: the journal opens with '$head_lines', not '$kept'"
  # Rendered from another folder, with the command the window prints.
  (cd "$work/outside" && "$bin" --headless --keys-file "$rec/$journal" --notes "$work/case$n/render.csv" \
    --record "$work/case$n/render.wav" >/dev/null 2>"$work/err") ||
    fail "$name: rendered from another folder, it exited $?: $(head -c 300 "$work/err")"
  cmp -s "$rec/live.csv" "$work/case$n/render.csv" || fail "$name: the render played other notes"
  cmp -s "$rec/live.wav" "$work/case$n/render.wav" || fail "$name: the render sounds otherwise"
  # The folder moved, with its journal and its files; rendered from elsewhere.
  mv "$rec" "$work/case$n/moved"
  (cd "$work/outside" && "$bin" --headless --keys-file "$work/case$n/moved/$journal" \
    --notes "$work/case$n/moved.csv" >/dev/null 2>"$work/err")
  status=$?
  if [ "$moves" = yes ]; then
    [ "$status" -eq 0 ] || fail "$name: moved, it exited $status: $(head -c 300 "$work/err")"
    cmp -s "$work/case$n/moved/live.csv" "$work/case$n/moved.csv" ||
      fail "$name: moved, it played other notes"
  else
    # Its file stayed where it was recorded, and was moved away: said, status 1.
    [ "$status" -eq 1 ] && grep -qF "$rec/my.scl" "$work/err" ||
      fail "$name: moved without its file, it exited $status: $(head -c 300 "$work/err")"
  fi
done <<<"$cases"

# A journal of an older version names its files as they were given: relative
# to where it was recorded and rendered. It still plays there, and where no
# such file lies beside it.
old="$work/old"
lay_out "$old"
(cd "$old" && "$bin" --headless --clock 12:00:00.00 --keys "F3 M +40" --tuning my.scl --notes live.csv \
  --journal sub/new.keys >/dev/null 2>&1) || fail "the recording of the old journal's run failed"
# What that journal was: its option as the command line gave it.
sed '1s|.*|--tuning=my.scl|' "$old/sub/new.keys" >"$old/sub/old.keys"
(cd "$old" && "$bin" --headless --keys-file sub/old.keys --notes old.csv >/dev/null 2>"$work/err") ||
  fail "an old journal in the folder it was recorded in exited $?: $(head -c 300 "$work/err")"
cmp -s "$old/live.csv" "$old/old.csv" || fail "an old journal played other notes"
# A file beside the journal comes first: a hand-made journal beside its scale.
cp "$tunings/19-edo.scl" "$old/sub/my.scl"
(cd "$old" && "$bin" --headless --keys-file sub/old.keys --notes beside.csv >/dev/null 2>&1) ||
  fail "a journal with its scale beside it exited $?"
cmp -s "$old/live.csv" "$old/beside.csv" && fail "the scale beside the journal was not the one played"
# A file that is nowhere is named where the journal looks for it.
printf -- '--tuning=none.scl\nM +3\n' >"$old/sub/none.keys"
(cd "$work/outside" && "$bin" --headless --keys-file "$old/sub/none.keys" >/dev/null 2>"$work/err")
status=$?
[ "$status" -eq 1 ] && grep -qF "cannot read the tuning \"$old/sub/none.scl\"" "$work/err" ||
  fail "a journal's missing scale: status $status, said $(head -c 300 "$work/err")"

# A journal whose SoundFont is not on this machine says so, and what to do;
# --soundfont on the command line renders it on another.
if [ "$voiced" = 1 ]; then
  printf -- '--voice=13\n--soundfont=%s\nF3 M +40\n' "$work/gone/Gone.sf2" >"$work/gone.keys"
  (cd "$work/outside" && "$bin" --headless --keys-file "$work/gone.keys" --notes "$work/gone.csv" \
    >/dev/null 2>"$work/err")
  status=$?
  [ "$status" -eq 1 ] && grep -qF "cannot read the SoundFont \"$work/gone/Gone.sf2\"" "$work/err" &&
    grep -qF "the session in $work/gone.keys was played on it: install it, or give --soundfont FILE" "$work/err" ||
    fail "a journal's missing SoundFont: status $status, said $(head -c 300 "$work/err")"
  (cd "$work/outside" && "$bin" --headless --keys-file "$work/gone.keys" --soundfont "$soundfont" \
    --notes "$work/gone.csv" >/dev/null 2>"$work/err") ||
    fail "a journal's missing SoundFont given on the command line: status $?, said $(head -c 300 "$work/err")"
fi
# A SoundFont is still refused without a voice, from the journal or the command line.
printf -- 'F3 M +40\n' >"$work/unvoiced.keys"
"$bin" --headless --keys-file "$work/unvoiced.keys" --soundfont "$soundfont" >/dev/null 2>"$work/err"
status=$?
[ "$status" -eq 2 ] && grep -qF -- "--soundfont chooses the SoundFont of --voice" "$work/err" ||
  fail "a SoundFont for a journal without a voice: status $status, said $(head -c 300 "$work/err")"

# A journal written to standard output has no folder: its files are absolute.
(cd "$old" && "$bin" --headless --clock 12:00:00.00 --keys "M +3" --tuning my.scl --journal - \
  2>/dev/null | head -n 1 >"$work/stdout.keys")
[ "$(cat "$work/stdout.keys")" = "--tuning=$old/my.scl" ] ||
  fail "a journal on standard output opens with '$(cat "$work/stdout.keys")'"

[ "$failures" -eq 0 ] && echo "all journal file cases passed"
[ "$failures" -eq 0 ]
