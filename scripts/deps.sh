#!/usr/bin/env bash
# Installs the Debian packages that orbit-music needs to build, run and test,
# when any of them is missing. Uses sudo unless already root.
set -euo pipefail

# The one list of what orbit-music needs; .ci/run installs it through this script too.
packages=(
  build-essential cmake pkg-config
  libsdl2-dev libsndfile1-dev libstb-dev libcli11-dev console-data
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool x11-utils imagemagick
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "deps: every package needed is installed"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
