#!/usr/bin/env bash
# End to end: a window session of some 11 s, played as a user would (the
# music off and on twice, maps, symmetry, tempo, scale) and cut by Ctrl+C
# inside a note, then rendered from its journal: the render is the session
# at its real length. Checked: the video lasts as long as the session (within
# a frame) and ends on the session's last screen, pixel for pixel at twice the
# size; the WAV, the MIDI file and the video's sound start and end together,
# and the video sounds where the WAV does and is silent where it is; the
# session's --record, --midi and --notes and the render's are the same
# files; and the session's --record is what its sound device played (SDL's
# disk driver writes that to a file).
#
# usage: e2e_timeline.sh ORBIT-MUSIC
set -euo pipefail
binary="$(realpath "$1")"
# shellcheck source-path=SCRIPTDIR source=../../support/e2e_lib.sh
. "$(dirname "$0")/../../support/e2e_lib.sh"
require_tools Xvfb xdotool cmp ffprobe ffmpeg compare convert
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import mido' 2>/dev/null || skip "python3-mido is not installed"

start_xvfb
# SDL's disk driver plays in real time into this file.
app_audio_driver=disk
export SDL_DISKAUDIOFILE="$work/device.raw"
unset SDL_DISKAUDIODELAY
started_ms=$(now_ms)
start_app --scale 2 --journal session.keys --record session.wav --midi session.mid --notes session.csv \
  --screenshot session.png
wait_for_window

# Music on, a scale, the tempo, a symmetry; music off while it draws; on
# again on another map, faster; off and on once more; slow notes at the end,
# so that Ctrl+C falls inside one.
xdotool key --delay 150 F2 m Right Home 3
sleep 1.5  # (the pauses: 8 s in all)
xdotool key m
sleep 1.5
xdotool key --delay 150 m F4 Home Home 5
sleep 1.5
xdotool key m
sleep 1.5
xdotool key --delay 150 m Left
xdotool key --delay 40 End End End End End End End End End End End End End End End End
sleep 2
app_running || fail "the program ended before it was stopped"
kill -INT "$app_pid"
status=0
wait_for_exit 30 || status=$?
stopped_ms=$(now_ms)
[ "$status" -eq 0 ] || fail "exit status $status after Ctrl+C"

keys="$work/session.keys"
[ -s "$keys" ] || fail "no journal was written"
# The journal ends with the stop (in a wait for the music, or at a poll when
# Ctrl+C came between two notes), the silence still owed before the note
# queued last, and the session's end; its lines break between any two tokens.
tr '\n' ' ' <"$keys" | grep -Eq ' Stop(:[1-9][0-9]*)?( Silence:[0-9]+)* >[0-9]+ $' ||
  fail "the journal does not end with the stop, then the session's end: $(tail -c 200 "$keys")"
[ "$(grep -ow m "$keys" | wc -l)" -eq 5 ] || fail "the journal lacks the music's five switches"
for key in F2 F4 Right Left Home End 3 5 'Dry:[0-9]*' 'Silence:[0-9]*'; do
  grep -qw -- "$key" "$keys" || fail "the journal lacks $key"
done

(cd "$work" && "$binary" --headless --keys-file session.keys --record render.wav --midi render.mid \
  --notes render.csv --video render.mp4 --screenshot render.png) 2>"$work/render-stderr.txt" ||
  fail "the render exited $?: $(cat "$work/render-stderr.txt")"
for output in wav mid csv png; do
  cmp "$work/session.$output" "$work/render.$output" || fail "the render's .$output is not the session's"
done
[ "$(wc -l <"$work/session.csv")" -gt 30 ] || fail "too few notes were played"

# The lengths, the starts and the ends (python prints the faults).
ffmpeg -v error -i "$work/render.mp4" -map 0:a -f s16le -ac 1 -ar 48000 -y "$work/video-sound.raw" ||
  fail "the video's sound cannot be read"
/usr/bin/python3 - "$work" "$((stopped_ms - started_ms))" <<'PY' || fail "the outputs do not line up"
import json, subprocess, sys, wave, mido
work, wall_ms = sys.argv[1], int(sys.argv[2])
faults = []
frame = 1 / 30
# The session as its journal recorded it: the sum of its times, in ms.
session_ms = sum(int(t[1:]) for t in open(f"{work}/session.keys").read().split() if t[0] in ">~")
session = session_ms / 1000
with wave.open(f"{work}/session.wav") as w:
    samples = w.getnframes()
    pcm = w.readframes(samples)
if samples != session_ms * 48:
    faults.append(f"the WAV has {samples} samples for a session of {session_ms} ms")
# The session lasted at least as long as the keys took (the pauses alone are
# 8 s), and no longer than the program ran.
if not 8 <= session <= wall_ms / 1000:
    faults.append(f"a session of {session} s in {wall_ms / 1000} s of the program's run")
