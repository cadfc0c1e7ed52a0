#!/usr/bin/env bash
# The README's block of options is what --help prints, word for word.
# usage: readme_help_test.sh ORBIT-MUSIC README.md
set -euo pipefail
bin="$1"
readme="$2"
block="$(awk '/^<!-- the output of orbit-music --help -->$/ { on = 1; next }
  on && /^```$/ { if (seen) exit; seen = 1; next }
  on && seen { print }' "$readme")"
if [ "$block" != "$("$bin" --help)" ]; then
  echo "FAIL: the README's options differ from --help (< README, > --help):"
  diff <(printf '%s\n' "$block") <("$bin" --help) || true
  exit 1
fi
echo "the README's options are those of --help"
