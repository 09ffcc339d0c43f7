#!/usr/bin/env bash
# Every file of program code above the platform layer, and the test support that builds
# anywhere, compiles for Windows as it stands: with mingw-w64's compilers for x86_64 and i686,
# syntax only. Nothing above the layer may include a header of one system, so a call that
# only Linux has shows up here before anyone tries a Windows build.
#   scripts/check_portability.sh BUILD   (BUILD holds the generated headers: a configured tree)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
if [ ! -d "$build/generated" ]; then
  echo "check_portability.sh: no generated headers in $build (configure it first)" >&2
  exit 2
fi

mapfile -t sources < <(ls app/*.cpp app/cli/*.cpp batch/*.cpp settings/*.cpp preview/*.cpp \
                           resources/*.cpp tests/support/*.cpp 2>/dev/null)
mapfile -t headers < <(ls app/*.h app/cli/*.h batch/*.h settings/*.h preview/*.h resources/*.h \
                           platform/*.h tests/support/*.h 2>/dev/null)

status=0

# Headers that only one system has, or that Windows has only in part (mingw brings a
# unistd.h, which would hide a call that Windows lacks).
system_headers='(unistd|fcntl|dirent|dlfcn|poll|termios|pthread|sched|signal|csignal|pwd|grp|libgen|glob|fnmatch|wordexp|syslog|netdb|spawn|strings|wchar|cwchar|windows|winbase|io|direct|conio)\.h|sys/[a-z_/]+\.h|linux/[a-z_/]+\.h|bits/[a-z_/]+\.h'
if grep -n -E "^[[:space:]]*#[[:space:]]*include[[:space:]]*<(${system_headers})>" \
     "${sources[@]}" "${headers[@]}"; then
  echo "check_portability.sh: the lines above include a system's own header above the layer" >&2
  status=1
fi

# The Vorbis, Ogg, soxr and GoogleTest headers, and nothing else of /usr/include, so that a system header
# is never found there by accident.
includes=$(mktemp -d)
trap 'rm -rf "$includes"' EXIT
ln -s /usr/include/vorbis "$includes/vorbis"
ln -s /usr/include/ogg "$includes/ogg"
ln -s /usr/include/soxr.h "$includes/soxr.h"
# GoogleTest's headers, for the test support.
ln -s /usr/include/gtest "$includes/gtest"
ln -s /usr/include/gmock "$includes/gmock"

for compiler in x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix; do
  if ! command -v "$compiler" >/dev/null; then
    echo "check_portability.sh: $compiler is missing (scripts/install_deps.sh windows)" >&2
    exit 2
  fi
  failed=0
  for source in "${sources[@]}"; do
    if ! "$compiler" -std=c++20 -fsyntax-only -Wall -Wextra -I. -I"$build/generated" \
         -I"$includes" "$source" 2>"$includes/errors"; then
      echo "== $compiler: $source" >&2
      head -20 "$includes/errors" >&2
      failed=$((failed + 1))
    fi
  done
  echo "check_portability.sh: $compiler: ${#sources[@]} files, $failed failed"
  if [ "$failed" -ne 0 ]; then
    status=1
  fi
done
exit $status
