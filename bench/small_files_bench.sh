#!/usr/bin/env bash
# Folders of many tiny files against oggenc: 1,000 and 10,000 WAV files of 10 ms (8 kHz,
# 16-bit mono) at quality 0.1, converted side by side in one run, alternating, several rounds,
# each contestant over its own copy of the folder:
#   oggenc -Q -q 1 over the files, one process (also at nice 19, the priority of our worker);
#   velmorandquist-cli --jobs 1 on the folder (one source after another, as the window);
#   the real window, build/bin/velmorandquist under an Xvfb of its own on its default workers
#   (the CPUs it may run on), the folder dropped onto it from another X client; timed from
#   the drop to its "Completed." box;
#   find | xargs -0 -n 1 -P N oggenc, one oggenc per file on as many processes as the window
#   has workers.
# With ORDINARY=1 the same four also run on the 20 ordinary files of bench/batch_bench.sh
# (5 to 30 s of noise, mono and stereo, 8 and 16 bits) at quality 0.5, and then oggenc and
# velmorandquist-cli --jobs 1 once each under callgrind over the same files: the instructions
# of every thread, which a shared machine's drift in wall time cannot blur.
# Prints median wall seconds (and CPU seconds of our processes), the ratios of the medians to
# oggenc's, the median of each round's own ratio to oggenc (paired), and the window's ratio
# to xargs.
# Usage: bench/small_files_bench.sh [BUILD_DIR]
#   (COUNTS="1000 10000" for other folder sizes, ROUNDS=N rounds, default 3; ORDINARY=1)
set -euo pipefail

build="${1:-build}"
counts="${COUNTS:-1000 10000}"
rounds="${ROUNDS:-3}"
cli="$build/bin/velmorandquist-cli"
program="$build/bin/velmorandquist"
driver="$build/bench/window_bench"

jobs_default=$(nproc)  # the window's default number of workers

for tool in "$cli" "$program" "$driver" oggenc Xvfb /usr/bin/time find xargs; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "small_files_bench: $tool is missing (build first; oggenc comes with vorbis-tools)" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

median() { printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.3f", a / b }'; }

declare -A wall cpu paired

# One contestant under /usr/bin/time: appends its wall and CPU seconds.
timed() {
  local who=$1
  shift
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >"$work/out.$who" 2>&1 </dev/null || {
    echo "small_files_bench: $who failed:" >&2
    cat "$work/out.$who" >&2
    exit 1
  }
  read -r w u s <"$work/time"
  wall[$who]+="$w "
  cpu[$who]+="$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }') "
}

clean() { find "$1" -name '*.ogg' -delete; }

# Folder set name, number of files, quality; the folders are $work/$set/{peer,peer19,cli,window,xargs}.
run_set() {
  local set=$1 files=$2 quality=$3
  local q10
  q10=$(awk -v q="$quality" 'BEGIN { printf "%g", q * 10 }')
  local order=(peer cli window peer19 xargs)
  for who in peer peer19 cli window xargs; do wall[$set.$who]=""; cpu[$set.$who]=""; paired[$set.$who]=""; done
  for ((round = 0; round < rounds; round++)); do
    for who in "${order[@]}"; do
      local folder="$work/$set/$who"
      clean "$folder"
      case $who in
        peer) timed "$set.$who" oggenc -Q -q "$q10" "$folder"/*.wav ;;
        peer19) timed "$set.$who" nice -n 19 oggenc -Q -q "$q10" "$folder"/*.wav ;;
        xargs)
          timed "$set.$who" bash -c "find '$folder' -name '*.wav' -print0 |
            xargs -0 -n 1 -P $jobs_default oggenc -Q -q $q10"
          ;;
        cli) timed "$set.$who" "$cli" --jobs 1 --quality "$quality" --existing overwrite "$folder" ;;
        window)
          "$driver" drop "$program" "$folder" "$files" "$quality" >"$work/out.window" || {
            echo "small_files_bench: the window run failed" >&2
            exit 1
          }
          read -r _ w _ c _ <"$work/out.window"
          wall[$set.$who]+="$w "
          cpu[$set.$who]+="$c "
          ;;
      esac
    done
    # Each round's own ratio to oggenc: a shared machine's drift mostly cancels in it.
    local last
    for who in peer peer19 cli window xargs; do
      last=$(echo ${wall[$set.$who]} | awk '{ print $NF }')
      paired[$set.$who]+="$(awk -v a="$last" -v b="$(echo ${wall[$set.peer]} | awk '{ print $NF }')" \
        'BEGIN { printf "%.4f", a / b }') "
    done
    # Rotate, so that nobody always gets the warmer machine.
    order=("${order[@]:1}" "${order[0]}")
  done
  local check
  check=$(find "$work/$set/cli" -name '*.ogg' | wc -l)
  if [ "$check" -ne "$files" ]; then
    echo "small_files_bench: velmorandquist-cli wrote $check of $files files" >&2
    exit 1
  fi
  echo "$set: $files WAV files, quality $quality (oggenc -q $q10), $rounds rounds"
  printf '  %-28s %8s %8s %8s %14s %14s\n' "median seconds" wall cpu "/ oggenc" "/ oggenc nice" \
    "paired / ogg"
  for who in peer peer19 cli window xargs; do
    local name
    case $who in
      peer) name="oggenc" ;;
      peer19) name="oggenc at nice 19" ;;
      cli) name="velmorandquist-cli" ;;
      window) name="window (Xvfb, real drop)" ;;
      xargs) name="xargs -P $jobs_default oggenc" ;;
    esac
    printf '  %-28s %8.3f %8.3f %8s %14s %14.3f\n' "$name" "$(median "${wall[$set.$who]}")" \
      "$(median "${cpu[$set.$who]}")" "$(ratio "${wall[$set.$who]}" "${wall[$set.peer]}")" \
      "$(ratio "${wall[$set.$who]}" "${wall[$set.peer19]}")" "$(median "${paired[$set.$who]}")"
  done
  echo "  window, $jobs_default workers, / xargs -P $jobs_default oggenc:" \
    "$(ratio "${wall[$set.window]}" "${wall[$set.xargs]}")"
}

for files in $counts; do
  mkdir -p "$work/tiny$files"
  "$driver" make-wavs "$work/tiny$files/peer" "$files"
  for who in peer19 cli window xargs; do cp -r "$work/tiny$files/peer" "$work/tiny$files/$who"; done
  run_set "tiny$files" "$files" 0.1
done

if [ "${ORDINARY:-0}" = 1 ]; then
  # The 20 files of batch_bench.sh: noise, so that silence helps neither encoder.
  # shellcheck source=bench/make_wav.sh
  source "$(dirname "$0")/make_wav.sh"
  mkdir -p "$work/ordinary/peer"
  for i in $(seq 0 19); do
    channels=$((1 + i % 2)) bits=$(((i / 2) % 2 == 0 ? 16 : 8)) seconds=$((5 + (i * 11) % 26))
    make_wav "$work/ordinary/peer/$(printf 'take_%02d.wav' "$i")" "$channels" "$bits" "$seconds"
  done
  for who in peer19 cli window xargs; do cp -r "$work/ordinary/peer" "$work/ordinary/$who"; done
  run_set ordinary 20 0.5
  if command -v valgrind >/dev/null 2>&1; then
    # Every thread's instructions: callgrind adds them up in one file per process.
    instructions() {
      rm -f "$work/callgrind.out"
      valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$@" \
        >/dev/null 2>"$work/callgrind.log" </dev/null || {
        echo "small_files_bench: callgrind failed on $1:" >&2
        cat "$work/callgrind.log" >&2
        exit 1
      }
      awk '/^summary:/ { print $2 }' "$work/callgrind.out"
    }
    clean "$work/ordinary/peer"
    clean "$work/ordinary/cli"
    peer_ir=$(instructions oggenc -Q -q 5 "$work"/ordinary/peer/*.wav)
    cli_ir=$(instructions "$cli" --jobs 1 --quality 0.5 --existing overwrite "$work/ordinary/cli")
    echo "ordinary: instructions under callgrind, every thread"
    printf '  %-28s %16s\n' oggenc "$peer_ir" velmorandquist-cli "$cli_ir"
    awk -v a="$cli_ir" -v b="$peer_ir" 'BEGIN { printf "  %-28s %16.4f\n", "ratio to oggenc", a / b }'
  else
    echo "ordinary: no valgrind, so no instruction counts (apt-get install valgrind)"
  fi
fi
echo "targets: window <= 1.25 x oggenc on the tiny files, velmorandquist-cli <= 1.05 x;" \
  "both <= 1.02 x on the ordinary files; window <= 0.5 x xargs on 1,000 tiny files;" \
  "velmorandquist-cli's instructions <= 1.005 x"
