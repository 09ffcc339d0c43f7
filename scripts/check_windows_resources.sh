#!/usr/bin/env bash
# Fails unless every Windows program in the build folders named carries the resources it
# should, read back from the executable itself by windres: the version resource with the
# project's version (as the build folder's CMake cache holds it) and nothing else in it, the
# group icon "0" with its 32 x 32 16-colour image, and the manifest.
#   scripts/check_windows_resources.sh BUILD_FOLDER...
# e.g. build-windows-x86_64 build-windows-i686: every .exe in BUILD_FOLDER/bin.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 BUILD_FOLDER..." >&2
  exit 2
fi

failed=0
fail() {
  echo "FAIL $1: $2"
  failed=1
}

check_program() {
  local file="$1" version="$2"
  local format windres
  format=$(x86_64-w64-mingw32-objdump -f "$file" | sed -n 's/.*file format //p')
  case "$format" in
    pei-x86-64) windres=x86_64-w64-mingw32-windres ;;
    pei-i386) windres=i686-w64-mingw32-windres ;;
    *) fail "$file" "not a Windows executable"; return ;;
  esac
  local rc
  if ! rc=$("$windres" -J coff -i "$file" -O rc 2>&1); then
    fail "$file" "windres could not read its resources: $rc"
    return
  fi
  local before=$failed

  # The version resource's fixed part, as windres writes it: fields that are zero are left
  # out, so a product version or flags line is a fault.
  local fixed
  fixed=$(sed -n '/VERSIONINFO$/,/^BEGIN/p' <<<"$rc" | sed -e 's/^ *//' -e '/VERSIONINFO$/d' \
          -e '/^BEGIN/d')
  local -a parts
  IFS=. read -r -a parts <<<"$version"
  local numbers="${parts[0]:-0}, ${parts[1]:-0}, ${parts[2]:-0}, ${parts[3]:-0}"
  local expected="FILEVERSION $numbers
FILEFLAGSMASK 0x17
FILEOS 0x4
FILETYPE 0x1"
  if [ "$(grep -c 'VERSIONINFO$' <<<"$rc")" -ne 1 ]; then
    fail "$file" "not exactly one version resource"
  elif [ "$fixed" != "$expected" ]; then
    fail "$file" "the version resource's fixed part reads
$fixed
instead of
$expected"
  fi
  # The one string block with its one string, and the translation.
  local blocks strings
  blocks=$(grep -o 'BLOCK "[0-9a-fA-F]\{8\}"' <<<"$rc" || true)
  strings=$(grep -o 'VALUE "[^"]*", "[^"]*"' <<<"$rc" || true)
  [ "$blocks" = 'BLOCK "041104b0"' ] || fail "$file" "string blocks: ${blocks:-none}"
  [ "$strings" = "VALUE \"FileVersion\", \"$numbers\"" ] ||
    fail "$file" "strings: ${strings:-none}"
  grep -q 'VALUE "Translation", 0x411, 1200$' <<<"$rc" ||
    fail "$file" "no translation 0x0411, 0x04b0"

  # The group icon "0", whose first image is the drawn one: 32 x 32, 16 colours, 4 bits.
  local group
  group=$(sed -n '/^"0" 14 /,/^END/p' <<<"$rc")
  if [ -z "$group" ]; then
    fail "$file" "no group icon \"0\""
  elif ! grep -q '"\\040\\040\\020\\000", 1, 4,' <<<"$group"; then
    fail "$file" "the group icon \"0\" has no 32 x 32 16-colour image"
  fi

  # The manifest: themed controls, per-monitor DPI awareness, long paths, and the system's
  # code page left alone.
  local manifest
  manifest=$(sed -n '/^1 24 /,/^END/p' <<<"$rc")
  if [ -z "$manifest" ]; then
    fail "$file" "no manifest"
  else
    local want
    for want in 'name=""Microsoft.Windows.Common-Controls"" version=""6.0.0.0""' \
                '>PerMonitorV2, PerMonitor</dpiAwareness>' '>true/pm</dpiAware>' \
                '>true</longPathAware>'; do
      grep -qF "$want" <<<"$manifest" || fail "$file" "the manifest lacks $want"
    done
    if grep -q activeCodePage <<<"$manifest"; then
      fail "$file" "the manifest sets an active code page"
    fi
  fi
  [ "$failed" = "$before" ] && echo "ok   $file ($format): version $numbers, icon 0, manifest"
  return 0
}

for folder in "$@"; do
  cache="$folder/CMakeCache.txt"
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache" 2>/dev/null || true)
  if [ -z "$version" ]; then
    fail "$folder" "no project version in its CMakeCache.txt"
    continue
  fi
  programs=("$folder"/bin/*.exe)
  if [ ! -e "${programs[0]}" ]; then
    fail "$folder" "no programs in bin/"
    continue
  fi
  for program in "${programs[@]}"; do
    check_program "$program" "$version"
  done
done
exit $failed
