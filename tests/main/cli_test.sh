#!/usr/bin/env bash
# The program as a user runs it headless: options, errors, output files and
# determinism. Usage: cli_test.sh path/to/orbit-music
set -u
bin="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect STATUS TEXT -- command...: status and a text that stderr or stdout must hold
expect() {
  local status="$1" text="$2"
  shift 3
  "$@" >"$work/out" 2>&1
  local got=$?
  [ "$got" -eq "$status" ] || fail "$* exited $got, wanted $status: $(head -c 300 "$work/out")"
  grep -qF -- "$text" "$work/out" || fail "$* did not say '$text': $(head -c 300 "$work/out")"
}

# --help lists every option.
for option in --headless --keys --clock --screenshot --text --record --notes --scale --fullscreen --help; do
  expect 0 "$option" -- "$bin" --help
done

# Malformed input is refused before anything runs.
expect 2 '"Fnord"' -- "$bin" --headless --keys "M Fnord"
expect 2 '"+x"' -- "$bin" --headless --keys "+x"
expect 2 "--clock" -- "$bin" --headless --keys "+1" --clock 25:00:00
expect 2 "--bogus" -- "$bin" --bogus
expect 2 "--keys" -- "$bin" --headless

# An output that cannot be written names its path, status 1, and nothing is left behind.
for option in --screenshot --text --record --notes; do
  expect 1 "$work/missing/out" -- "$bin" --headless --keys "+3" "$option" "$work/missing/out"
done
ls "$work"/missing* >/dev/null 2>&1 && fail "a file was left for an unwritable path"

# A run ends when its script is used up, with every requested file written.
run() {
  local name="$1" keys="$2"
  "$bin" --headless --clock 12:34:56.78 --keys "$keys" --screenshot "$work/$name.png" \
    --text "$work/$name.txt" --notes "$work/$name.csv" --record "$work/$name.wav" \
    >"$work/$name.out" 2>&1
}
run a "+20" || fail "headless run exited $?: $(cat "$work/a.out")"
[ "$(wc -l <"$work/a.txt")" -eq 30 ] || fail "text dump does not have 30 lines"
perl -CSD -ne 'chomp; $bad = 1 if length($_) != 80; END { exit($bad ? 1 : 0) }' "$work/a.txt" ||
  fail "text dump lines are not 80 characters"
grep -q "Tempo = 120" "$work/a.txt" || fail "text dump lacks the tempo field"
[ "$(head -c 8 "$work/a.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
  fail "screenshot is not a PNG"
[ "$(od -An -tu1 -j16 -N8 "$work/a.png" | tr -s ' ' | sed 's/^ //')" = "0 0 2 128 0 0 1 224" ] ||
  fail "screenshot is not 640 x 480"
head -n 1 "$work/a.csv" | grep -qx "start_units,note,frequency_hz,sound_units,silence_units" ||
  fail "note log header"
ls "$work"/*.part-* >/dev/null 2>&1 && fail "temporary files were left behind"

# The same clock and keys give the same run, byte for byte.
keys="M +300 Right +200 5 +300 F3 +300 I +400"
run b "$keys" || fail "run b exited $?"
run c "$keys" || fail "run c exited $?"
for ext in png txt csv wav; do
  cmp -s "$work/b.$ext" "$work/c.$ext" || fail "two identical runs differ in their .$ext"
done

# Quitting: Esc, then any key ends the program with status 0.
"$bin" --headless --keys "+5 Esc +3 x" --text "$work/end.txt" >"$work/end.out" 2>&1 ||
  fail "quitting exited $?"
[ -z "$(tr -d ' \n' <"$work/end.txt")" ] || fail "the text screen is not blank after the end"

if [ "$failures" -eq 0 ]; then
  echo "cli tests passed"
  exit 0
fi
echo "$failures cli test(s) failed"
exit 1
