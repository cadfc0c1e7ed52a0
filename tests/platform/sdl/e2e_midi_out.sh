#!/usr/bin/env bash
# End to end: the program in its window sends its notes live as MIDI.
#
# jack: a JACK server of our own on its dummy driver, jack_midi_dump listening
#   on it. The program opens its virtual port there, the port is connected to
#   the dump, the music is switched on with a scale and a tempo change, and
#   Ctrl+C's SIGINT ends the run while notes still sound. What arrived must be
#   the notes of the program's own note log, from its first, in order and at
#   their pitch, each note-on followed by its note-off (the last one's sent
#   when the run is cut), and last of all All Notes Off. Skipped (77) where jackd is not installed.
# late: the same server, a run with --voice marimba, and the dump connected
#   only after the first notes have gone out (a second dump, connected from
#   the start, has heard a note-on): before the first note-on that reaches
#   it, the dump must receive the voice (bank select 0, program 12).
# tuned: as jack, in 31-EDO: after the voice and the bend range (RPN 0, 2
#   semitones, resent for the dump connected after the port opened) each
#   note-on comes with the pitch bend just before it that brings its key to
#   the note log's frequency within 0.1 cent.
# fluid: FluidSynth's own JACK MIDI port ("fluidsynth-midi:midi_00") found by
#   the README's "--midi-out FLUID", in capitals: the program connects to it.
# jack_gone: the JACK server dies while the program plays on it. The program
#   says so in one line of its own (none of libjack's), plays on (its window
#   changes after the message), and SIGINT ends it with status 0.
# none: no MIDI system can be reached (an empty ALSA configuration, a JACK
#   server name nobody runs). The program says so in one line, plays on with
#   its own sound and ends with status 0 at Esc and a key.
#
# usage: e2e_midi_out.sh ORBIT-MUSIC jack|late|tuned|fluid|jack_gone|none

# The helpers are called through wait_until and the trap, which ShellCheck
# cannot follow.
# shellcheck disable=SC2317
set -euo pipefail
set -m # background jobs get their own process group and keep SIGINT
binary="$(realpath "$1")"
how="$2"
e2e_private_shm=1
# shellcheck source-path=SCRIPTDIR source=../../support/e2e_lib.sh
. "$(dirname "$0")/../../support/e2e_lib.sh"
require_tools Xvfb xdotool

# The ALSA library finds no sequencer, even where /dev/snd/seq exists: in the
# jack case the program must take JACK, in the none case nothing at all (the
# JACK server it would look for is the test's own, which does not run yet).
export ALSA_CONFIG_PATH=/dev/null

start_xvfb

if [ "$how" = none ]; then
  start_app --scale 1 --clock 12:00:00.00 --midi-out --notes notes.csv
  wait_for_window
  xdotool key --delay 150 m Right
  sleep 2
  app_running || fail "the program ended while it played without a MIDI system"
  xdotool key Escape
  status=0
  type_until_exit 60 x || status=$?
  [ "$status" -eq 0 ] || fail "exit status $status without a MIDI system"
  [ "$(wc -l <"$work/stderr.txt")" -eq 1 ] || fail "not exactly one line on standard error"
  grep -qx 'orbit-music: no live MIDI output (ALSA: .*; JACK: no JACK server is running)' \
    "$work/stderr.txt" || fail "the warning does not say there is no live MIDI output and why"
  notes="$(awk -F, 'NR > 1 && $2 != 0' "$work/notes.csv" | wc -l)"
  [ "$notes" -ge 3 ] || fail "only $notes notes were played without a MIDI system"
  echo "PASS: one warning ($(cat "$work/stderr.txt")), $notes notes played, status 0"
  exit 0
fi
case "$how" in
  jack | late | tuned | fluid | jack_gone) ;;
  *) fail "unknown case: $how" ;;
esac

start_jackd
start_midi_dump

