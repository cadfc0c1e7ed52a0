#!/usr/bin/env bash
# The Debian packages on a clean Debian 12, as a user installs them: a minimal
# system made with debootstrap (kept as a tarball in CACHE-DIR, so the next
# run starts from it), apt installing the program's package alone from the
# Debian mirror, where it runs and every option of a missing module names the
# package that brings it; then each module's package on its own, which works
# with what it depends on and is purged again without a trace; then the three
# together, with which the voice, the video and live MIDI work. Prints how
# many packages each step installs and their size. Needs root (chroot,
# mounts in a namespace of its own) and the Debian mirror; skipped (77)
# without root or debootstrap.
# Usage: chroot_test.sh DEBS-DIR VERSION CACHE-DIR
#        chroot_test.sh --base CACHE-DIR
# The second makes the base system alone, when CACHE-DIR has none yet: it
# needs no package of ours, so it can run while they are being built.
# ORBIT_DEBIAN_MIRROR names another mirror (default http://deb.debian.org/debian).
set -u
if [ "$1" = --base ]; then
  base_only=1
  cache="$2"
else
  base_only=""
  debs="$1"
  version="$2"
  cache="$3"
fi
mirror="${ORBIT_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
suite=bookworm

# shellcheck source-path=SCRIPTDIR source=packaging_lib.sh
. "$(dirname "$0")/packaging_lib.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: a chroot needs root"
  exit 77
fi
need_tools 77 "debootstrap" debootstrap chroot unshare tar flock
shopt -s nullglob
if [ -z "$base_only" ]; then
  for package in orbit-music "${module_files[@]%.so}"; do
    found=("$debs/${package}_${version}"-*.deb)
    if [ "${#found[@]}" -ne 1 ]; then
      echo "FAIL: no package $package $version in $debs"
      exit 1
    fi
  done
fi

mkdir -p "$cache"
base="$cache/debian-12-minbase.tar"

# The base system: debootstrap once, then the tarball. The package lists and
# the downloaded packages are left out; apt fetches them fresh every time.
# One run makes it while any other waits for it (the test command fetches it
# early, beside the build, and the full run of the tests then takes it).
exec 8>"$cache/debian-12-minbase.lock"
flock 8
if [ ! -s "$base" ]; then
  echo "--- debootstrap --variant=minbase $suite (kept in $base)"
  if ! debootstrap --variant=minbase "$suite" "$work/base" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 20 "$work/debootstrap.log"
    echo "FAIL: debootstrap from $mirror"
    exit 1
  fi
  rm -rf "$work"/base/var/lib/apt/lists/* "$work"/base/var/cache/apt/*.bin \
    "$work"/base/var/cache/apt/archives/*.deb
  # Written aside and renamed, so that a run cut short leaves no half tarball.
  partial="$(mktemp "$base.XXXXXX")"
  if ! { tar -C "$work/base" -cf "$partial" . && mv "$partial" "$base"; }; then
    rm -f "$partial"
    echo "FAIL: cannot write $base"
    exit 1
  fi
  rm -rf "$work/base"
fi
exec 8>&-
if [ -n "$base_only" ]; then
  echo "chroot: the base system of Debian 12 is in $base ($(du -m "$base" | cut -f1) MB)"
  exit 0
fi
root="$work/root"
mkdir "$root"
tar -C "$root" -xf "$base" || {
  echo "FAIL: cannot unpack $base"
  exit 1
}
mkdir -p "$root/debs"
cp "$debs"/orbit-music*_"$version"-*.deb "$root/debs/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "deb $mirror $suite main" >"$root/etc/apt/sources.list"
# The system is thrown away: dpkg need not wait for the disk, nor unpack
# documentation and translations (other than the program's), and apt needs
# no translated descriptions.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
cat >"$root/etc/dpkg/dpkg.cfg.d/no-docs" <<'EXCLUDES'
path-exclude=/usr/share/doc/*
path-include=/usr/share/doc/orbit-music*
path-exclude=/usr/share/man/*
path-include=/usr/share/man/man1/orbit-music.1.gz
path-exclude=/usr/share/locale/*
EXCLUDES
echo 'Acquire::Languages "none";' >"$root/etc/apt/apt.conf.d/no-translations"

# Everything in the chroot runs in a mount namespace of its own, so /proc
# (where the program finds its modules) and /dev go away with it.
unshare --mount --propagation private bash -s "$root" <<'IN_NAMESPACE'
set -u
root="$1"
logs="$root/tmp"  # what the host side keeps of the commands in the chroot
mount -t proc proc "$root/proc" || exit 1
mount --rbind /dev "$root/dev" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "$@"; }
# deb PACKAGE: the package's file as the chroot sees it
deb() { (cd "$root/debs" && files=("$1"_*.deb) && echo "/debs/${files[0]}"); }

# install WHAT DEB...: apt installs them with what they depend on (no
# recommendations), and says how many packages and how large
install() {
  local what="$1"
  shift
  local before after
  before="$(in_root dpkg-query -W -f '${Installed-Size}\n' | awk '{ s += $1 } END { print s }')"
  local count started=$SECONDS
  count="$(in_root dpkg-query -W -f '${Status}\n' | grep -c 'install ok installed')"
  if ! in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@" \
    >"$logs/install.log" 2>&1; then
    tail -n 20 "$logs/install.log"
    fail "apt-get install $what"
    return 1
  fi
  after="$(in_root dpkg-query -W -f '${Installed-Size}\n' | awk '{ s += $1 } END { print s }')"
  local now
  now="$(in_root dpkg-query -W -f '${Status}\n' | grep -c 'install ok installed')"
  local fetched
  fetched="$(sed -n 's/^Need to get \([^ ]* [kMG]*B\).*/\1/p' "$logs/install.log")"
  awk -v what="$what" -v n="$((now - count))" -v kb="$((after - before))" -v got="${fetched:-0 B}" \
    -v seconds="$((SECONDS - started))" 'BEGIN { printf "installed %s: %d packages, " \
    "%.1f MB installed, %s downloaded (%d s)\n", what, n, kb / 1024, got, seconds }'
}

