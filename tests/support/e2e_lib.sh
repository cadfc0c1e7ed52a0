# shellcheck shell=bash
# Shared by the end-to-end shell tests: a scratch folder, waits with generous
# limits (a hang is the fault they catch, slowness is not), and the servers a
# test runs of its own, each under a name or number no other run meets:
#   - a private X server and the program running under it (start_xvfb,
#     start_app, wait_for_window, take_focus, wait_for_exit, type_until_exit);
#   - a JACK server on its dummy driver and jack_midi_dump on it (start_jackd,
#     start_midi_dump).
# Every process a test starts here is ended when the test exits, however it
# exits (a test ends the others it starts in a function on_exit). Source it after setting `binary` (the program, for start_app). A test
# that starts a JACK server sets `e2e_private_shm=1` before sourcing it: it
# then runs, where it may, in a mount namespace with a /dev/shm of its own.

# JACK keeps the registry of its servers in /dev/shm, eight at most on a
# machine, and a server that is killed leaves its entry behind: test runs side
# by side, and killed ones before them, fill it until no server starts. As
# root (which CI is), the test starts again in a mount namespace of its own
# with a private /dev/shm, before it has made anything; elsewhere it runs in
# the machine's.
if [ -n "${e2e_private_shm:-}" ] && [ -z "${ORBIT_PRIVATE_SHM:-}" ] &&
  unshare --mount --propagation private true 2>/dev/null; then
  export ORBIT_PRIVATE_SHM=1
  exec unshare --mount --propagation private \
    bash -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec bash "$0" "$@"' "$0" "$@"
fi

skip() {
  echo "SKIP: $*"
  exit 77
}