# wait_for_midi_port: waits until the program says it opened its MIDI output,
# and sets port to the port it names.
wait_for_midi_port() {
  opened() {
    app_running || fail "the program ended before it opened its MIDI output"
    has_line "$work/stderr.txt" '^orbit-music: live MIDI on '
  }
  wait_until 60 opened || fail "the program did not say it opened a MIDI port"
  port="$(sed -n 's/^orbit-music: live MIDI on //p' "$work/stderr.txt" | head -n 1)"
}

# interrupt_and_dump FIRST-LINE FILE: ends the program with SIGINT, which must
# give status 0, waits for its All Notes Off and leaves in FILE what the dump
# got from its line FIRST-LINE on.
interrupt_and_dump() {
  local first_line=$1
  kill -INT "$app_pid"
  local status=0
  wait_for_exit 60 || status=$?
  [ "$status" -eq 0 ] || fail "exit status $status after SIGINT"
  all_notes_off_arrived() { dumped_from "$first_line" | grep -q '^b0 7b 00'; }
  wait_until 30 all_notes_off_arrived || true
  dumped_from "$first_line" >"$2"
}

# in_three_attempts ONCE: ONCE 1, 2, 3 until one passes, which ends the test;
# ONCE returns 2 for a run spoilt by an overrun of the JACK server.
in_three_attempts() {
  local attempt result
  for attempt in 1 2 3; do
    result=0
    "$1" "$attempt" || result=$?
    [ "$result" -eq 0 ] && exit 0
  done
  fail "the JACK server overran in each of three attempts; nothing could be checked"
}

if [ "$how" = jack_gone ]; then
  start_app --scale 1 --clock 12:00:00.00 --midi-out --notes notes.csv
  wait_for_midi_port
  wait_for_window
  xdotool key --delay 150 m Right
  kill -KILL "$jackd_pid"
  wait "$jackd_pid" 2>/dev/null || true
  jackd_pid=""
  told() { has_line "$work/stderr.txt" 'JACK server went away'; }
  wait_until 60 told || fail "the program did not say that the JACK server went away"
  # It plays on: every note rewrites the point's coordinates in the panel, so
  # the window goes on changing after the message.
  require_tools import compare
  import -window "$window" "$work/told.png" || fail "could not capture the window"
  drawn_on() {
    app_running || fail "the program ended when the JACK server went away"
    import -window "$window" "$work/later.png" || return 1
    local same=0
    compare -metric AE "$work/told.png" "$work/later.png" null: 2>/dev/null || same=$?
    [ "$same" -eq 1 ]
  }
  wait_until 60 drawn_on || fail "the window stood still after the JACK server went away"
  kill -INT "$app_pid"
  status=0
  wait_for_exit 60 || status=$?
  [ "$status" -eq 0 ] || fail "exit status $status after SIGINT without the JACK server"
  [ "$(wc -l <"$work/stderr.txt")" -eq 2 ] || fail "not exactly two lines on standard error"
  grep -qx 'orbit-music: the JACK server went away: live MIDI stops, the music plays on' \
    "$work/stderr.txt" || fail "the message about the JACK server is not the program's own line"
  echo "PASS: $(tail -n 1 "$work/stderr.txt"), status 0"
  exit 0
fi

