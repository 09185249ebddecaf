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
  zip unzip python3                                    # the release archives and their tests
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

# --- third-party libraries for the Windows build, from Debian's own sources ---
# No Debian package carries these libraries built for mingw-w64, so their
# Debian source packages are fetched (apt-get source, checked by apt and
# dpkg-source as usual) and built with the project's mingw toolchain into
# build/third_party/mingw, where the windows preset finds them.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
third_party=$repo/build/third_party
mingw_prefix=$third_party/mingw

# fetch_debian_source PACKAGE: unpacks Debian's source package PACKAGE into
# $third_party/src and prints the folder it unpacked to. The deb-src list is
# private to this script (the machine's own apt lists are not changed): it
# names the same archive and suites as the machine's Debian entries.
fetch_debian_source() {
  local package=$1 apt_dir=$third_party/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$third_party/src"
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  # The machine's Debian entries (deb822 stanzas and one-line lists), as deb-src.
  local parts=$apt_dir/parts
  rm -rf "$parts" && mkdir -p "$parts"
  : >"$apt_dir/empty.list"
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] || continue
    awk -v codename="$codename" '
      function flush() {
        if (stanza != "" && types ~ /(^| )deb( |$)/ && suites ~ ("(^| )" codename) && enabled != "no") {
          print stanza
        }
        stanza = ""; types = ""; suites = ""; enabled = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { types = $0; sub(/^Types:[ \t]*/, "", types); stanza = stanza "Types: deb-src\n"; next }
      /^Suites:/ { suites = $0; sub(/^Suites:[ \t]*/, "", suites) }
      /^Enabled:/ { enabled = $2 }
      { stanza = stanza $0 "\n" }
      END { flush() }' "$file" >>"$parts/debian-src.sources"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $file ]] || continue
    awk -v codename="$codename" '$1 == "deb" && $0 ~ (" " codename) { $1 = "deb-src"; print }' \
      "$file" >>"$parts/debian-src.list"
  done
  local apt_options=(-o "Dir::Etc::SourceList=$apt_dir/empty.list" -o "Dir::Etc::SourceParts=$parts"
                     -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
                     -o APT::Sandbox::User=root)
  apt-get "${apt_options[@]}" update -qq >&2
  rm -rf "$third_party/src/$package"[-_]*
  (cd "$third_party/src" && apt-get "${apt_options[@]}" source -qq "$package" >&2)
  find "$third_party/src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | sort | tail -n 1
}

# build_mingw_library PACKAGE STAMP CMAKE_OPTIONS...: builds Debian's source
# of PACKAGE with CMake and the mingw-w64 toolchain, static, installed into
# $mingw_prefix. STAMP (relative to the prefix) marks a finished build.
build_mingw_library() {
  local package=$1 stamp=$mingw_prefix/$2
  shift 2
  [[ -f $stamp ]] && return 0
  echo "setup: building $package for Windows from Debian's source (once)"
  local source
  source=$(fetch_debian_source "$package")
  [[ -n $source && -f $source/CMakeLists.txt ]] || { echo "setup: no CMake source for $package" >&2; return 1; }
  local build=$third_party/build/$package
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$mingw_prefix" \
    "$@" >/dev/null
  cmake --build "$build" >/dev/null
  cmake --install "$build" >/dev/null
  [[ -f $stamp ]]
}

# liblzma, mkpatch's .xz encoder (xz-utils 5.4 builds it with CMake).
build_mingw_library xz-utils lib/cmake/liblzma/liblzma-config.cmake
# libFLAC, the CHD reader's cdfl codec: the C library alone.
build_mingw_library flac lib/libFLAC.a -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF \
  -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