# fail MESSAGE: the test fails; shows the logs and text files of its scratch
# folder, and how its X server fares.
fail() {
  echo "FAIL: $*" >&2
  if [ -n "${DISPLAY:-}" ] && [ -n "$xvfb_pid" ]; then
    echo "--- the X server on $DISPLAY: $(kill -0 "$xvfb_pid" 2>/dev/null && echo running || echo gone)," \
      "$(xdotool getdisplaygeometry 2>&1 | head -n 1)" >&2
  fi
  local log
  for log in "$work"/*.log "$work"/*.txt "$work"/*.csv; do
    if [ -s "$log" ]; then
      echo "--- $log" >&2
      head -n 200 "$log" >&2
    fi
  done
  exit 1
}

# require_tools TOOL...: skips the test unless every TOOL is on the PATH.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
  done
}

# wait_until SECONDS COMMAND...: true as soon as COMMAND succeeds, false
# when it has not within SECONDS.
wait_until() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# has_line FILE PATTERN: FILE exists and a line of it matches PATTERN.
has_line() { grep -q "$2" "$1" 2>/dev/null; }

# stop PID: ends a process the test started (SIGTERM, and SIGKILL when it
# has not ended 10 s later) and waits for it.
gone() { ! kill -0 "$1" 2>/dev/null; }
stop() {
  local pid=$1
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait_until 10 gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
}

work="$(mktemp -d "${TMPDIR:-/tmp}/orbit-e2e.XXXXXX")"
# The JACK server every JACK client of the test looks for, the program too:
# a name of the test's own, which no user's server or other test's has, and
# none of them may start one by itself (jack_midi_dump would, with ALSA).
export JACK_DEFAULT_SERVER="orbit-e2e-$$"
export JACK_NO_START_SERVER=1
xvfb_pid=""
app_pid=""
jackd_pid=""
# The helpers a test starts beside the program (a MIDI dump, a synthesiser):
# ended before the servers they use.
helper_pids=()

cleanup() {
  # A test may have more of its own to end first.
  if declare -F on_exit >/dev/null; then on_exit; fi
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill -KILL "$app_pid" 2>/dev/null || true; fi
  local i
  for ((i = ${#helper_pids[@]} - 1; i >= 0; --i)); do stop "${helper_pids[i]}"; done
  if [ -n "$jackd_pid" ]; then
    stop "$jackd_pid"
    rm -f /dev/shm/jack_sem.*_"${JACK_DEFAULT_SERVER}"_* 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  # ORBIT_E2E_KEEP=DIR keeps the run's files there, to look at.
  if [ -n "${ORBIT_E2E_KEEP:-}" ]; then mkdir -p "$ORBIT_E2E_KEEP" && cp -r "$work"/. "$ORBIT_E2E_KEEP"/; fi
  rm -rf "$work"
}
trap cleanup EXIT

# ---------------------------------------------------------------------------
# The X server and the program in its window

# A 24-bit screen large enough for the window at scale 2 (or xvfb_screen,
# WIDTHxHEIGHTxDEPTH, when a test sets it). Xvfb picks a free
# display number itself, so tests can run side by side. A server that is not
# there to answer once it has named its display is started again.
start_xvfb() {
  local attempt
  for attempt in 1 2 3 4 5; do
    : >"$work/display"
    # -noreset: a server resets when its last client goes (an xdotool that
    # has done its work), and refuses whoever connects meanwhile.
    Xvfb -displayfd 3 -screen 0 "${xvfb_screen:-1600x1200x24}" -nolisten tcp -noreset 3>"$work/display" \
      2>"$work/xvfb.log" &
    xvfb_pid=$!
    wait_until 30 test -s "$work/display" || fail "Xvfb did not start"
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY
    if kill -0 "$xvfb_pid" 2>/dev/null && xdotool getdisplaygeometry >/dev/null 2>&1; then
      return 0
    fi
    echo "Xvfb on $DISPLAY did not answer (try $attempt); starting another" >&2
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  fail "no Xvfb of our own answered in five tries"
}

# start_app ARGS...: runs the program ($binary, set by the test) in $work with a
# sound driver that plays in real time into nothing (or $app_audio_driver,
# such as SDL's disk driver), and $work/home for a home
# folder (where PrintScreen finds the desktop's pictures folder). Its standard
# error goes to $work/stderr.txt, emptied first, so that what a test reads
# there is this run's.
# In a sanitizer build, leaks are left to the tests of the program's own
# code: the libraries under SDL (D-Bus, Mesa) keep allocations until exit,
# some of them from modules already unloaded, which no suppression can name.
start_app() {
  mkdir -p "$work/home"
  : >"$work/stderr.txt"
  # shellcheck disable=SC2154
  (cd "$work" && HOME="$work/home" SDL_AUDIODRIVER="${app_audio_driver:-dummy}" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    exec env -u XDG_CONFIG_HOME -u XDG_PICTURES_DIR "$binary" "$@" 2>"$work/stderr.txt") &
  app_pid=$!
}

app_running() { kill -0 "$app_pid" 2>/dev/null; }

# The pattern of the window's name: a tuned run's title goes on after it.
window_name='^orbit-music$'
find_window() {
  app_running || fail "the program ended before its window appeared"
  window="$(xdotool search --onlyvisible --name "$window_name" 2>/dev/null | head -n 1)"
  [ -n "$window" ]
}

# Gives the program's window the keyboard: keys typed from now on go to it.
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; }
take_focus() {
  xdotool windowfocus "$window"
  wait_until 30 focused || fail "the window did not take the keyboard (focus: $(xdotool getwindowfocus 2>&1))"
}

# Sets $window to the program's window and gives it the keyboard.
wait_for_window() {
  wait_until 60 find_window || fail "no window titled orbit-music appeared"
  take_focus
}

# The exit status of the program once it has ended; fails after SECONDS.
wait_for_exit() {
  local limit=$1
  wait_until "$limit" bash -c "! kill -0 $app_pid 2>/dev/null" ||
    fail "the program was still running ${limit} s later"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  return "$status"
}

# type_until_exit SECONDS KEY: the exit status of a program that has been
# told to end and waits for a key to do so. KEY is typed, and typed again
# each second the program goes on: a key typed while the last notes still
# sound is taken by the orbit, and the end waits for one after them. Fails
# when the program still runs SECONDS later.
app_ended() { ! app_running; }
type_until_exit() {
  local limit=$1 key=$2
  local deadline=$((SECONDS + limit))
  while app_running; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the program was still running ${limit} s after the first $key"
    xdotool key "$key"
    wait_until 1 app_ended || true
  done
  wait_for_exit 1
}

now_ms() { date +%s%3N; }

# ---------------------------------------------------------------------------
# A JACK server and a MIDI dump on it

# A JACK client can hang for good in its handshake with a server that a busy
# machine has wedged: every call of these tools is given 20 s, after which a
# wait for a condition asks again, and a test fails and says why.
# (The tests call jack_lsp with arguments too.)
# shellcheck disable=SC2119,SC2120
{
  jack_lsp() { timeout -k 5 20 jack_lsp "$@"; }
  jack_connect() { timeout -k 5 20 jack_connect "$@"; }
  jack_answers() { jack_lsp >/dev/null 2>&1; }
  has_port() { jack_lsp 2>/dev/null | grep -qxF "$1"; }
}

# The JACK server of the test's own ($JACK_DEFAULT_SERVER) on the dummy
# driver; skips the test without jackd2's tools. Where the machine's registry
# is shared and full, waits (up to a minute) for a server of another run to end.
jackd_settled() { jack_answers || gone "$jackd_pid"; }
start_jackd() {
  local tool try
  for tool in jackd jack_lsp jack_connect jack_midi_dump; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (package jackd2)"
  done
  for try in 1 2 3 4 5 6; do
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
    jackd_pid=$!
    if wait_until 30 jackd_settled && jack_answers; then
      return 0
    fi
    grep -q "Too many servers" "$work/jackd.log" || break
    wait "$jackd_pid" 2>/dev/null || true
    echo "try $try: too many JACK servers on this machine; waiting for one to end"
    sleep 10
  done
  fail "the JACK server did not answer"
}

# jack_midi_dump on its port orbit-dump:input, printing to $work/dump.txt.
start_midi_dump() {
  jack_midi_dump -a orbit-dump >"$work/dump.txt" 2>"$work/dump.log" &
  helper_pids+=($!)
  wait_until 30 has_port orbit-dump:input || fail "jack_midi_dump did not register its port"
}

# How many times the JACK server has overrun its cycles so far: on a busy
# machine the dummy driver's cycles come late and JACK loses MIDI of its own
# accord, which no test of ours can blame on the program.
xruns() { grep -c XRun "$work/jackd.log" || true; }

# The bytes of each message the dump printed from line $1 on (of $2, else
# $work/dump.txt), one a line:
# "  61696: 90 3c 64 note on  (channel  0): ..." -> "90 3c 64".
dumped_from() {
  tail -n +"$1" "${2:-$work/dump.txt}" | awk '/^ *[0-9]+: [0-9a-f][0-9a-f] / {
      line = ""
      for (i = 2; i <= 4 && $i ~ /^[0-9a-f][0-9a-f]$/; ++i) line = line (i > 2 ? " " : "") $i
      print line
    }'
}