if [ "$how" = fluid ]; then
  command -v fluidsynth >/dev/null 2>&1 || skip "fluidsynth is not installed"
  soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2
  [ -r "$soundfont" ] || skip "$soundfont is not installed (timgm6mb-soundfont)"
  # FluidSynth stays up while its shell has commands to read: it reads them
  # from a FIFO that this test holds open to its end. (As a shell server it
  # would take a TCP port, the same for every run, which another run may hold.)
  mkfifo "$work/fluid.commands"
  fluidsynth -a jack -m jack -q -o midi.autoconnect=0 "$soundfont" \
    <"$work/fluid.commands" >"$work/fluid.log" 2>&1 &
  helper_pids+=($!)
  exec 4>"$work/fluid.commands"
  wait_until 60 has_port fluidsynth-midi:midi_00 || fail "FluidSynth did not register its MIDI port"
  start_app --scale 1 --clock 12:00:00.00 --midi-out FLUID
  wait_for_midi_port
  grep -qx 'orbit-music: live MIDI on fluidsynth-midi:midi_00' "$work/stderr.txt" ||
    fail "--midi-out FLUID did not take FluidSynth's port"
  connected() { jack_lsp -c fluidsynth-midi:midi_00 2>/dev/null | grep -q '^ '; }
  wait_until 30 connected || fail "nothing is connected to FluidSynth's port: $(jack_lsp -c 2>&1)"
  wait_for_window
  xdotool key --delay 150 m
  sleep 1
  kill -INT "$app_pid"
  status=0
  wait_for_exit 60 || status=$?
  [ "$status" -eq 0 ] || fail "exit status $status after SIGINT"
  echo "PASS: --midi-out FLUID connected to fluidsynth-midi:midi_00 ($(jack_lsp -c fluidsynth-midi:midi_00 | tr -d '\n'))"
  exit 0
fi

# late_once N: 0 when the voice came before the first note-on the dump saw,
# 2 when it did not but the server overran meanwhile, fails otherwise.
late_once() {
  local attempt=$1
  local first_line=$(($(wc -l <"$work/dump.txt") + 1))
  local xruns_before
  xruns_before="$(xruns)"
  rm -f "$work/notes.csv"
  local witness_first=$(($(wc -l <"$work/witness.txt") + 1))
  start_app --scale 1 --clock 12:00:00.00 --voice marimba --midi-out --notes notes.csv
  wait_for_midi_port
  wait_until 30 has_port "$port" || fail "$port is not among JACK's ports: $(jack_lsp 2>&1)"
  jack_connect "$port" orbit-witness:input || fail "jack_connect $port orbit-witness:input failed"
  wait_for_window
  xdotool key --delay 150 m
  # The first notes go out before the synthesiser comes: the witness,
  # connected from the start, has heard one.
  note_went_out() {
    app_running || fail "the program ended before the dump was connected"
    dumped_from "$witness_first" "$work/witness.txt" | grep -q '^90 '
  }
  wait_until 60 note_went_out || fail "no note-on went out in a minute of music"
  jack_connect "$port" orbit-dump:input || fail "jack_connect $port failed"
  # Enough note-ons for the verdict; one lost to an overrun leaves it to say so.
  notes_arrived() { [ "$(dumped_from "$first_line" | grep -c '^90 ')" -ge 4 ]; }
  wait_until 60 notes_arrived || true
  interrupt_and_dump "$first_line" "$work/late$attempt.txt"
  local verdict
  verdict="$(awk '
    /^90 / && !voice { print "a note-on (" $0 ") came before the voice"; bad = 1; exit }
    $0 == "c0 0c" && seen_msb && seen_lsb { voice = 1 }
    $0 == "b0 00 00" { seen_msb = 1 }
    $0 == "b0 20 00" { seen_lsb = 1 }
    /^90 / { ++ons }
    END {
      if (bad) exit
      if (!voice) { print "the voice never came"; exit }
      if (ons < 3) { print "only " ons " note-ons came after the voice"; exit }
      print "ok " ons
    }' "$work/late$attempt.txt")"
  case "$verdict" in
    ok*) ;;
    *)
      if [ "$(xruns)" != "$xruns_before" ]; then
        echo "attempt $attempt: the JACK server overran while it played (a busy machine): $verdict"
        return 2
      fi
      fail "$verdict; arrived: $(tr '\n' '|' <"$work/late$attempt.txt")"
      ;;
  esac
  echo "PASS: connected after the first notes, the dump got bank select and program 12" \
    "before its first note-on, then ${verdict#ok } notes"
  return 0
}

