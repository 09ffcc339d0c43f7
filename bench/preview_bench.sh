#!/usr/bin/env bash
# The preview side by side with vorbis-tools: LoadOggFile against oggdec on a 60-second 16-bit
# stereo 44.1 kHz Ogg (median wall times, alternating, and the median of each run's ratio), the
# time to mix one 100 ms half with 4 voices sounding, and the peak memory of the terminal player
# on a 10-minute WAV (SDL's dummy driver; stopped with Ctrl-C once the file is loaded).
# Usage: bash bench/preview_bench.sh BUILD_DIR   (RUNS=N for another number of runs, default 9)
set -euo pipefail

build="${1:-build}"
runs="${RUNS:-9}"
bench="$build/bench/preview_bench"
encode="$build/bench/encode_bench"
cli="$build/bin/velmorandquist-cli"
for program in "$bench" "$encode" "$cli"; do
  if [ ! -x "$program" ]; then
    echo "no $program: build first (make bench does)" >&2
    exit 1
  fi
done
if ! command -v oggdec >/dev/null; then
  echo "oggdec is missing: install vorbis-tools (scripts/install_deps.sh)" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$encode" make-wav "$work/bench.wav" 60
"$encode" encode "$work/bench.wav" "$work/bench.ogg" 0.5 >/dev/null

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
timed() {
  local report
  report=$( { TIMEFORMAT='%R'; time "$@" >/dev/null; } 2>&1 )
  wall=$report
}

ours=() peer=() paired=()
for run in $(seq 1 "$runs"); do
  order="ours peer"
  [ $((run % 2)) -eq 0 ] && order="peer ours"
  for who in $order; do
    if [ "$who" = ours ]; then
      timed "$bench" load-ogg "$work/bench.ogg"; ours+=("$wall")
    else
      timed oggdec -Q -R -o /dev/null "$work/bench.ogg"; peer+=("$wall")
    fi
  done
  paired+=("$(awk -v o="${ours[-1]}" -v p="${peer[-1]}" 'BEGIN { print o / p }')")
done
awk -v o="$(median "${ours[@]}")" -v p="$(median "${peer[@]}")" -v r="$(median "${paired[@]}")" \
  -v n="$runs" 'BEGIN { printf "decode 60 s Ogg: LoadOggFile %.3f s, oggdec -R %.3f s, ratio %.3f, paired %.3f (%d runs; target at most 1.02)\n", o, p, o / p, r, n }'

echo "mixer, 4 voices, one 100 ms half: $("$bench" mix 2000) (target at most 1%)"

"$encode" make-wav "$work/long.wav" 600
wav_bytes=$(stat -c %s "$work/long.wav")
SDL_AUDIODRIVER=dummy /usr/bin/time -f '%M' -o "$work/rss" "$cli" --play wav "$work/long.wav" \
  2>/dev/null &
player=$!
sleep 4
# GNU time ignores Ctrl-C itself; the player is its child.
pkill -INT -P "$player" || true
wait "$player" || true
peak_kib=$(tail -n 1 "$work/rss")
limit_kib=$(( wav_bytes / 1024 + 16 * 1024 ))
verdict=$([ "$peak_kib" -le "$limit_kib" ] && echo within || echo ABOVE)
echo "--play wav, 10-minute WAV of $wav_bytes bytes: peak $peak_kib KiB ($verdict the file's size + 16 MiB = $limit_kib KiB)"
