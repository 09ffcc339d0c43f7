#!/usr/bin/env bash
# The Windows terminal front end under Wine against the Linux one: the same folder of sources
# (FILES WAV files of SECONDS_EACH s, 16-bit stereo 44.1 kHz noise, default 8 of 30 s) converted by
# each, alternated, ROUNDS rounds (default 5), one worker (-j 1) so that the figure is the
# encoder's own; then with every CPU (-j N). Prints the median wall times and the median of
# each round's own ratio (Windows / Linux) per architecture. Wine's start is in the figure, as
# it is in every call of a script under Wine; the "--version" row shows what a call costs
# before any conversion.
# Usage: bench/windows_bench.sh LINUX_BUILD WINDOWS_BUILD...
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: windows_bench.sh LINUX_BUILD WINDOWS_BUILD..." >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
linux_cli=$(realpath "$1")/bin/velmorandquist-cli
shift
files="${FILES:-8}"
seconds="${SECONDS_EACH:-30}"
rounds="${ROUNDS:-5}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$here/make_wav.sh"
mkdir "$work/sources"
for ((i = 1; i <= files; i++)); do
  make_wav "$work/sources/$i.wav" 2 16 "$seconds"
done

median() { printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# run_once PROGRAM... : seconds for one conversion of a fresh copy of the sources.
run_once() {
  rm -rf "$work/run" && cp -r "$work/sources" "$work/run"
  local start end
  start=$(now)
  (cd "$work" && "$@" -Q run) >/dev/null
  end=$(now)
  elapsed "$start" "$end"
}

printf '%-28s %5s %12s %12s %8s\n' "build" "jobs" "Linux s" "Windows s" "ratio"
for windows_build in "$@"; do
  windows_build=$(realpath "$windows_build")
  exe=$windows_build/bin/velmorandquist-cli.exe
  case "$(x86_64-w64-mingw32-objdump -f "$exe" | grep -o 'file format [a-z0-9-]*')" in
    *pei-i386) loader=wine ;;
    *) loader=/usr/lib/wine/wine64 ;;
  esac
  wine=(sh "$here/../tests/wine_run.sh" "$loader" "$windows_build/wine-prefix")
  "${wine[@]}" --prepare
  # A 32-bit program that Wine cannot start ends at once, silently: check it converted.
  run_once "${wine[@]}" "$exe" -j 1 >/dev/null
  if [ ! -f "$work/run/1.ogg" ]; then
    echo "windows_bench: $exe made no .ogg under Wine" >&2
    exit 1
  fi
  linux_times="" windows_times="" ratios=""
  for ((round = 0; round < rounds; round++)); do
    start=$(now); "$linux_cli" --version >/dev/null; l=$(elapsed "$start" "$(now)")
    start=$(now); "${wine[@]}" "$exe" --version >/dev/null; w=$(elapsed "$start" "$(now)")
    linux_times+=" $l" windows_times+=" $w"
    ratios+=" $(awk -v a="$w" -v b="$l" 'BEGIN { printf "%.3f", a / b }')"
  done
  printf '%-28s %5s %12s %12s %8s\n' "$(basename "$windows_build")" "--version" \
    "$(median "$linux_times")" "$(median "$windows_times")" "$(median "$ratios")"
  for jobs in 1 "$(nproc)"; do
    linux_times="" windows_times="" ratios=""
    for ((round = 0; round < rounds; round++)); do
      l=$(run_once "$linux_cli" -j "$jobs")
      w=$(run_once "${wine[@]}" "$exe" -j "$jobs")
      linux_times+=" $l" windows_times+=" $w"
      ratios+=" $(awk -v a="$w" -v b="$l" 'BEGIN { printf "%.3f", a / b }')"
    done
    printf '%-28s %5s %12s %12s %8s\n' "$(basename "$windows_build")" "$jobs" \
      "$(median "$linux_times")" "$(median "$windows_times")" "$(median "$ratios")"
  done
done
