#!/usr/bin/env bash
# Prints every include in src/ that points up or sideways in the layers, and
# fails if there is one. A file may include its own folder and any folder on a
# lower layer:
#   console < system, output < controls < music < plot < maps
#     < platform (what the backends share) < platform/headless, platform/sdl < main
set -euo pipefail
cd "$(dirname "$0")/../src"

layer() {
  case "$1" in
    console) echo 10 ;;
    system | output) echo 20 ;;
    controls) echo 30 ;;
    music) echo 40 ;;
    plot) echo 50 ;;
    maps) echo 60 ;;
    platform) echo 70 ;;
    platform/headless | platform/sdl) echo 75 ;;
    main) echo 80 ;;
    *) echo unknown ;;
  esac
}

bad=0
while IFS= read -r -d '' file; do
  from="$(dirname "$file")"
  from="${from#./}"
  from_layer="$(layer "$from")"
  while IFS= read -r target; do
    # A name without a folder is a header the build generates (the version).
    [[ "$target" == */* ]] || continue
    to="$(dirname "$target")"
    [ "$to" = "$from" ] && continue
    to_layer="$(layer "$to")"
    if [ "$from_layer" = unknown ] || [ "$to_layer" = unknown ] || [ "$to_layer" -ge "$from_layer" ]; then
      echo "src/${file#./} includes \"$target\" ($from is layer $from_layer, $to is layer $to_layer)"
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ "$bad" -ne 0 ]; then
  echo "layers: includes above point up or sideways"
  exit 1
fi
echo "layers: every include in src/ points down"
