#!/usr/bin/env bash
# The third-party libraries of the Windows build (liblzma for mkpatch, libFLAC
# for the CHD reader, libarchive for dumps kept in archives, GoogleTest for
# its tests), built once per machine and shared by every checkout. The static
# Linux release's libarchive is built here too, from the same source with the
# same few codecs: Debian's libarchive.a needs libraries that Debian ships no
# static build of (acl, zstd, lz4) and links in code the program never runs
# (xml2, nettle).
#
# No Debian package carries these libraries built for mingw-w64, so their
# Debian source packages are fetched (apt-get source, checked by apt and
# dpkg-source as usual; GoogleTest's source is Debian's installed googletest
# package) and built, static, with the project's mingw toolchain into a cache
# outside the checkout:
#
#   ${PATCHER_CACHE:-${XDG_CACHE_HOME:-~/.cache}/patcher}/mingw-w64/KEY
#
# KEY names what the libraries are made of: the Debian source version of each
# library (the machine's candidate for its -dev package, the same version
# whose copyright notice the release carries; the installed googletest), the
# mingw-w64 compiler's package version and the build recipe below. When any of them changes, the
# libraries are built again under the new key and older keys are removed.
# build/third_party/mingw of this checkout is a link to the current key,
# where the windows preset and scripts/release.sh find them.
#
# Several checkouts may run this at once (tests/release/run.sh does): one
# builds, under a lock, and the others wait for it and then find the key
# complete.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/debian_source.sh"
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${PATCHER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/patcher}/mingw-w64
link=$repo/build/third_party/mingw
native_link=$repo/build/third_party/linux-static

# The libraries and their recipe: Debian source package, the binary package
# whose candidate version keys it, the file that marks it installed, and
# its CMake options.
xz_options=()
flac_options=(-DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF
              -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF -DWITH_STACK_PROTECTOR=OFF
              -DWITH_FORTIFY_SOURCE=OFF)
# libarchive reads only: zip (deflate through zlib, stored), 7z (LZMA and
# LZMA2 through the liblzma built here) and tar. No crypto, XML, iconv, bzip2,
# zstd or lz4, and none of its programs.
archive_options=(-DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF
                 -DENABLE_NETTLE=OFF -DENABLE_OPENSSL=OFF -DENABLE_CNG=OFF -DENABLE_LIBB2=OFF
                 -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_ZSTD=OFF -DENABLE_BZip2=OFF
                 -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF
                 -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF
                 -DENABLE_LZMA=ON -DENABLE_ZLIB=ON -DENABLE_WERROR=OFF)
# For Windows, the static zlib and the liblzma built here: libarchive asks
# for each library's DLL form when it is given the import library, and a
# static program has no DLL to import from.
archive_windows_options=(-DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a
                         -DCMAKE_C_FLAGS=-DLZMA_API_STATIC)
# GoogleTest without GoogleMock, linking the C runtime as the tests do.
gtest_options=(-DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=ON)

xz_version=$(source_version liblzma-dev)
flac_version=$(source_version libflac-dev)
archive_version=$(source_version libarchive-dev)
gtest_version=$(dpkg-query -W -f='${source:Version}' googletest)
toolchain_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
native_version=$(dpkg-query -W -f='${Version}' gcc-12)
recipe_hash=$({ declare -p xz_options flac_options archive_options archive_windows_options gtest_options; cat "$repo/cmake/mingw-w64.cmake"; } | sha256sum | cut -c1-12)
key="xz-utils_${xz_version}-flac_${flac_version}-libarchive_${archive_version}-googletest_${gtest_version}-mingw_${toolchain_version}-gcc_${native_version}-${recipe_hash}"
key=${key//[^A-Za-z0-9._+-]/_}
prefix=$cache/$key

link_checkout() {
  mkdir -p "$(dirname "$link")"
  if [[ $(readlink "$link" 2>/dev/null) != "$prefix" ]]; then
    rm -rf "$link"
    ln -s "$prefix" "$link"
  fi
  if [[ $(readlink "$native_link" 2>/dev/null) != "$prefix/linux-static" ]]; then
    rm -rf "$native_link"
    ln -s "$prefix/linux-static" "$native_link"
  fi
}
built_or_locked && exit 0

work=$cache/work
rm -rf "$prefix" "$work/src" "$work/build"
mkdir -p "$work/src" "$work/build"

debian_sources

# build_library TARGET PACKAGE VERSION STAMP CMAKE_OPTIONS...: builds Debian's
# source of PACKAGE (the folder SOURCE_DIR when set, else fetched) with
# CMake, static, for TARGET: "windows" (the mingw-w64 toolchain, installed
# into $prefix) or "linux-static" (the machine's gcc, into
# $prefix/linux-static). STAMP (relative to the install folder) must
# exist afterwards.
build_library() {
  local target=$1 package=$2 version=$3
  local install=$prefix toolchain=(-DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake")
  if [[ $target == linux-static ]]; then
    install=$prefix/linux-static
    toolchain=(-DCMAKE_C_COMPILER=gcc -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)
  fi
  local stamp=$install/$4
  shift 4
  echo "setup: building $package $version for $target from Debian's source (once per machine, into $cache)"
  local source=${SOURCE_DIR:-}
  [[ -n $source ]] || source=$(fetch_debian_source "$package" "$version")
  [[ -n $source && -f $source/CMakeLists.txt ]] || { echo "setup: no CMake source for $package" >&2; return 1; }
  local build=$work/build/$package-$target
  cmake -S "$source" -B "$build" -G Ninja "${toolchain[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$install" \
    "$@" >/dev/null
  cmake --build "$build" >/dev/null
  cmake --install "$build" >/dev/null
  [[ -f $stamp ]] || { echo "setup: $package installed no $stamp" >&2; return 1; }
}

# liblzma, mkpatch's .xz encoder (xz-utils 5.4 builds it with CMake).
build_library windows xz-utils "$xz_version" lib/cmake/liblzma/liblzma-config.cmake "${xz_options[@]}"
# libFLAC, the CHD reader's cdfl codec: the C library alone.
build_library windows flac "$flac_version" lib/libFLAC.a "${flac_options[@]}"
# libarchive, for dumps kept in .zip and .7z archives: the static library
# alone, on the liblzma above.
build_library windows libarchive "$archive_version" lib/libarchive_static.a \
  -DLIBLZMA_INCLUDE_DIR="$prefix/include" -DLIBLZMA_LIBRARY="$prefix/lib/liblzma.a" \
  "${archive_windows_options[@]}" "${archive_options[@]}"
# The same for the static Linux release, on Debian's static liblzma and zlib.
build_library linux-static libarchive "$archive_version" lib/libarchive.a "${archive_options[@]}"
# GoogleTest, for the Windows tests (the Linux builds use Debian's libgtest).
SOURCE_DIR=/usr/src/googletest build_library windows googletest "$gtest_version" \
  lib/cmake/GTest/GTestConfig.cmake "${gtest_options[@]}"

echo "$key" >"$prefix/complete"
rm -rf "$work/src" "$work/build"
# Older keys are of packages this machine no longer has.
find "$cache" -mindepth 1 -maxdepth 1 -type d ! -name work ! -name "$key" -exec rm -rf {} +
link_checkout
