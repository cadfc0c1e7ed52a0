#!/usr/bin/env bash
# The program when the world around it misbehaves: readers that go away or
# stop reading, signals at awkward moments, damaged modules, runs killed
# outright. Whatever happens, every output that can be written is written,
# the one that cannot is named with the reason, and no temporary file stays.
# Usage: mishaps_test.sh path/to/orbit-music path/to/module-folder [PART]
# PART (gone, stalled, startup, damaged, killed or huge) runs that part alone, so
# that the parts can run side by side; without it, all of them.
set -u
bin="$1" modules="$2" part="${3:-all}"
case "$part" in
  all | gone | stalled | startup | damaged | killed | huge) ;;
  *)
    echo "mishaps_test.sh: no part \"$part\" (gone, stalled, startup, damaged, killed, huge)" >&2
    exit 2
    ;;
esac
# wanted PART: whether this run takes that part.
wanted() { [ "$part" = all ] || [ "$part" = "$1" ]; }
work="$(mktemp -d)"
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# temporaries FOLDER: the temporary files left in it, one a line.
temporaries() { find "$1" -maxdepth 1 -name '.orbit-music-*' -printf '%f\n'; }

# wav_complete FILE: the WAV header tells the size of its data.
wav_complete() {
  local bytes
  bytes=$(stat -c %s "$1" 2>/dev/null) || return 1
  [ "$(od -An -tu4 -j40 -N4 "$1" | tr -d ' ')" -eq $((bytes - 44)) ]
}

# wait_for SECONDS COMMAND...: true as soon as COMMAND succeeds; a hang is
# the fault these limits catch, slowness is not.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

if wanted gone; then
  # A reader that goes away: that output fails with a message, the others are
  # written complete, status 1, nothing left behind. Two blocks of the note log
  # at least, so that one write finds the reader gone.
  for reader in "head -c 100" "true"; do
    rm -rf "$work/gone" && mkdir "$work/gone"
    (
      cd "$work/gone" || exit
      "$bin" --headless --clock 12:00:00.00 --keys "F3 M +6000" --notes - --record r.wav \
        --text t.txt 2>err.txt | $reader >/dev/null
      echo "${PIPESTATUS[0]}" >status.txt
    )
    status="$(cat "$work/gone/status.txt")"
    [ "$status" = 1 ] || fail "--notes - | $reader: status $status, wanted 1"
    grep -q 'cannot write "-": the program reading it closed it' "$work/gone/err.txt" ||
      fail "--notes - | $reader said: $(cat "$work/gone/err.txt")"
    wav_complete "$work/gone/r.wav" || fail "--notes - | $reader: the recording beside it is not complete"
    [ -s "$work/gone/t.txt" ] || fail "--notes - | $reader: the text dump beside it is missing"
    [ -z "$(temporaries "$work/gone")" ] || fail "--notes - | $reader left $(temporaries "$work/gone")"
  done

fi