if [ "$how" = late ]; then
  jack_midi_dump -a orbit-witness >"$work/witness.txt" 2>"$work/witness.log" &
  helper_pids+=($!)
  wait_until 30 has_port orbit-witness:input || fail "the witness's jack_midi_dump did not register its port"
  in_three_attempts late_once
fi

# tuned_once N: a run in 31-EDO; 0 when every note arrived bent to its logged
# frequency, 2 when not but the JACK server overran meanwhile, fails otherwise.
tuned_once() {
  local attempt=$1
  local first_line=$(($(wc -l <"$work/dump.txt") + 1))
  local xruns_before
  xruns_before="$(xruns)"
  rm -f "$work/notes.csv"
  window_name='^orbit-music '
  start_app --scale 1 --clock 12:00:00.00 --tuning 31-edo --midi-out --notes notes.csv
  wait_for_midi_port
  wait_until 30 has_port "$port" || fail "$port is not among JACK's ports: $(jack_lsp 2>&1)"
  jack_connect "$port" orbit-dump:input || fail "jack_connect $port failed"
  wait_for_window
  xdotool key --delay 150 m
  sleep 3
  app_running || fail "the program ended before it was interrupted"
  interrupt_and_dump "$first_line" "$work/tuned$attempt.txt"
  local verdict
  verdict="$(/usr/bin/python3 - "$work/tuned$attempt.txt" "$work/notes.csv" <<'PY'
import csv, math, sys
messages = [line.split() for line in open(sys.argv[1]) if line.strip()]
with open(sys.argv[2], newline="") as f:
    logged = [float(n["frequency_hz"]) for n in csv.DictReader(f)
              if float(n["frequency_hz"]) > 0 and int(n["sound_units"]) > 0]
rpn = [["b0", "65", "00"], ["b0", "64", "00"], ["b0", "06", "02"], ["b0", "26", "00"],
       ["b0", "65", "7f"], ["b0", "64", "7f"]]
first_on = next((i for i, m in enumerate(messages) if m[0] == "90"), None)
if first_on is None:
    sys.exit(print("no note-on arrived"))
head = messages[:first_on]
if not any(head[i:i + 6] == rpn for i in range(len(head))):
    sys.exit(print("the bend range did not come before the first note-on: %s" % head))
heard = []
for i in range(first_on, len(messages)):
    m = messages[i]
    if m[0] != "90":
        continue
    before = messages[i - 1]
    if before[0] != "e0":
        sys.exit(print("note-on %s came without a pitch bend just before it" % " ".join(m)))
    bend = int(before[1], 16) | int(before[2], 16) << 7
    heard.append(440 * 2 ** ((int(m[1], 16) - 69 + (bend - 8192) / 8192 * 2) / 12))
if messages[-1] != ["b0", "7b", "00"]:
    sys.exit(print("All Notes Off did not come last"))
if len(heard) < 5 or len(logged) - len(heard) > 1 or len(heard) > len(logged):
    sys.exit(print("%d notes arrived, %d were logged" % (len(heard), len(logged))))
worst = 0
for k, (got, want) in enumerate(zip(heard, logged)):
    off = abs(1200 * math.log2(got / want))
    worst = max(worst, off)
    if off > 0.1:
        sys.exit(print("note %d arrived at %.4f Hz, the log says %.4f" % (k + 1, got, want)))
print("ok %d %.4f" % (len(heard), worst))
PY
)"
  case "$verdict" in
    ok*) ;;
    *)
      if [ "$(xruns)" != "$xruns_before" ]; then
        echo "attempt $attempt: the JACK server overran while it played (a busy machine): $verdict"
        return 2
      fi
      fail "$verdict; arrived: $(tr '\n' '|' <"$work/tuned$attempt.txt")"
      ;;
  esac
  read -r _ got worst <<<"$verdict"
  echo "PASS: the bend range, then $got notes in 31-EDO, each bent within $worst cent of its logged pitch"
  return 0
}