if ! in_root apt-get update -q >"$logs/update.log" 2>&1; then
  tail -n 20 "$logs/update.log"
  echo "FAIL: apt-get update from the mirror"
  exit 1
fi

install "the program alone (orbit-music)" "$(deb orbit-music)" || exit 1
for library in libfluidsynth3 libavcodec59 librtmidi6 libjack-jackd2-0; do
  in_root dpkg-query -W -f '${Status}' "$library" 2>/dev/null | grep -q 'install ok installed' &&
    fail "the program alone brought in $library"
done

# The program runs: a headless run writes its files.
in_root orbit-music --version >"$logs/version.out" 2>&1 || fail "--version exited $?: $(cat "$logs/version.out")"
run=(--headless --clock 12:00:00.00 --keys "F3 M +200")
outputs=(--screenshot /tmp/run.png --record /tmp/run.wav --midi /tmp/run.mid --notes /tmp/run.csv
  --text /tmp/run.txt --journal /tmp/run.keys)
in_root orbit-music "${run[@]}" "${outputs[@]}" >"$logs/run.out" 2>&1 ||
  fail "a headless run exited $?: $(cat "$logs/run.out")"
for file in run.png run.wav run.mid run.csv run.txt run.keys; do
  [ -s "$root/tmp/$file" ] || fail "the headless run wrote no $file"
done