if wanted stalled; then
  # A reader that opens its FIFO and never reads: a stop signal still ends the
  # run. The stalled output is named as not written and why, every other output
  # is written complete, status 1. The note log stalls inside the run, the MIDI
  # file at its end with the journal still to be written after it.
  # fifo_filling FIFO: the FIFO holds half of what it can take (64 KiB): the
  # output is on its way and soon waits for its reader. (A signal that comes
  # before it waits must end the run in the same way.)
  fifo_filling() {
    /usr/bin/python3 - "$1" <<'PY'
import fcntl, os, struct, sys, termios
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)
waiting = struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]
sys.exit(0 if waiting >= 32768 else 1)
PY
  }
  while IFS='|' read -r signal stalled keys; do
    rm -rf "$work/stall" && mkdir "$work/stall"
    mkfifo "$work/stall/$stalled"
    declare -A option=([notes.csv]=--notes [song.mid]=--midi)
    others=(--record r.wav --text t.txt --screenshot s.png --journal j.keys)
    [ "$stalled" = notes.csv ] && others+=(--midi song.mid) || others+=(--notes notes.csv)
    set -m
    # The reader holds the FIFO open for reading and writing and reads nothing.
    sleep 1000 <>"$work/stall/$stalled" &
    reader=$!
    started+=("$reader")
    (cd "$work/stall" && exec "$bin" --headless --clock 12:00:00.00 --keys "$keys" \
      "${option[$stalled]}" "$stalled" "${others[@]}" 2>err.txt) &
    pid=$!
    started+=("$pid")
    set +m
    wait_for 120 fifo_filling "$work/stall/$stalled" || fail "SIG$signal: nothing came into the $stalled FIFO"
    kill -"$signal" "$pid"
    ended() { ! kill -0 "$pid" 2>/dev/null; }
    if wait_for 60 ended; then
      status=0
      wait "$pid" || status=$?
      [ "$status" -eq 1 ] || fail "SIG$signal, $stalled stalled: status $status, wanted 1"
    else
      fail "SIG$signal did not end a run stalled on $stalled"
      kill -KILL "$pid"
    fi
    kill "$reader"
    wait "$reader" 2>/dev/null
    grep -q "cannot write \"$stalled\": the program reading it stopped reading" "$work/stall/err.txt" ||
      fail "SIG$signal, $stalled stalled said: $(head -c 300 "$work/stall/err.txt")"
    [ "$(grep -c . "$work/stall/err.txt")" -eq 1 ] ||
      fail "SIG$signal, $stalled stalled said more than one line: $(cat "$work/stall/err.txt")"
    wav_complete "$work/stall/r.wav" || fail "SIG$signal, $stalled stalled: the recording is not complete"
    for file in t.txt s.png j.keys notes.csv song.mid; do
      [ "$file" = "$stalled" ] || [ -s "$work/stall/$file" ] ||
        fail "SIG$signal, $stalled stalled: $file was not written"
    done
    [ -z "$(temporaries "$work/stall")" ] || fail "SIG$signal, $stalled stalled left $(temporaries "$work/stall")"
  done <<EOF_STALLED
INT|notes.csv|F3 M +4000000000
TERM|notes.csv|F3 M +4000000000
HUP|song.mid|F3 M +20000
QUIT|song.mid|F3 M +20000
EOF_STALLED
fi

if wanted startup; then
  # A stop signal at start-up: while the program loads its SoundFont and
  # makes its files, and (held back by the mask it was started with) before it
  # could note one at all. The run stops at once: status 0, every output
  # written, no temporary file.
  # started_with_stop_pending COMMAND...: runs it with SIGINT already pending.
  started_with_stop_pending() {
    /usr/bin/python3 -c '
import os, signal, sys
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
os.kill(os.getpid(), signal.SIGINT)
os.execv(sys.argv[1], sys.argv[1:])' "$@"
  }
  startup=(--headless --clock 12:00:00.00 --keys "M +4000000000" --record r.wav --text t.txt
    --video v.mp4 --midi m.mid --journal j.keys)
  [ -r /usr/share/sounds/sf2/TimGM6mb.sf2 ] && startup+=(--voice marimba)
  for delay in pending 0.05 0.1 0.2 0.3 0.5; do
    rm -rf "$work/startup" && mkdir "$work/startup"
    set -m
    if [ "$delay" = pending ]; then
      (cd "$work/startup" && exec bash -c "$(declare -f started_with_stop_pending); started_with_stop_pending \"\$@\"" \
        _ "$bin" "${startup[@]}" >/dev/null 2>&1) &
    else
      (cd "$work/startup" && exec "$bin" "${startup[@]}" >/dev/null 2>&1) &
    fi
    pid=$!
    started+=("$pid")
    set +m
    [ "$delay" = pending ] || { sleep "$delay"; kill -INT "$pid"; }
    ended() { ! kill -0 "$pid" 2>/dev/null; }
    if ! wait_for 120 ended; then
      fail "SIGINT at start-up ($delay) did not end the run"
      kill -KILL "$pid"
    fi
    status=0
    wait "$pid" 2>/dev/null || status=$?
    [ -z "$(temporaries "$work/startup")" ] || fail "SIGINT at start-up ($delay) left $(temporaries "$work/startup")"
    # Before the program could note a signal at all (its first milliseconds),
    # SIGINT ends it as any program, with nothing made yet.
    if [ "$status" -eq 130 ] && [ "$delay" != pending ] && [ -z "$(ls -A "$work/startup")" ]; then continue; fi
    [ "$status" -eq 0 ] || fail "SIGINT at start-up ($delay): status $status"
    for file in r.wav t.txt v.mp4 m.mid j.keys; do
      [ -s "$work/startup/$file" ] || fail "SIGINT at start-up ($delay): $file was not written"
    done
    wav_complete "$work/startup/r.wav" || fail "SIGINT at start-up ($delay): the recording is not complete"
  done
