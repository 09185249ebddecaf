#!/usr/bin/env bash
# The third-party libraries of the web build (zlib, liblzma, libFLAC,
# libarchive and OpenSSL's libcrypto), cross-built once per machine with
# Debian's Emscripten from Debian's source packages, as
# scripts/windows_libraries.sh does for mingw-w64, into a cache outside the
# checkout:
#
#   ${PATCHER_CACHE:-${XDG_CACHE_HOME:-~/.cache}/patcher}/emscripten/KEY
#
# KEY names the Debian source version of each library, the emscripten
# package's version and the recipe below; a new key builds again and older
# keys are removed. KEY/emscripten-cache is Emscripten's own cache of its
# system libraries (libc, libc++, ...), which Debian ships frozen and
# read-only: the web preset builds into it too. build/third_party/web of
# this checkout links to the current key.
#
# Each library is built twice: for the program of one thread (KEY/lib) and
# for the program with threads, for pages that are cross-origin isolated
# (KEY/threads/lib): a program with threads has shared memory, which the
# linker takes only from code built for it.
#
# Emscripten's "ports" fetch their sources from the internet; none is used.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/debian_source.sh"
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${PATCHER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/patcher}/emscripten
link=$repo/build/third_party/web

# Emscripten's JS tools need the acorn of Debian's node-acorn at -O1 and
# above; the configure scripts run their test programs under Node, whose
# built-in fetch breaks the generated loader there (only for those commands:
# playwright-core needs it).
export NODE_PATH=/usr/share/nodejs
export EM_FROZEN_CACHE=
emscripten_toolchain=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake

zlib_options=(--static)
# liblzma alone matters; the xz programs build too, without their links.
xz_options=(-DBUILD_TESTING=OFF -DCREATE_XZ_SYMLINKS=OFF -DCREATE_LZMA_SYMLINKS=OFF)
xz_c_flags=-DLZMA_API_STATIC
threads_c_flags=-pthread
flac_options=(-DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF
              -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF -DWITH_STACK_PROTECTOR=OFF
              -DWITH_FORTIFY_SOURCE=OFF -DWITH_ASM=OFF -DENABLE_MULTITHREADING=OFF)
# The same few codecs as the Windows build: zip, 7z and tar readers only.
archive_options=(-DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF
                 -DENABLE_NETTLE=OFF -DENABLE_OPENSSL=OFF -DENABLE_CNG=OFF -DENABLE_LIBB2=OFF
                 -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_ZSTD=OFF -DENABLE_BZip2=OFF
                 -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF
                 -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF
                 -DENABLE_LZMA=ON -DENABLE_ZLIB=ON -DENABLE_WERROR=OFF)
openssl_options=(linux-generic32 no-asm no-threads no-shared no-dso no-engine no-tests)

zlib_version=$(source_version zlib1g-dev)
xz_version=$(source_version liblzma-dev)
flac_version=$(source_version libflac-dev)
archive_version=$(source_version libarchive-dev)
openssl_version=$(source_version libssl-dev)
toolchain_version=$(dpkg-query -W -f='${Version}' emscripten)
recipe_hash=$({ declare -p zlib_options xz_options xz_c_flags flac_options archive_options openssl_options
                declare -p threads_c_flags
                sed -n '/^build_all()/,$p' "${BASH_SOURCE[0]}"; } | sha256sum | cut -c1-12)
