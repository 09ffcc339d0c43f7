#!/usr/bin/env bash
# Large sources on several workers, and the system calls each new file costs.
# 1. COUNT WAV files of SIZE_MB megabytes each (16-bit stereo noise at 44.1 kHz; six of 600 MB
#    by default) converted by velmorandquist-cli with --jobs 1, with --jobs JOBS, and with
#    --jobs JOBS under `ulimit -v LIMIT_KB` (2500000 by default, which holds three of them but
#    not six): the wall time, the speed-up against --jobs 1, the peak resident memory and the
#    counters, which must read Ok COUNT every time.
# 2. strace -f -c over TINY (1,000) WAV files of 10 ms: the system calls of velmorandquist-cli
#    --jobs 1 and of oggenc per file, where no .ogg exists yet and where each replaces one.
# Usage: bench/memory_bench.sh [BUILD_DIR]   (SIZE_MB, COUNT, JOBS, LIMIT_KB, TINY)
set -euo pipefail

build="${1:-build}"
size_mb="${SIZE_MB:-600}"
count="${COUNT:-6}"
jobs="${JOBS:-6}"
limit_kb="${LIMIT_KB:-2500000}"
tiny="${TINY:-1000}"
cli="$build/bin/velmorandquist-cli"
driver="$build/bench/window_bench"

for tool in "$cli" "$driver" oggenc strace /usr/bin/time; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "memory_bench: $tool is missing (build first; make bench installs the rest)" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/make_wav.sh
source "$(dirname "$0")/make_wav.sh"
mkdir -p "$work/big"
make_wav "$work/big/take_0.wav" 2 16 $((size_mb * 1000000 / 176400))
for ((i = 1; i < count; i++)); do
  cp "$work/big/take_0.wav" "$work/big/take_$i.wav"
done

# One run: label, the shell's limit (or "none"), the number of jobs.
run_big() {
  local label=$1 limit=$2 n=$3
  find "$work/big" -name '*.ogg' -delete
  (
    if [ "$limit" != none ]; then ulimit -v "$limit"; fi
    /usr/bin/time -f '%e %M' -o "$work/time" "$cli" --jobs "$n" --quality 0.1 \
      --existing overwrite "$work/big" >"$work/out" 2>&1 </dev/null
  ) || true
  local wall peak counters
  read -r wall peak <"$work/time"
  counters=$(grep '^Find ' "$work/out" || echo "no counters")
  printf '  %-34s %9.1f %10.0f   %s\n' "$label" "$wall" "$((peak / 1024))" "$counters"
  echo "$wall" >"$work/wall.$label"
  if ! grep -q "Ok $count  Skip 0  Error 0" "$work/out"; then
    sed 's/^/    /' "$work/out" | grep -v '^    take_' >&2 || true
  fi
}

echo "$count WAV files of $size_mb MB (16-bit stereo, 44.1 kHz), quality 0.1"
printf '  %-34s %9s %10s   %s\n' "" "wall s" "peak MiB" "counters"
run_big "--jobs 1" none 1
run_big "--jobs $jobs" none "$jobs"
run_big "--jobs $jobs, ulimit -v $limit_kb" "$limit_kb" "$jobs"
one=$(cat "$work/wall.--jobs 1")
for label in "--jobs $jobs" "--jobs $jobs, ulimit -v $limit_kb"; do
  awk -v a="$one" -v b="$(cat "$work/wall.$label")" -v l="$label" \
    'BEGIN { printf "  speed-up of %s against --jobs 1: %.2f\n", l, a / b }'
done
rm -rf "$work/big"

# The calls of every thread, as strace -c counts them, divided by the number of files.
calls_per_file() {
  strace -f -c -o "$work/strace" "$@" >/dev/null 2>&1 </dev/null
  awk -v n="$tiny" '$NF == "total" { printf "%.2f", $(NF - 2) / n }' "$work/strace"
}

declare -A result
mkdir -p "$work/tiny"
"$driver" make-wavs "$work/tiny" "$tiny"
echo "system calls per file over $tiny WAV files of 10 ms (strace -f -c)"
printf '  %-28s %10s %12s\n' "" "new .ogg" "replacing"
for who in cli oggenc; do
  find "$work/tiny" -name '*.ogg' -delete
  for round in new replacing; do
    case $who in
      cli) result[$round]=$(calls_per_file "$cli" --jobs 1 --quality 0.1 --existing overwrite \
        -Q "$work/tiny") ;;
      oggenc) result[$round]=$(calls_per_file oggenc -Q -q 1 "$work/tiny"/*.wav) ;;
    esac
  done
  name=$([ "$who" = cli ] && echo "velmorandquist-cli --jobs 1" || echo "oggenc")
  printf '  %-28s %10s %12s\n' "$name" "${result[new]}" "${result[replacing]}"
done
