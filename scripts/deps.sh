#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail
packages=(cmake g++ make pkg-config qt6-base-dev libsqlcipher-dev libssl-dev libfontconfig-dev libsndfile1-dev libsdl2-dev
          fonts-ipafont-gothic qt6-translations-l10n libgtest-dev googletest
          # the package and the checks of what it installs
          dpkg-dev file desktop-file-utils appstream
          # the media keys' tests: a private session bus and a real client
          dbus-daemon playerctl
          # the player's tests on a private sound server
          pulseaudio pulseaudio-utils
          # the window tests on a private X server, looked at with the X tools
          xvfb x11-utils xdotool)
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