key="zlib_${zlib_version}-xz-utils_${xz_version}-flac_${flac_version}-libarchive_${archive_version}-openssl_${openssl_version}-emscripten_${toolchain_version}-${recipe_hash}"
key=${key//[^A-Za-z0-9._+-]/_}
prefix=$cache/$key

link_checkout() {
  mkdir -p "$(dirname "$link")"
  if [[ $(readlink "$link" 2>/dev/null) != "$prefix" ]]; then
    rm -rf "$link"
    ln -s "$prefix" "$link"
  fi
}
built_or_locked && exit 0

work=$cache/work
rm -rf "$prefix" "$work/src" "$work/build"
mkdir -p "$work/src" "$work/build" "$prefix"
export EM_CACHE=$prefix/emscripten-cache

debian_sources

# cmake_library DEST C_FLAGS PACKAGE VERSION STAMP CMAKE_OPTIONS...: Debian's
# source of PACKAGE built with CMake and Emscripten's toolchain, static,
# with C_FLAGS, into DEST; STAMP (relative to it) must exist afterwards.
cmake_library() {
  local dest=$1 c_flags=$2 package=$3 version=$4 stamp=$1/$5
  shift 5
  echo "setup: building $package $version for the web from Debian's source (once per machine, into $dest)"
  local source build=$work/build/$package
  source=$(fetch_debian_source "$package" "$version")
  rm -rf "$build"
  NODE_OPTIONS=--no-experimental-fetch emcmake cmake -S "$source" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$emscripten_toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$dest" -DCMAKE_FIND_ROOT_PATH="$dest" \
    -DCMAKE_C_BYTE_ORDER=LITTLE_ENDIAN -DCMAKE_C_FLAGS="$c_flags" \
    "$@" >/dev/null
  cmake --build "$build" -j 4 >/dev/null
  cmake --install "$build" >/dev/null
  [[ -f $stamp ]] || { echo "setup: $package installed no $5" >&2; return 1; }
}

# build_all DEST C_FLAGS: every library, built with C_FLAGS, into DEST.
build_all() {
  local dest=$1 c_flags=$2 source
  mkdir -p "$dest"
  # zlib: its own configure script.
  echo "setup: building zlib $zlib_version for the web from Debian's source (once per machine, into $dest)"
  source=$(fetch_debian_source zlib "$zlib_version")
  (cd "$source" && CFLAGS="-O2 $c_flags" NODE_OPTIONS=--no-experimental-fetch \
     emconfigure ./configure --prefix="$dest" "${zlib_options[@]}" >/dev/null &&
   emmake make -j 4 libz.a >/dev/null && emmake make install >/dev/null)
  [[ -f $dest/lib/libz.a ]] || { echo "setup: zlib installed no lib/libz.a" >&2; return 1; }

  cmake_library "$dest" "$c_flags $xz_c_flags" xz-utils "$xz_version" lib/liblzma.a "${xz_options[@]}"
  cmake_library "$dest" "$c_flags" flac "$flac_version" lib/libFLAC.a "${flac_options[@]}"
  # libarchive makes its shared library static here, under the static one's
  # name: only the static one is built, with make (Ninja refuses the two
  # rules), and installed by hand.
  echo "setup: building libarchive $archive_version for the web from Debian's source (once per machine, into $dest)"
  source=$(fetch_debian_source libarchive "$archive_version")
  local build=$work/build/libarchive
  rm -rf "$build"
  NODE_OPTIONS=--no-experimental-fetch emcmake cmake -S "$source" -B "$build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$emscripten_toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_FIND_ROOT_PATH="$dest" -DCMAKE_C_BYTE_ORDER=LITTLE_ENDIAN -DCMAKE_C_FLAGS="$c_flags" \
    -DZLIB_INCLUDE_DIR="$dest/include" -DZLIB_LIBRARY="$dest/lib/libz.a" \
    -DLIBLZMA_INCLUDE_DIR="$dest/include" -DLIBLZMA_LIBRARY="$dest/lib/liblzma.a" \
    "${archive_options[@]}" >/dev/null
  cmake --build "$build" -j 4 --target archive_static >/dev/null
  cp "$build/libarchive/libarchive.a" "$dest/lib/"
  cp "$source/libarchive/archive.h" "$source/libarchive/archive_entry.h" "$dest/include/"

  # OpenSSL's libcrypto alone, in portable C.
  echo "setup: building openssl $openssl_version for the web from Debian's source (once per machine, into $dest)"
  source=$(fetch_debian_source openssl "$openssl_version")
  (cd "$source" && CC=emcc AR=emar RANLIB=emranlib \
     ./Configure "${openssl_options[@]}" $c_flags --prefix="$dest" --libdir=lib >/dev/null &&
   make -j 4 CROSS_COMPILE= build_generated >/dev/null && make -j 4 CROSS_COMPILE= libcrypto.a >/dev/null)
  mkdir -p "$dest/include" "$dest/lib"
  cp -r "$source/include/openssl" "$dest/include/"
  cp "$source/libcrypto.a" "$dest/lib/"
}
build_all "$prefix" ""
rm -rf "$work/src" && mkdir -p "$work/src"   # zlib and OpenSSL build inside their sources
build_all "$prefix/threads" "$threads_c_flags"

echo "$key" >"$prefix/complete"
rm -rf "$work/src" "$work/build"
find "$cache" -mindepth 1 -maxdepth 1 -type d ! -name work ! -name "$key" -exec rm -rf {} +
link_checkout