if [ "$how" = tuned ]; then
  in_three_attempts tuned_once
fi

# play_once N: one run of the program; 0 when what arrived matches its note
# log, 2 when it did not but the JACK server overran meanwhile (on a busy
# machine the dummy driver's cycles come late and JACK loses MIDI of its own
# accord), fails otherwise.
play_once() {
  local attempt=$1
  local first_line=$(($(wc -l <"$work/dump.txt") + 1))
  local xruns_before
  xruns_before="$(xruns)"
  rm -f "$work/notes.csv"

  start_app --scale 1 --clock 12:00:00.00 --midi-out --notes notes.csv
  wait_for_midi_port
  wait_until 30 has_port "$port" || fail "$port is not among JACK's ports: $(jack_lsp 2>&1)"
  jack_connect "$port" orbit-dump:input || fail "jack_connect $port failed"
  wait_for_window

  # Music on, the next scale, one step slower.
  xdotool key --delay 150 m Right End
  sleep 3
  app_running || fail "the program ended before it was interrupted"
  interrupt_and_dump "$first_line" "$work/got$attempt.txt"
  [ -s "$work/notes.csv" ] || fail "no note log was written"
  # The notes that sound, as MIDI keys: rests and notes with no sound send nothing.
  awk -F, 'NR > 1 && $2 != 0 && $4 > 0 { printf "%02x\n", $2 + 35 }' "$work/notes.csv" \
    >"$work/logged$attempt.txt"

  local verdict
  verdict="$(awk -v logged="$work/logged$attempt.txt" '
    BEGIN {
      n = 0
      while ((getline key < logged) > 0) want[++n] = key
    }
    { msg[++m] = $0 }
    END {
      i = 1
      # The program change goes out when the port opens, before it is connected;
      # should it arrive all the same, it must be the square lead.
      if (m >= 1 && msg[1] ~ /^c0 /) {
        if (msg[1] != "c0 50") { print "the program change is " msg[1]; exit }
        i = 2
      }
      if (m < i || msg[m] != "b0 7b 00") { print "All Notes Off did not come last"; exit }
      got = 0
      for (; i < m; i += 2) {
        split(msg[i], on, " ")
        if (on[1] != "90" || on[3] != "64") { print "message " i " is " msg[i] ", not a note-on"; exit }
        if (i + 1 >= m || msg[i + 1] != "80 " on[2] " 00") {
          print "the note-on " msg[i] " is followed by " msg[i + 1] ", not its note-off"; exit
        }
        keys[++got] = on[2]
      }
      if (got < 5) { print "only " got " notes arrived"; exit }
      # The port was connected before the music was switched on, so the keys
      # that arrived are the logged ones from the first on, in order. The log
      # may hold one more: a note taken for the sound device whose sound had
      # not begun when the program ended.
      for (k = 1; k <= got && k <= n && keys[k] == want[k]; ++k) {}
      if (k <= got) { print "note " k " arrived as key " keys[k] ", the log has " want[k]; exit }
      missing = n - got
      if (missing > 1) { print "the last " missing " logged notes did not arrive"; exit }
      print "ok " got " " n " " missing
    }' "$work/got$attempt.txt")"
  case "$verdict" in
    ok*) ;;
    *)
      if [ "$(xruns)" != "$xruns_before" ]; then
        echo "attempt $attempt: the JACK server overran while it played (a busy machine): $verdict"
        return 2
      fi
      echo "--- arrived" >&2
      cat "$work/got$attempt.txt" >&2
      echo "--- logged keys" >&2
      tr '\n' ' ' <"$work/logged$attempt.txt" >&2
      echo >&2
      fail "$verdict"
      ;;
  esac
  read -r _ got logged missing <<<"$verdict"
  echo "PASS: $got of $logged logged notes arrived in order ($missing not yet sounding at" \
    "the end), each with its note-off, then All Notes Off"
  return 0
}

in_three_attempts play_once
