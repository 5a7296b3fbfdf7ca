#!/usr/bin/env bash
# Installs the Debian packages that building and running the program need, only those that are
# missing; with --tests first, also what the tests need. Further arguments name more packages.
# What apt and dpkg say goes to a log file; the terminal gets a few lines (all of the log's
# end when the install fails).
set -euo pipefail
tests=0
if [ "${1:-}" = --tests ]; then
  tests=1
  shift
fi
packages=(cmake g++ make pkg-config qt6-base-dev libsqlcipher-dev libssl-dev libfontconfig-dev libsndfile1-dev libsdl2-dev libpulse-dev
          libpipewire-0.3-dev
          fonts-ipafont-gothic qt6-translations-l10n)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# A sound server is this user's when it runs for them, or when its package is installed with its
# user service enabled (the user's own setting where there is one, else the machine's).
enabled() {
  local state
  state=$(systemctl --user is-enabled "$1" 2>/dev/null) || true
  [ -n "$state" ] || state=$(systemctl --global is-enabled "$1" 2>/dev/null) || true
  [ "$state" = enabled ]
}
users_server() {  # $1: the server's program and package, $2: its socket unit
  pgrep -u "$(id -u)" -x "$1" >/dev/null 2>&1 || { installed "$1" && enabled "$2"; }
}

if ((tests)); then
  packages+=(libgtest-dev googletest
             # the package and the checks of what it installs
             dpkg-dev file desktop-file-utils appstream lintian
             # the media keys' tests: a private session bus and a real client
             dbus-daemon playerctl
             # the player's tests on a private sound server, through its clients
             pulseaudio-utils
             # the window tests on a private X server, looked at with the X tools
             xvfb x11-utils xdotool
             # the library's tests on a FUSE share that reports another owner
             python3-fusepy fuse3)
  # The player's tests run on a private PulseAudio and a private PipeWire. Installing a server
  # enables its user service for every user of the machine: the one that is not the user's own
  # is left out, and its tests skip.
  pulse=0 pipewire=0
  users_server pulseaudio pulseaudio.socket && pulse=1
  users_server pipewire-pulse pipewire-pulse.socket && pipewire=1
  if ((pipewire && !pulse)) && ! installed pulseaudio; then
    echo "Leaving out pulseaudio: this user's sound server is PipeWire (the PulseAudio tests skip)."
  else
    packages+=(pulseaudio)
  fi
  if ((pulse && !pipewire)) && ! installed pipewire-pulse; then
    echo "Leaving out pipewire-pulse and wireplumber: this user's sound server is PulseAudio (the PipeWire tests skip)."
  else
    packages+=(pipewire pipewire-pulse wireplumber)
  fi
fi
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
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
