#!/usr/bin/env bash
# Installs every Debian package the project needs that is not there yet, and
# the Windows build's third-party libraries. Quick and silent when everything
# is already there.
#
#   scripts/setup.sh [--linux-only]   --linux-only: the native builds' packages
#                                     only (the demo); no Windows toolchain,
#                                     Wine, web toolchain, browser or their
#                                     libraries
set -euo pipefail

linux_only=0
while (($#)); do
  case $1 in
    --linux-only) linux_only=1; shift ;;
    *) echo "usage: scripts/setup.sh [--linux-only]" >&2; exit 2 ;;
  esac
done

packages=(
  cmake ninja-build g++ clang-14 libclang-rt-14-dev   # native builds, sanitizers, libFuzzer
  googletest libgtest-dev libbenchmark-dev             # tests (source for mingw, prebuilt native) and benchmarks
  libssl-dev                                           # SHA-256 on Linux
  liblzma-dev xz-utils                                 # mkpatch's encoder; the tests' fixtures and reference decoder
  xdelta3 time openssl jq                              # the full-size benchmark and its comparisons
  zlib1g-dev libflac-dev                               # the CHD reader's zlib and libFLAC
  libarchive-dev 7zip                                  # dumps in archives; 7zz makes the tests' .7z files
  mame-tools                                           # chdman (CHD test files)
  sox flac                                             # the rip tests' WAV and FLAC files
  zip unzip python3                                    # the release archives and their tests
  clang-format                                         # scripts/format.sh
)
windows_packages=(
  g++-mingw-w64-x86-64-posix wine                      # the Windows build and its test runs
  libz-mingw-w64-dev                                   # the CHD reader's zlib for Windows
  dpkg-dev                                             # apt-get source: the Windows libraries below
)
web_packages=(
  emscripten                                           # the web build (scripts/web_libraries.sh, preset web)
  chromium                                             # the web page's tests (tests/web), headless
  fonts-wqy-microhei                                   # Chinese text in its screenshots
)
# npm comes with Node.js from some sources and as a package of its own in Debian.
command -v npm >/dev/null || web_packages+=(npm)
((linux_only)) || packages+=("${windows_packages[@]}" "${web_packages[@]}")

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
((linux_only)) && exit 0

# Wine builds its prefix on first use; do it once here, not inside a timed test.
if [[ ! -d ${WINEPREFIX:-$HOME/.wine} ]]; then
  WINEDEBUG=-all wineboot --init >/dev/null 2>&1 || true
fi

# The Windows build's liblzma, libFLAC and libarchive, and the static Linux
# release's libarchive, built once per machine.
"$(dirname "${BASH_SOURCE[0]}")/windows_libraries.sh"

# The web build's libraries, once per machine, and the page tests'
# playwright-core, at the version its lock file pins.
"$(dirname "${BASH_SOURCE[0]}")/web_libraries.sh"
web_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/web" && pwd)
if [[ ! -f $web_tests/node_modules/.package-lock.json ||
      $web_tests/package-lock.json -nt $web_tests/node_modules/.package-lock.json ]]; then
  echo "setup: installing playwright-core for the page's tests (npm ci)"
  npm ci --prefix "$web_tests" --no-audit --no-fund --loglevel=error >/dev/null
fi
