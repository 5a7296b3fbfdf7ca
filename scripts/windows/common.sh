# Shared by the scripts of the Windows build (sourced, not run).
#
# The cross-built libraries live in a cache outside any work tree, one prefix per library and
# version: $MELOVA_WINDOWS_CACHE (default /var/cache/melova-windows)/<package>-<version>-r<recipe>.
# A prefix is reused while the Debian source version and the recipe revision stay the same; a
# prefix without its .complete stamp is a build that stopped half-way and is made again.

win_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
win_cache=${MELOVA_WINDOWS_CACHE:-/var/cache/melova-windows}
win_triple=x86_64-w64-mingw32
# At most 8 jobs: the build machine is shared.
win_jobs=${MELOVA_WINDOWS_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}

# The libraries, in build order, each with its Debian source package, the host package whose
# version it must match (Qt's host tools come from the host's qt6-base) and its recipe
# revision: raise the revision when a recipe changes, so the cache is made again.
win_libs=(openssl sqlcipher sdl2 sndfile gtest qt)
declare -A win_src=([openssl]=openssl [sqlcipher]=sqlcipher [sdl2]=libsdl2 [sndfile]=libsndfile
                    [gtest]=googletest [qt]=qt6-base)
declare -A win_host_pkg=([openssl]=libssl-dev [sqlcipher]=libsqlcipher-dev [sdl2]=libsdl2-dev
                         [sndfile]=libsndfile1-dev [gtest]=libgtest-dev [qt]=qt6-base-dev)
declare -A win_recipe=([openssl]=1 [sqlcipher]=1 [sdl2]=2 [sndfile]=1 [gtest]=1 [qt]=3)

# apt with a configuration of its own in the cache: deb-src twins of the machine's Debian
# entries (those signed with the archive's keyring), its own lists and downloads. The machine's
# sources, lists and cache are left as they are.
win_apt_dir=$win_cache/apt
win_apt_opts=(-o "Dir::Etc::SourceList=$win_apt_dir/one-line.list" -o "Dir::Etc::SourceParts=$win_apt_dir/parts"
              -o "Dir::State::Lists=$win_apt_dir/lists" -o "Dir::Cache=$win_apt_dir"
              -o "Dir::Cache::archives=$win_apt_dir/archives" -o "APT::Sandbox::User=root"
              -o "Acquire::Languages=none")
win_apt_setup() {
  local f
  mkdir -p "$win_apt_dir/lists/partial" "$win_apt_dir/archives/partial" "$win_apt_dir/parts"
  : > "$win_apt_dir/parts/private.sources"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS=""; ORS="\n\n" }
         /debian-archive-keyring/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >> "$win_apt_dir/parts/private.sources"
  done
  : > "$win_apt_dir/one-line.list"
  if [ -f /etc/apt/sources.list ]; then
    awk '$1 == "deb" && /debian/ { $1 = "deb-src"; print }' /etc/apt/sources.list > "$win_apt_dir/one-line.list"
  fi
  if ! grep -q '^Types: deb-src' "$win_apt_dir/parts/private.sources" && ! [ -s "$win_apt_dir/one-line.list" ]; then
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    printf 'deb-src http://deb.debian.org/debian %s main\n' "$codename" > "$win_apt_dir/one-line.list"
  fi
  # Fetched again once a day; stale lists serve where the archive cannot be reached.
  if [ -z "$(find "$win_apt_dir/lists" -maxdepth 1 -name '*Sources*' -mtime -1 -print -quit 2>/dev/null)" ]; then
    win_log "apt-get update (private lists in $win_apt_dir)"
    apt-get "${win_apt_opts[@]}" -qq update || win_log "apt-get update failed: using the lists there are"
  fi
}

# The source version of each library: that of the host's own package where the archive has
# it, so that the Windows build carries the same code as the Linux one and Qt's host tools fit
# the cross-built Qt; otherwise (a security update replaced it) the archive's versions, newest
# first. win_candidates lists them in that order; win_ver takes the first that is in the
# cache already, else the first (build-libs moves on to the next where one cannot be fetched).
declare -A win_ver=() win_candidates=()
win_resolve_versions() {
  local l host avail list v
  win_apt_setup
  for l in "${win_libs[@]}"; do
    host=$(dpkg-query -W -f='${source:Version}' "${win_host_pkg[$l]}" 2>/dev/null || true)
    avail=$(apt-cache "${win_apt_opts[@]}" showsrc "${win_src[$l]}" 2>/dev/null | sed -n 's/^Version: //p' | sort -urV)
    list=""
    if [ -n "$host" ] && { [ -z "$avail" ] || grep -qxF "$host" <<<"$avail"; }; then list=$host; fi
    for v in $avail; do [ "$v" = "$host" ] || list+="${list:+ }$v"; done
    win_candidates[$l]=$list
    win_ver[$l]=${list%% *}
    for v in $list; do
      if [ -f "$(win_prefix_for "$l" "$v")/.complete" ]; then win_ver[$l]=$v; break; fi
    done
  done
}

win_prefix_for() { printf '%s/%s-%s-r%s\n' "$win_cache" "${win_src[$1]}" "${2//[:~+]/_}" "${win_recipe[$1]}"; }

win_version() { printf '%s\n' "${win_ver[$1]:-}"; }

win_prefix() {
  [ -n "${win_ver[$1]:-}" ] || return 1
  win_prefix_for "$1" "${win_ver[$1]}"
}

win_complete() {
  local p
  p=$(win_prefix "$1") && [ -f "$p/.complete" ]
}

# Every prefix joined by ';' for CMake, or by ':' for the scripts (after win_resolve_versions).
win_prefixes() {
  local sep=$1 out="" l p
  for l in "${win_libs[@]}"; do
    p=$(win_prefix "$l") || continue
    out+="${out:+$sep}$p"
  done
  printf '%s\n' "$out"
}

win_log() { printf '[windows] %s\n' "$*" >&2; }
