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
