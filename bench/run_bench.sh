#!/usr/bin/env bash
# Our reader and encoder against oggenc on a generated 60-second 16-bit stereo 44.1 kHz WAV,
# at qualities 0.1 and 1.0: median wall time of each, the ratio, and our peak memory.
# CPU time (user + system) is shown too, and the median of the ratios of each run's pair: on
# a shared machine whose speed drifts, that pairing cancels most of the drift.
# Usage: bash bench/run_bench.sh BUILD_DIR   (RUNS=N for another number of runs, default 5)
set -euo pipefail

build="${1:-build}"
runs="${RUNS:-5}"
bench="$build/bench/encode_bench"
if [ ! -x "$bench" ]; then
  echo "no $bench: build first (make bench does)" >&2
  exit 1
fi
if ! command -v oggenc >/dev/null; then
  echo "oggenc is missing: install vorbis-tools (scripts/install_deps.sh)" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
wav="$work/bench.wav"
"$bench" make-wav "$wav" 60
wav_bytes=$(stat -c %s "$wav")

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Runs a command; sets wall and cpu (seconds) from bash's own timer.
timed() {
  local report
  report=$( { TIMEFORMAT='%R %U %S'; time "$@" >"$work/stdout"; } 2>&1 )
  wall=$(awk '{ print $1 }' <<<"$report")
  cpu=$(awk '{ print $2 + $3 }' <<<"$report")
}

echo "WAV: 60 s, 16-bit stereo, 44100 Hz, $wav_bytes bytes; $runs runs each, alternating"
printf '%-7s %9s %9s %6s %7s %9s %9s %6s %10s %10s\n' quality "ours s" "oggenc s" ratio paired \
  "ours cpu" "ogg. cpu" ratio "ours bytes" "oggenc b."
peak_kib=0
for quality in 0.1 1.0; do
  # oggenc takes the quality times ten.
  q10=$(awk -v q="$quality" 'BEGIN { printf "%g", q * 10 }')
  ours_wall=() ours_cpu=() peer_wall=() peer_cpu=() paired=()
  for run in $(seq 1 "$runs"); do
    # Alternate who goes first, so that neither always gets the warmer machine.
    order="ours peer"
    [ $((run % 2)) -eq 0 ] && order="peer ours"
    for who in $order; do
      if [ "$who" = ours ]; then
        timed "$bench" encode "$wav" "$work/ours.ogg" "$quality"
        ours_wall+=("$wall") ours_cpu+=("$cpu")
        kib=$(awk '/peak_rss_kib/ { print $2 }' "$work/stdout")
        [ "$kib" -gt "$peak_kib" ] && peak_kib=$kib
      else
        timed oggenc -Q -q "$q10" -o "$work/peer.ogg" "$wav"
        peer_wall+=("$wall") peer_cpu+=("$cpu")
      fi
    done
    paired+=("$(awk -v o="${ours_wall[-1]}" -v p="${peer_wall[-1]}" 'BEGIN { print o / p }')")
  done
  awk -v q="$quality" -v ow="$(median "${ours_wall[@]}")" -v pw="$(median "${peer_wall[@]}")" \
      -v pr="$(median "${paired[@]}")" \
      -v oc="$(median "${ours_cpu[@]}")" -v pc="$(median "${peer_cpu[@]}")" \
      -v ob="$(stat -c %s "$work/ours.ogg")" -v pb="$(stat -c %s "$work/peer.ogg")" \
    'BEGIN { printf "%-7s %9.3f %9.3f %6.3f %7.3f %9.3f %9.3f %6.3f %10d %10d\n",
             q, ow, pw, ow / pw, pr, oc, pc, oc / pc, ob, pb }'
done
limit_kib=$(( wav_bytes / 1024 + 16 * 1024 ))
verdict=$([ "$peak_kib" -le "$limit_kib" ] && echo within || echo ABOVE)
echo "our peak memory: $peak_kib KiB ($verdict the WAV's size + 16 MiB = $limit_kib KiB)"
echo "target wall-time ratio: at most 1.02 (ratio: of the medians; paired: median of each run's ratio)"
