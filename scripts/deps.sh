#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
# What apt and dpkg say goes to a log file; the terminal gets a few lines (all of the log's
# end when the install fails).
set -euo pipefail
packages=(cmake g++ make pkg-config qt6-base-dev libsqlcipher-dev libssl-dev libfontconfig-dev libsndfile1-dev libsdl2-dev libpulse-dev
          fonts-ipafont-gothic qt6-translations-l10n libgtest-dev googletest
          # the package and the checks of what it installs
          dpkg-dev file desktop-file-utils appstream lintian
          # the media keys' tests: a private session bus and a real client
          dbus-daemon playerctl
          # the player's tests on a private sound server
          pulseaudio pulseaudio-utils
          # and on a private PipeWire server
          pipewire pipewire-pulse wireplumber
          # the window tests on a private X server, looked at with the X tools
          xvfb x11-utils xdotool
          # the library's tests on a FUSE share that reports another owner
          python3-fusepy fuse3)
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

# sudo starts the command with a clean environment: the setting that keeps debconf from
# asking questions is handed to apt-get through env, as root.
as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
log=$(mktemp "${TMPDIR:-/tmp}/melova-deps.XXXXXX")
echo "Installing ${#missing[@]} packages: ${missing[*]}" | fold -s -w 100
if ! { "${apt[@]}" update -qq && "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  echo "Installing failed. The end of $log:" >&2
  tail -n 15 "$log" >&2
  exit 1
fi
echo "Done; what apt said is in $log."
