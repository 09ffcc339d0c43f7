#!/usr/bin/env bash
# Fails unless every Windows executable named imports only DLLs that Windows itself ships, so
# that the programs run from a bare folder: the C and C++ runtimes, the thread library and the
# codecs are linked in statically.
#   scripts/check_windows_imports.sh BUILD_FOLDER|FILE.exe...
# A folder stands for the programs in its bin/ (e.g. build-windows-x86_64 build-windows-i686).
# Each file is read by the objdump of its own architecture; every DLL it imports is listed.
set -euo pipefail

# Windows' own DLLs, lower case; api-ms-win-* and ext-ms-win-* are the system's API sets.
system_dlls=(
  kernel32.dll kernelbase.dll ntdll.dll user32.dll gdi32.dll comctl32.dll comdlg32.dll
  shell32.dll shlwapi.dll advapi32.dll ole32.dll oleaut32.dll uxtheme.dll dwmapi.dll
  imm32.dll version.dll shcore.dll dsound.dll winmm.dll msvcrt.dll ucrtbase.dll bcrypt.dll
  ws2_32.dll crypt32.dll secur32.dll
)

if [ $# -eq 0 ]; then
  echo "usage: $0 BUILD_FOLDER|FILE.exe..." >&2
  exit 2
fi

files=()
for argument in "$@"; do
  if [ -d "$argument" ]; then
    found=("$argument"/bin/*.exe)
    if [ ! -e "${found[0]}" ]; then
      echo "check_windows_imports: no programs in $argument/bin" >&2
      exit 1
    fi
    files+=("${found[@]}")
  elif [ -f "$argument" ]; then
    files+=("$argument")
  else
    echo "check_windows_imports: no such folder or file: $argument" >&2
    exit 1
  fi
done

is_system_dll() {
  local name="${1,,}"
  case "$name" in
    api-ms-win-*.dll | ext-ms-win-*.dll) return 0 ;;
  esac
  local dll
  for dll in "${system_dlls[@]}"; do
    [ "$name" = "$dll" ] && return 0
  done
  return 1
}

failed=0
for file in "${files[@]}"; do
  format=$(x86_64-w64-mingw32-objdump -f "$file" | sed -n 's/.*file format //p')
  case "$format" in
    pei-x86-64) objdump=x86_64-w64-mingw32-objdump ;;
    pei-i386) objdump=i686-w64-mingw32-objdump ;;
    *) echo "FAIL $file: not a Windows executable (${format:-unknown format})"; failed=1; continue ;;
  esac
  mapfile -t dlls < <("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: *//p')
  if [ ${#dlls[@]} -eq 0 ]; then
    echo "FAIL $file: no import table read"
    failed=1
    continue
  fi
  foreign=()
  for dll in "${dlls[@]}"; do
    is_system_dll "$dll" || foreign+=("$dll")
  done
  if [ ${#foreign[@]} -gt 0 ]; then
    echo "FAIL $file ($format) imports DLLs that Windows does not ship: ${foreign[*]}"
    failed=1
  else
    echo "ok   $file ($format): ${dlls[*]}"
  fi
done
exit $failed
