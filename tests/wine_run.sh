#!/bin/sh
# Runs a cross-built program under Wine in the build's own prefix:
#   wine_run.sh LOADER PREFIX PROGRAM [ARGUMENT...]
#   wine_run.sh LOADER PREFIX --prepare     (only makes the prefix)
# The prefix is made on first need, once, whoever comes first: CTest lists a program's tests
# (which starts it) before the fixture test that makes the prefix has run.
set -eu
loader=$1
prefix=$2
shift 2
export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer to offer, and no menu entries in the user's own desktop.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=d}"

if [ ! -e "$prefix/.vq-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -e "$prefix/.vq-ready" ]; then
      rm -rf "$prefix"
      wineboot -i >/dev/null 2>&1
      # The registry reaches the disk once the server ends; later starts read it from there.
      wineserver -w
      test -f "$prefix/system.reg"
      touch "$prefix/.vq-ready"
    fi
  ) 9>"$prefix.lock"
fi

if [ "${1:-}" = "--prepare" ]; then
  exit 0
fi
exec "$loader" "$@"
