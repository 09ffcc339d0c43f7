#!/usr/bin/env bash
# Builds libogg, libvorbis and soxr for Windows as static libraries, from their release
# archives, for one architecture:
#   scripts/build_windows_deps.sh ARCH ARCHIVES PREFIX
# ARCH is i686 or x86_64; ARCHIVES the folder that holds libogg-1.3.5.tar.gz,
# libvorbis-1.3.7.tar.gz and soxr-0.1.3.tar.gz (the versions Debian 12 ships, so that both
# builds run the same library code); PREFIX where they are installed. Each archive's SHA-256
# is checked against the sum written here before it is unpacked. A PREFIX built from the same
# archives by the same script is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 3 ]; then
  echo "usage: build_windows_deps.sh i686|x86_64 ARCHIVES PREFIX" >&2
  exit 2
fi
arch=$1
archives=$2
prefix=$3
case "$arch" in
  i686|x86_64) ;;
  *) echo "build_windows_deps.sh: no architecture named '$arch' (i686, x86_64)" >&2; exit 2 ;;
esac

# The upstream release tags, as `git archive --prefix=NAME-VERSION/ TAG` makes them.
sums="71a242330f15fb7205bc3cca571eeb4111b0e01aca70cdd8cb7e438860af5647  libogg-1.3.5.tar.gz
54ae803956b403a0e0ed34f9b79df1f4a5704e0621ba1b77a10cfbe17b23533c  libvorbis-1.3.7.tar.gz
8ed6d749f661ace465b083bcfa6c316fa8eddb068ca25edb5b8456aff30afee3  soxr-0.1.3.tar.gz"

if [ ! -d "$archives" ]; then
  echo "build_windows_deps.sh: no folder $archives with the libraries' archives" \
       "(the README's Windows section says how to make them)" >&2
  exit 2
fi
if ! (cd "$archives" && sha256sum --quiet --check - <<<"$sums"); then
  echo "build_windows_deps.sh: an archive in $archives is missing or not the release" \
       "it should be; nothing was unpacked" >&2
  exit 1
fi

toolchain=$PWD/cmake/mingw-$arch.cmake
stamp="$prefix/.built-from"
wanted="$sums
$(sha256sum "$0" "$toolchain" | cut -d' ' -f1)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)

# One library: unpack, configure for Windows, build and install into the prefix.
build() {
  local name=$1
  shift
  tar -xzf "$archives/$name.tar.gz" -C "$work"
  cmake -S "$work/$name" -B "$work/$name-build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVQ_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log" >&2; exit 1; }
  cmake --build "$work/$name-build" -j "$(nproc)" >>"$work/$name.log" 2>&1 ||
    { tail -40 "$work/$name.log" >&2; exit 1; }
  cmake --install "$work/$name-build" >>"$work/$name.log" 2>&1 ||
    { tail -40 "$work/$name.log" >&2; exit 1; }
}

build libogg-1.3.5 -DINSTALL_DOCS=OFF
build libvorbis-1.3.7 -DCMAKE_PREFIX_PATH="$prefix"
build soxr-0.1.3 -DWITH_OPENMP=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
  -DWITH_LSR_BINDINGS=OFF

# The licences that a program linking them statically carries.
mkdir -p "$prefix/licences"
tar -xzf "$archives/libogg-1.3.5.tar.gz" -C "$work" libogg-1.3.5/COPYING
cp "$work/libogg-1.3.5/COPYING" "$prefix/licences/libogg.txt"
cp "$work/libvorbis-1.3.7/COPYING" "$prefix/licences/libvorbis.txt"
cp "$work/soxr-0.1.3/LICENCE" "$prefix/licences/soxr.txt"
cp "$work/soxr-0.1.3/COPYING.LGPL" "$prefix/licences/soxr-COPYING.LGPL.txt"

echo "$wanted" >"$stamp"