# The sound device played the WAV, sample for sample (and went on, with the
# note the session ended in, until it was closed). Before the device's first
# buffer the file may hold whole buffers of silence that SDL wrote while the
# device was still paused (its thread can get there first on a busy
# machine): no part of the session.
device = open(f"{work}/device.raw", "rb").read()
buffer_bytes = 2 * 1024
lead_in = 0
while device[lead_in:lead_in + len(pcm)] != pcm and \
        device[lead_in:lead_in + buffer_bytes] == bytes(buffer_bytes):
    lead_in += buffer_bytes
if device[lead_in:lead_in + len(pcm)] != pcm:
    faults.append("the WAV is not what the sound device played")
# The MIDI file: its first note where the WAV's first sound is, its end with the WAV's.
first_sound = next(i for i in range(samples) if pcm[2 * i:2 * i + 2] != b"\0\0") / 48000
midi = mido.MidiFile(f"{work}/session.mid")
elapsed, first_note = 0.0, None
for message in midi:
    elapsed += message.time
    if message.type == "note_on" and first_note is None:
        first_note = elapsed
if first_note is None or abs(first_note - first_sound) > 0.001:
    faults.append(f"the first note at {first_note} s in the MIDI file, {first_sound} s in the WAV")
if abs(midi.length - session) > 0.001:
    faults.append(f"the MIDI file lasts {midi.length} s, the session {session} s")
# The video: as long as the session, to the end of its last frame, both
# streams from 0 to the same end.
probe = json.loads(subprocess.run(
    ["ffprobe", "-v", "error", "-show_streams", "-of", "json", f"{work}/render.mp4"],
    check=True, capture_output=True, text=True).stdout)
streams = {s["codec_type"]: s for s in probe["streams"]}
video, audio = streams["video"], streams["audio"]
video_s, audio_s = float(video["duration"]), float(audio["duration"])
if not session <= video_s < session + frame + 1e-6:
    faults.append(f"the video lasts {video_s} s, the session {session} s")
if abs(audio_s - video_s) > frame:
    faults.append(f"the video's sound lasts {audio_s} s, its pictures {video_s} s")
for s in (video, audio):
    if float(s.get("start_time", 0)) != 0:
        faults.append(f"the video's {s['codec_type']} starts at {s['start_time']} s")
# The video's sound is the WAV: it sounds where the WAV does and is silent
# where the WAV is, 10 ms by 10 ms (AAC may smear a note's edge into the
# next 10 ms, no further).
track = open(f"{work}/video-sound.raw", "rb").read()
def loud(pcm, at):
    window = memoryview(pcm)[2 * at:2 * (at + 480)].cast("h")
    return max((abs(x) for x in window), default=0) > 1000
windows = samples // 480
wav_loud = [loud(pcm, 480 * i) for i in range(windows)]
video_loud = [loud(track, 480 * i) for i in range(windows)]
apart = [i for i in range(windows) if wav_loud[i] != video_loud[i] and
         wav_loud[max(i - 1, 0)] == wav_loud[i] == wav_loud[min(i + 1, windows - 1)]]
if apart:
    faults.append(f"the video's sound and the WAV differ at {[i / 100 for i in apart[:5]]} s")
if any(loud(track, at) for at in range(samples + 1600, len(track) // 2 - 480, 480)):
    faults.append("the video sounds after the WAV has ended")
for fault in faults:
    print(fault)
print(f"session {session} s ({wall_ms / 1000} s run), WAV {samples / 48000} s, "
      f"MIDI {midi.length:.4f} s, video {video_s} s, device lead-in {lead_in // 2} samples")
sys.exit(1 if faults else 0)
PY

# The video's last frame is the session's last screen, each pixel a 2 x 2
# block of the same one of the sixteen colours. The encoding moves a colour
# a little (a lone pixel's by up to 10 of 255 in one channel in 60 runs,
# and further on the odd one: each decoded pixel within 5 % of its colour
# failed on one pixel of one run), never
# halfway to another of the sixteen (those lie 85 apart at the least): so
# each block is averaged and taken to the nearest of them, and then every
# screen pixel must be the session's, exactly.
ffmpeg -v error -sseof -0.5 -i "$work/render.mp4" -update 1 -y "$work/render-last.png" ||
  fail "the video's last frame cannot be read"
sixteen=()
for colour in 000000 0000aa 00aa00 00aaaa aa0000 aa00aa aa5500 aaaaaa \
  555555 5555ff 55ff55 55ffff ff5555 ff55ff ffff55 ffffff; do
  sixteen+=("xc:#$colour")
done
convert "${sixteen[@]}" +append "$work/sixteen.png"
convert "$work/render-last.png" -scale 50% +dither -remap "$work/sixteen.png" "$work/render-last-1x.png"
differing="$(compare -metric AE "$work/session.png" "$work/render-last-1x.png" null: 2>&1 || true)"
[ "$differing" = "0" ] ||
  fail "$differing pixels of the video's last frame differ from the session's last screen"
echo "PASS: $(($(wc -l <"$work/session.csv") - 1)) notes, journal $(wc -c <"$keys") bytes"
