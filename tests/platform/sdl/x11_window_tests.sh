#!/usr/bin/env bash
# The window's tests that need a real X server (sdl_x11_tests), on an Xvfb
# of their own, large enough for the window at scale 3.
#
# usage: x11_window_tests.sh SDL_X11_TESTS
set -euo pipefail
tests="$(realpath "$1")"
binary="$tests"
# shellcheck source-path=SCRIPTDIR source=../../support/e2e_lib.sh
. "$(dirname "$0")/../../support/e2e_lib.sh"
require_tools Xvfb xdotool

xvfb_screen=2048x1600x24
start_xvfb
# What SDL and Xlib keep until the process ends is not the tests' to find.
ORBIT_TEST_X11=1 ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$tests"