# Without its module each module's option names the package that brings it:
# status 1 for the voice and the video, a warning for live MIDI (whose run
# then ends for want of a display).
check_missing() {
  local package="$1" want_status="$2"
  shift 2
  in_root orbit-music "$@" >"$logs/missing.out" 2>&1
  local status=$?
  [ "$status" -eq "$want_status" ] || fail "$* without $package exited $status, wanted $want_status"
  grep -qF "the package $package brings it (sudo apt install $package)" "$logs/missing.out" ||
    fail "$* without $package printed: $(cat "$logs/missing.out")"
}
# check_absent PACKAGE: the options of that module name its package
check_absent() {
  case "$1" in
    orbit-music-voice)
      check_missing orbit-music-voice 1 --voices
      check_missing orbit-music-voice 1 "${run[@]}" --voice marimba --record /tmp/voice.wav
      ;;
    orbit-music-video) check_missing orbit-music-video 1 "${run[@]}" --video /tmp/run.mp4 ;;
    orbit-music-midi) check_missing orbit-music-midi 1 --midi-out ;;
  esac
}
# check_present PACKAGE: the module works: the voice lists its instruments
# and plays, the video is written, and live MIDI looks for a MIDI system
# (there is none in the chroot).
check_present() {
  rm -f "$root/tmp/voice.wav" "$root/tmp/run.mp4"
  case "$1" in
    orbit-music-voice)
      in_root orbit-music --voices >"$logs/voices.out" 2>&1 || fail "--voices exited $?: $(cat "$logs/voices.out")"
      grep -q '^ 13  Marimba' "$logs/voices.out" || fail "--voices printed: $(head -n 5 "$logs/voices.out")"
      in_root orbit-music "${run[@]}" --voice marimba --record /tmp/voice.wav >"$logs/voice.out" 2>&1 ||
        fail "a run with the voice exited $?: $(cat "$logs/voice.out")"
      [ -s "$root/tmp/voice.wav" ] || fail "the run with the voice wrote no WAV"
      ;;
    orbit-music-video)
      in_root orbit-music "${run[@]}" --video /tmp/run.mp4 >"$logs/video.out" 2>&1 ||
        fail "a run with the video exited $?: $(cat "$logs/video.out")"
      [ "$(head -c 8 "$root/tmp/run.mp4" 2>/dev/null | tail -c 4)" = "ftyp" ] || fail "the video is no MP4 file"
      ;;
    orbit-music-midi)
      in_root orbit-music --midi-out >"$logs/midi.out" 2>&1
      grep -q "cannot load the live MIDI module" "$logs/midi.out" &&
        fail "--midi-out with its module printed: $(cat "$logs/midi.out")"
      grep -q "no live MIDI output" "$logs/midi.out" ||
        fail "--midi-out without a MIDI system printed: $(cat "$logs/midi.out")"
      ;;
  esac
}
modules=(orbit-music-voice orbit-music-video orbit-music-midi)
for module in "${modules[@]}"; do
  check_absent "$module"
done
alone="$(in_root dpkg-query -W -f '${Status} ${Package}\n' | grep '^install ok installed' | sort)"

# Each module on its own, as one who wants only it installs it: what it
# depends on is enough for it to work, the others are still missing, and
# it goes again with all it brought.
for module in "${modules[@]}"; do
  install "$module alone" "$(deb "$module")" || continue
  check_present "$module"
  for other in "${modules[@]}"; do
    [ "$other" = "$module" ] || check_absent "$other"
  done
  if ! in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q --autoremove "$module" \
    >"$logs/purge.log" 2>&1; then
    tail -n 20 "$logs/purge.log"
    fail "apt-get purge --autoremove $module"
  fi
  # and the next step downloads what it needs, as a fresh system would
  in_root apt-get clean
  now="$(in_root dpkg-query -W -f '${Status} ${Package}\n' | grep '^install ok installed' | sort)"
  [ "$now" = "$alone" ] ||
    fail "purging $module left the system changed: $(diff <(echo "$alone") <(echo "$now") | grep '^[<>]' | tr '\n' ' ')"
done

install "the three modules (orbit-music-voice, -video, -midi)" \
  "$(deb orbit-music-voice)" "$(deb orbit-music-video)" "$(deb orbit-music-midi)" || exit 1
for module in "${modules[@]}"; do
  check_present "$module"
done
# The voice and the video in one run.
in_root orbit-music "${run[@]}" --voice marimba --record /tmp/voice.wav --video /tmp/run.mp4 \
  >"$logs/modules.out" 2>&1 || fail "a run with voice and video exited $?: $(cat "$logs/modules.out")"
[ -s "$root/tmp/voice.wav" ] || fail "the run with voice and video wrote no WAV"
[ "$(head -c 8 "$root/tmp/run.mp4" 2>/dev/null | tail -c 4)" = "ftyp" ] || fail "the run with voice and video wrote no MP4 file"

if [ "$failures" -eq 0 ]; then
  echo "chroot: the packages install and run on a clean Debian 12, with and without the modules"
  exit 0
fi
echo "$failures chroot check(s) failed"
exit 1
IN_NAMESPACE
