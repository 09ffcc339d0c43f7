#!/usr/bin/env bash
# Installs the Debian packages of the sets named on the command line (run when none is):
#   run      building and running both programs
#   test     the tests and the benchmarks, on top of run
#   fuzz     the libFuzzer targets: clang and its fuzzer runtime
#   package  the Debian package and its checks
#   bench    what the benchmarks need beyond the tests: valgrind for the instruction counts,
#            strace for the system calls per file
#   screenshots  a real window manager for the screenshots beside the bare Xvfb
#   windows  building for Windows and testing under Wine: the mingw-w64 compilers, Wine for
#            both architectures (wine32 is i386's, whose architecture is added first),
#            GoogleTest's sources to cross-compile, NSIS for the installers, and PulseAudio
#            for the sound that Wine plays
# Idempotent: packages already installed are left alone, and apt is not touched at all
# when nothing is missing. To add a package, add it to its set below.
set -euo pipefail
cd "$(dirname "$0")/.."

run=(
  g++ make cmake pkg-config
  libvorbis-dev libogg-dev
  qt6-base-dev qt6-qpa-plugins qt6-wayland
  libsdl2-dev zlib1g-dev
  libsoxr-dev
)
# The dialogs' fonts, in the one list that the Debian package's dependencies come from too.
mapfile -t dialog_fonts < <(grep -E '^[a-z0-9]' packaging/dialog_fonts)
run+=("${dialog_fonts[@]}")

test=(
  googletest libgtest-dev libgmock-dev
  xvfb xauth libx11-dev desktop-file-utils
  vorbis-tools time
  # groff lays the manual pages out for their test.
  groff-base
  # A Wayland compositor on its headless backend, for the title bars of the message boxes.
  weston
  # The dialogs' second stand-in face, which the text-fit test also lays them out with.
  fonts-noto-cjk
)

bench=(
  valgrind strace
)

screenshots=(
  openbox
)

fuzz=(
  clang libclang-rt-dev
)

windows=(
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  wine wine64 wine32:i386
  googletest nsis
  # A sound server for Wine to play into, and its recorder.
  pulseaudio pulseaudio-utils
)

# dpkg-dev: dpkg-buildflags and dpkg-shlibdeps; file: CPack finds the programs with it;
# devscripts: hardening-check; appstream: appstreamcli.
package=(
  dpkg-dev file lintian appstream devscripts
)

sets=("$@")
if [ ${#sets[@]} -eq 0 ]; then
  sets=(run)
fi
packages=()
for set in "${sets[@]}"; do
  case "$set" in
    run) packages+=("${run[@]}") ;;
    test) packages+=("${test[@]}") ;;
    fuzz) packages+=("${fuzz[@]}") ;;
    package) packages+=("${package[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    screenshots) packages+=("${screenshots[@]}") ;;
    windows) packages+=("${windows[@]}") ;;
    *) echo "install_deps.sh: no set named '$set' (run, test, fuzz, package, bench," \
         "screenshots, windows)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

# A package of another architecture needs that architecture known to dpkg before apt's lists
# are read.
for p in "${missing[@]}"; do
  case "$p" in
    *:i386)
      if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
      fi ;;
  esac
done

echo "installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
