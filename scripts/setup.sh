#!/usr/bin/env bash
# Installs every Debian package the project needs that is not there yet.
# Quick and silent when everything is already installed.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang-14 libclang-rt-14-dev   # native builds, sanitizers, libFuzzer
  googletest libbenchmark-dev                          # tests and benchmarks
  libssl-dev                                           # SHA-256 on Linux
  liblzma-dev xz-utils                                 # fixtures and reference decoder (tests only)
  g++-mingw-w64-x86-64-posix wine                      # the Windows build and its test runs
  xdelta3 time openssl jq                              # the full-size benchmark and its comparisons
  zlib1g-dev libflac-dev libz-mingw-w64-dev            # the CHD reader's zlib and libFLAC
  mame-tools dpkg-dev                                  # chdman (CHD test files); apt-get source
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Wine builds its prefix on first use; do it once here, not inside a timed test.
if [[ ! -d ${WINEPREFIX:-$HOME/.wine} ]]; then
  WINEDEBUG=-all wineboot --init >/dev/null 2>&1 || true
fi

# libFLAC for the static Windows build (the CHD reader's cdfl codec): built
# with the mingw-w64 cross toolchain from Debian's own source package of the
# archive this machine uses, into build/third_party/ (gitignored). Quick when
# already built.
root=$(cd "$(dirname "$0")/.." && pwd)
third_party="$root/build/third_party"
flac_prefix="$third_party/mingw-w64"

# fetch_debian_source SRCPKG: unpacks Debian's source package SRCPKG into
# $third_party/src/, through a private deb-src list made from this machine's
# own Debian archives (the machine's apt lists stay as they are); dpkg-source
# verifies what it unpacks.
fetch_debian_source() {
  local package=$1 apt_dir="$third_party/apt" list
  list="$apt_dir/sources.list"
  mkdir -p "$apt_dir/lists/partial" "$third_party/src"
  {
    { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
      sed -n 's/^deb \(.*\)/deb-src \1/p'
    # deb822 stanzas of the enabled .sources files, as one-line deb-src entries.
    for sources in /etc/apt/sources.list.d/*.sources; do
      [[ -f $sources ]] || continue
      awk '
        function flush() {
          if (types ~ /(^| )deb( |$)/ && uris != "")
            for (i = split(uris, u, " "); i > 0; i--)
              for (j = split(suites, s, " "); j > 0; j--)
                printf "deb-src %s%s %s %s\n", (key != "" ? "[signed-by=" key "] " : ""), u[i], s[j], comps
          types = uris = suites = comps = key = ""
        }
        /^[ \t]*$/ { flush(); next }
        /^#/ { next }
        /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
        /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
        /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
        /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0 }
        /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); key = $0 }
        END { flush() }' "$sources"
    done
  } >"$list"
  local apt_options=(-o "Dir::Etc::SourceList=$list" -o Dir::Etc::SourceParts=-
                     -o "Dir::State::Lists=$apt_dir/lists" -o Dir::Cache::pkgcache=
                     -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root)
  apt-get "${apt_options[@]}" -qq update
  (cd "$third_party/src" && apt-get "${apt_options[@]}" -qq source "$package" >/dev/null)
}

if [[ ! -f $flac_prefix/lib/libFLAC.a ]]; then
  echo "setup: building libFLAC for mingw-w64 from Debian's source package"
  flac_source=
  [[ -d $third_party/src ]] &&
    flac_source=$(find "$third_party/src" -maxdepth 1 -type d -name 'flac-*' | head -n 1)
  if [[ -z $flac_source ]]; then
    fetch_debian_source flac
    flac_source=$(find "$third_party/src" -maxdepth 1 -type d -name 'flac-*' | head -n 1)
  fi
  cmake -S "$flac_source" -B "$third_party/build-flac-mingw-w64" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$flac_prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_CXXLIBS=OFF \
    -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF \
    -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF \
    >/dev/null
  cmake --build "$third_party/build-flac-mingw-w64" >/dev/null
  cmake --install "$third_party/build-flac-mingw-w64" >/dev/null
fi
