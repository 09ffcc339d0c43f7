#!/usr/bin/env bash
# What one call costs, for scripts that call a converter once per file: velmorandquist-cli
# against oggenc, side by side in one run.
#   --version, and the conversion of one 50 ms WAV (16-bit stereo, 44.1 kHz) at quality 0.1
#   (oggenc -q 1), CALLS calls each (default 30), alternating: median wall and CPU times, their
#   ratios, and the median of each round's own wall ratio (paired); the conversion also against
#   oggenc at nice 19, the priority of our worker;
#   the same two calls once each under callgrind: the instructions of every thread, which a busy
#   machine cannot blur; the goal is at most 1.1 times oggenc's for the conversion;
#   1,000 such files, one call each, through find | xargs -0 -n 1 -P N (N the CPUs), ROUNDS
#   rounds (default 3), alternating.
# Usage: bench/start_bench.sh [BUILD_DIR]   (CALLS=N, ROUNDS=N, FILES=N for other counts)
set -euo pipefail

build="${1:-build}"
calls="${CALLS:-30}"
rounds="${ROUNDS:-3}"
files="${FILES:-1000}"
cli="$build/bin/velmorandquist-cli"
timer="$build/bench/call_timer"
jobs=$(nproc)

for tool in "$cli" "$timer" oggenc valgrind find xargs; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "start_bench: $tool is missing (build first; oggenc comes with vorbis-tools," \
      "valgrind with make bench)" >&2
    exit 1
  fi
done
cli=$(realpath "$cli")

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/make_wav.sh"

median() { printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# Microseconds in the unit of the table: ms, or s for the runs of many calls.
unit=1000
in_unit() { awk -v us="$1" -v unit="$unit" 'BEGIN { printf (unit == 1000 ? "%.2f" : "%.3f"), us / unit }'; }

mkdir "$work/ours" "$work/peer"
make_wav_frames "$work/ours/short.wav" 2 16 2205
cp "$work/ours/short.wav" "$work/peer/short.wav"
# The options the settings would otherwise give, so that a settings file of the build tree's
# cannot change the work.
ours_convert=("$cli" -Q --quality 0.1 --existing overwrite "$work/ours/short.wav")
peer_convert=(oggenc -Q -q 1 -o "$work/peer/short.ogg" "$work/peer/short.wav")
peer19_convert=(oggenc -Q -q 1 -o "$work/peer/short19.ogg" "$work/peer/short.wav")

# Commands under call_timer, the first ours and the others oggenc's: one row per oggenc command
# with both medians of wall and CPU, their ratios and the median of each round's own wall ratio
# (paired). Arguments: one label per oggenc command, --, then the commands separated by --.
compare_calls() {
  local labels=()
  while [ "$1" != -- ]; do
    labels+=("$1")
    shift
  done
  "$timer" "$calls" "$@" >"$work/times"
  local wall_a cpu_a
  wall_a=$(median "$(awk '$1 == 0 { print $2 }' "$work/times")")
  cpu_a=$(median "$(awk '$1 == 0 { print $3 }' "$work/times")")
  local k wall_b cpu_b paired
  for ((k = 1; k <= ${#labels[@]}; k++)); do
    wall_b=$(median "$(awk -v k=$k '$1 == k { print $2 }' "$work/times")")
    cpu_b=$(median "$(awk -v k=$k '$1 == k { print $3 }' "$work/times")")
    # Each round's own ratio: the calls of one round ran on the same machine, moments apart.
    paired=$(median "$(awk -v k=$k '$1 == 0 { a[n0++] = $2 } $1 == k { b[n1++] = $2 }
      END { for (i = 0; i < n0 && i < n1; ++i) print a[i] / b[i] }' "$work/times")")
    printf '%-16s %9s %9s %9s %9s %7s %7s %7.2f\n' "${labels[k - 1]}" "$(in_unit "$wall_a")" \
      "$(in_unit "$wall_b")" "$(in_unit "$cpu_a")" "$(in_unit "$cpu_b")" \
      "$(ratio "$wall_a" "$wall_b")" "$(ratio "$cpu_a" "$cpu_b")" "$paired"
    if [ "$k" -eq 1 ]; then
      first_wall_ratio=$(ratio "$wall_a" "$wall_b")
    fi
  done
}

echo "One call: $calls calls each, alternating, medians in ms; ours is velmorandquist-cli," \
  "the WAV 50 ms of 16-bit stereo noise at 44.1 kHz, quality 0.1 (oggenc -q 1)"
printf '%-16s %9s %9s %9s %9s %7s %7s %7s\n' call "ours" "oggenc" "ours cpu" "ogg. cpu" \
  "wall" "cpu" paired
compare_calls --version -- "$cli" --version -- oggenc --version
# Our encoding runs on a worker at nice 19; on a busy machine that alone costs wall time, so
# oggenc is timed at that priority too.
compare_calls "50 ms WAV" "  oggenc nice 19" -- "${ours_convert[@]}" -- "${peer_convert[@]}" -- \
  nice -n 19 "${peer19_convert[@]}"
convert_wall_ratio=$first_wall_ratio

# Every thread's instructions, the dynamic loader's and the libraries' initialisers among them.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$@" \
    >/dev/null 2>"$work/valgrind.err" || {
    echo "start_bench: $1 failed under callgrind:" >&2
    cat "$work/valgrind.err" >&2
    exit 1
  }
  awk '/Collected :/ { print $NF }' "$work/valgrind.err"
}

echo
echo "Instructions (callgrind, every thread), one call each"
printf '%-16s %12s %12s %7s\n' call ours oggenc ratio
ours_version=$(instructions "$cli" --version)
peer_version=$(instructions oggenc --version)
printf '%-16s %12s %12s %7s\n' --version "$ours_version" "$peer_version" \
  "$(ratio "$ours_version" "$peer_version")"
ours_convert_ir=$(instructions "${ours_convert[@]}")
peer_convert_ir=$(instructions "${peer_convert[@]}")
convert_ratio=$(ratio "$ours_convert_ir" "$peer_convert_ir")
verdict=$(awk -v r="$ours_convert_ir" -v p="$peer_convert_ir" \
  'BEGIN { print (r <= 1.1 * p) ? "goal met" : "GOAL MISSED" }')
printf '%-16s %12s %12s %7s   (goal 1.10: %s; wall ratio %s)\n' "50 ms WAV" "$ours_convert_ir" \
  "$peer_convert_ir" "$convert_ratio" "$verdict" "$convert_wall_ratio"

# The same file as many times over, each contestant over its own copies.
for who in ours peer; do
  mkdir "$work/many-$who"
  for ((i = 0; i < files; i++)); do
    cp "$work/ours/short.wav" "$work/many-$who/$i.wav"
  done
done
echo
echo "$files calls of one 50 ms WAV each: find | xargs -0 -n 1 -P $jobs, $rounds rounds," \
  "alternating, medians in s"
calls=$rounds
unit=1000000
printf '%-16s %9s %9s %9s %9s %7s %7s %7s\n' "" "ours" "oggenc" "ours cpu" "ogg. cpu" \
  "wall" "cpu" paired
compare_calls "xargs -P $jobs" -- \
  bash -c "find '$work/many-ours' -name '*.wav' -print0 |
    xargs -0 -n 1 -P $jobs '$cli' -Q --quality 0.1 --existing overwrite" -- \
  bash -c "find '$work/many-peer' -name '*.wav' -print0 | xargs -0 -n 1 -P $jobs oggenc -Q -q 1"