fi

if wanted damaged; then
  # A damaged module: the loader's message and status 1, never a crash, nothing
  # left behind. The program and its modules are copied as they are installed
  # relative to each other, then one module is cut inside its loaded part.
  relative="$(realpath -m --relative-to="$(dirname "$bin")" "$modules")"
  mkdir -p "$work/app/bin"
  cp "$bin" "$work/app/bin/"
  app="$work/app/bin/$(basename "$bin")"
  mkdir -p "$(realpath -m "$work/app/bin/$relative")"
  app_modules="$(realpath -m "$work/app/bin/$relative")"
  cp "$modules"/*.so "$app_modules/"
  while IFS='|' read -r module args; do
    cp "$modules/$module" "$app_modules/$module"
    head -c 50000 "$modules/$module" >"$app_modules/$module"
    rm -rf "$work/cut" && mkdir "$work/cut"
    # shellcheck disable=SC2086
    (cd "$work/cut" && "$app" $args >out.txt 2>&1)
    status=$?
    [ "$status" -eq 1 ] || fail "$module cut short: status $status, wanted 1"
    grep -q "cannot load the .* module \"$app_modules/$module\": the file is cut short" "$work/cut/out.txt" ||
      fail "$module cut short said: $(head -c 300 "$work/cut/out.txt")"
    [ -z "$(ls -A "$work/cut" | grep -v '^out.txt$')" ] || fail "$module cut short left: $(ls -A "$work/cut")"
    cp "$modules/$module" "$app_modules/$module"
  done <<EOF_MODULES
orbit-music-video.so|--headless --keys +3 --video v.mp4 --text t.txt
orbit-music-voice.so|--headless --keys +3 --voice marimba --record r.wav
orbit-music-voice.so|--voices
EOF_MODULES

  # A damaged SoundFont: one message of the program's own, naming the file and
  # why, and not a line from FluidSynth or the libraries under it.
  soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2
  if [ -r "$soundfont" ]; then
    head -c 30000 "$soundfont" >"$work/cut.sf2"
    # A RIFF chunk of the size it claims, holding nothing a SoundFont has.
    printf 'RIFF\x94\x01\x00\x00sfbkLIST\x90\x01\x00\x00' >"$work/junk.sf2"
    head -c 400 /dev/zero >>"$work/junk.sf2"
    while IFS='|' read -r font says args; do
      # shellcheck disable=SC2086
      (cd "$work" && "$bin" $args --soundfont "$font" >out.txt 2>err.txt)
      status=$?
      [ "$status" -eq 1 ] || fail "$font ($args): status $status, wanted 1"
      [ "$(grep -c . "$work/err.txt")" -eq 1 ] && grep -q "^orbit-music: cannot load soundfont \"$font\": $says" "$work/err.txt" ||
        fail "$font ($args) said: $(cat "$work/err.txt")"
    done <<EOF_FONTS
cut.sf2|the file is cut short|--headless --keys +3 --voice marimba --record r.wav
cut.sf2|the file is cut short|--voices
junk.sf2|.|--headless --keys +3 --voice marimba --record r.wav
junk.sf2|.|--voices
EOF_FONTS
  fi
fi

if wanted killed; then
  # A run killed outright leaves its temporary files; the next run that writes
  # into the same folder removes them, and leaves those of a run that lives.
  mkdir "$work/killed"
  count_temporaries() { [ "$(temporaries "$work/killed" | wc -l)" -ge "$1" ]; }
  # new_temporaries: those that were not there when the run was killed.
  new_temporaries() { comm -13 <(echo "$killed_files" | sort) <(temporaries "$work/killed" | sort); }
  has_new_temporary() { [ -n "$(new_temporaries)" ]; }
  set -m
  "$bin" --headless --keys "+4000000000 +4000000000" --record "$work/killed/r.wav" --notes "$work/killed/n.csv" \
    >/dev/null 2>&1 &
  victim=$!
  started+=("$victim")
  set +m
  wait_for 60 count_temporaries 2 || fail "the run to be killed made no temporary files"
  kill -KILL "$victim"
  wait "$victim" 2>/dev/null
  killed_files="$(temporaries "$work/killed")"
  set -m
  "$bin" --headless --keys "+4000000000 +4000000000" --record "$work/killed/live.wav" >/dev/null 2>&1 &
  living=$!
  started+=("$living")
  set +m
  wait_for 60 has_new_temporary || fail "the living run made no temporary file"
  living_file="$(new_temporaries)"
  "$bin" --headless --keys "+3" --text "$work/killed/t.txt" >/dev/null 2>&1 || fail "a further run exited $?"
  [ "$(temporaries "$work/killed")" = "$living_file" ] ||
    fail "the killed run's temporary files were not removed, or the living run's was: $(temporaries "$work/killed")"
  kill -TERM "$living"
  wait "$living" 2>/dev/null
  wav_complete "$work/killed/live.wav" || fail "the living run's recording is not complete"
  [ -z "$(temporaries "$work/killed")" ] || fail "the living run left $(temporaries "$work/killed")"

  # A session killed outright keeps its journal: the next run that writes into
  # the folder brings it to light under a name of its own and says where, and
  # it plays, up to where the session was cut.
  mkdir "$work/session"
  {
    echo "F3 M"
    for _ in $(seq 2000); do echo "+30 Right +30 Left"; done
    echo "+4000000000"
  } >"$work/session.keys"
  set -m
  "$bin" --headless --clock 12:00:00.00 --keys-file "$work/session.keys" \
    --journal "$work/session/s.keys" >/dev/null 2>&1 &
  session=$!
  started+=("$session")
  set +m
  journal_grew() { [ "$(find "$work/session" -name '.orbit-music-*' -size +8k | wc -l)" -ge 1 ]; }
  wait_for 120 journal_grew || fail "the session's journal did not grow in its temporary file"
  kill -KILL "$session"
  wait "$session" 2>/dev/null
  # The run that finds it names its output relative to the folder; the journal is
  # named from the root all the same, for use from anywhere.
  (cd "$work/session" && "$bin" --headless --keys "+3" --text t.txt) >/dev/null 2>"$work/session/err.txt" ||
    fail "the run after the killed session exited $?"
  recovered="$(find "$(cd "$work/session" && pwd -P)" -name 'orbit-music-recovered-*.keys' | head -n 1)"
  [ -n "$recovered" ] && grep -qF "it is kept as $recovered (" "$work/session/err.txt" ||
    fail "the killed session's journal was not brought to light: $(ls -A "$work/session"), $(cat "$work/session/err.txt")"
  [ -z "$(temporaries "$work/session")" ] || fail "the killed session left $(temporaries "$work/session")"
  if [ -n "$recovered" ]; then
    "$bin" --headless --keys-file "$recovered" --notes "$work/session/n.csv" >/dev/null 2>&1 ||
      fail "the recovered journal does not play: status $?"
    [ "$(wc -l <"$work/session/n.csv")" -gt 100 ] || fail "the recovered journal plays almost nothing"
  fi

  # A MIDI file to a pipe is the same file as one written to its name.
  "$bin" --headless --clock 12:00:00.00 --keys "F3 M +20000" --midi "$work/file.mid" >/dev/null 2>&1 ||
    fail "--midi to a file exited $?"
  "$bin" --headless --clock 12:00:00.00 --keys "F3 M +20000" --midi - 2>/dev/null | cat >"$work/piped.mid"
  cmp -s "$work/file.mid" "$work/piped.mid" || fail "--midi - | cat differs from --midi FILE"
fi

if wanted huge; then
  # Huge or endless scripts: refused or played in bounded memory. A file that is
  # not text is refused at its first such byte, a long bad token is quoted by
  # its start; a script of 20 MB plays in a few MB more than a short one.
  # max_rss_kib COMMAND...: runs it, prints its peak resident memory in KiB.
  # Under AddressSanitizer freed memory is held back for a while (256 MB by
  # default), which would count as memory in use: here it is not.
  max_rss_kib() {
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0:thread_local_quarantine_size_kb=0" \
      /usr/bin/python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
  }
  head -c 1000000 /dev/zero | tr '\0' 'x' >"$work/long-token.keys"
  while IFS='|' read -r file says; do
    "$bin" --headless --keys-file "$file" --text "$work/huge.txt" >"$work/huge.out" 2>&1
    status=$?
    [ "$status" -eq 2 ] || fail "--keys-file $file: status $status, wanted 2"
    grep -qF -- "$says" "$work/huge.out" || fail "--keys-file $file said: $(head -c 300 "$work/huge.out")"
    [ "$(wc -c <"$work/huge.out")" -lt 300 ] || fail "--keys-file $file: a message of $(wc -c <"$work/huge.out") bytes"
    [ -e "$work/huge.txt" ] && fail "--keys-file $file: a refused script wrote an output"
  done <<EOF_HUGE
/dev/zero|/dev/zero:1:1: this is not a text file (byte 0x00)
$work/long-token.keys|$work/long-token.keys:1:1: bad key "xxxxxxxxxxxxxxxxxxxxxxxx..." (1000000 bytes)
EOF_HUGE
  "$bin" --headless --keys-file /dev/urandom --text "$work/huge.txt" >"$work/huge.out" 2>&1
  status=$?
  [ "$status" -eq 2 ] && [ "$(wc -c <"$work/huge.out")" -lt 300 ] ||
    fail "--keys-file /dev/urandom: status $status, said $(head -c 300 "$work/huge.out" | od -c | head -3)"
  echo "M +1" >"$work/small.keys"
  yes "+1" | head -c 20000000 >"$work/big.keys"
  small_kib="$(max_rss_kib "$bin" --headless --keys-file "$work/small.keys" --notes "$work/small.csv")"
  big_kib="$(max_rss_kib "$bin" --headless --keys-file "$work/big.keys" --notes "$work/big.csv")"
  [ -s "$work/big.csv" ] || fail "the 20 MB script did not play"
  [ "$big_kib" -lt $((small_kib + 16384)) ] ||
    fail "a 20 MB script took $big_kib KiB at its peak, a short one $small_kib KiB"
  big_pipe_kib="$(max_rss_kib "$bin" --headless --keys-file - --notes "$work/big-pipe.csv" \
    < <(yes "+1" | head -c 20000000))"
  [ "$big_pipe_kib" -lt $((small_kib + 16384)) ] ||
    fail "a 20 MB script from a pipe took $big_pipe_kib KiB at its peak, a short one $small_kib KiB"
  echo "peak memory: short script $small_kib KiB, 20 MB script $big_kib KiB, from a pipe $big_pipe_kib KiB"
  cmp -s "$work/big.csv" "$work/big-pipe.csv" || fail "the 20 MB script from a pipe played another run"
fi

if [ "$failures" -eq 0 ]; then
  echo "mishaps tests passed ($part)"
  exit 0
fi
echo "$failures mishaps test(s) failed"
exit 1
