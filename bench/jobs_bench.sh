#!/usr/bin/env bash
# A folder job on every core: 60 generated WAV files of uneven lengths (2 to 60 seconds, mono
# and stereo, 8 and 16 bits) converted by velmorandquist-cli with --jobs 1, 2, 4 and the
# default, and by find | xargs -0 -n 1 -P N oggenc with the default's N, alternating who goes
# first, several rounds, all over the same files. Prints the median wall and CPU times, the
# speed-ups against --jobs 1, the ratio against xargs, our peak memory at the default, and how
# busy the rest of the machine was meanwhile. Our workers run at nice 19, as the window's
# does; on a shared machine that alone costs wall time, so xargs is also timed at nice 19.
# The real window runs among them too, on its default workers and with --jobs 1, under an
# Xvfb of its own with a real drop (bench/window_bench drop), timed from the drop to its
# "Completed." box, with its peak memory.
# Usage: bench/jobs_bench.sh [BUILD_DIR] [QUALITY]   (QUALITY one of 0.1 ... 1.0, default 0.5;
# ROUNDS=N for another number of rounds, default 5; FILES=N for another number of files;
# WINDOW=0 leaves the window out)
set -euo pipefail

build="${1:-build}"
quality="${2:-0.5}"
rounds="${ROUNDS:-5}"
files="${FILES:-60}"
cli="$build/bin/velmorandquist-cli"
program="$build/bin/velmorandquist"
driver="$build/bench/window_bench"
window="${WINDOW:-1}"

tools=("$cli" oggenc /usr/bin/time find xargs)
[ "$window" = 1 ] && tools+=("$program" "$driver" Xvfb)
for tool in "${tools[@]}"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "jobs_bench: $tool is missing (build first; oggenc comes with vorbis-tools)" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
snd="$work/snd"
mkdir -p "$snd"

# The default of --jobs: the CPUs this process may run on.
jobs_default=$(nproc)
physical=$(lscpu -p=core,socket 2>/dev/null | grep -v '^#' | sort -u | wc -l)
((physical > 0)) || physical=$jobs_default
ticks=$(getconf CLK_TCK)

# shellcheck source=bench/make_wav.sh
source "$(dirname "$0")/make_wav.sh"

sizes=()
for ((i = 0; i < files; i++)); do
  channels=$((1 + i % 2))
  bits=$(((i / 2) % 2 == 0 ? 16 : 8))
  # 2 to 60 seconds, spread unevenly over the files.
  seconds=$((2 + (i * 37) % 59))
  make_wav "$(printf '%s/take_%02d.wav' "$snd" "$i")" "$channels" "$bits" "$seconds"
  sizes+=("$(stat -c %s "$(printf '%s/take_%02d.wav' "$snd" "$i")")")
done
wav_mib=$(du -sm --apparent-size "$snd" | awk '{ print $1 }')
# What peak memory may reach at the default: the N largest sources and 16 MiB per worker.
bound_kib=$(printf '%s\n' "${sizes[@]}" | sort -rn | head -n "$jobs_default" |
  awk -v n="$jobs_default" '{ s += $1 } END { printf "%d", s / 1024 + n * 16384 }')

peer_quality=$(awk -v q="$quality" 'BEGIN { printf "%g", q * 10 }')
declare -A wall cpu others
peak_kib=0
window_peak_kib=0

# Busy and all jiffies of the whole machine.
machine_jiffies() { awk '/^cpu / { print $2 + $3 + $4 + $7 + $8 + $9, $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9 }' /proc/stat; }

# Runs one contestant; appends its wall and CPU seconds (user + system) and the cores that the
# rest of the machine kept busy meanwhile.
measure() {
  local who=$1
  shift
  rm -f "$snd"/*.ogg
  read -r busy0 _ < <(machine_jiffies)
  if [ "${who:0:1}" = w ]; then
    # The window's driver times the job itself, from the drop to the notice.
    "$@" >"$work/out.$who" 2>&1 </dev/null || {
      echo "jobs_bench: the window run failed:" >&2
      cat "$work/out.$who" >&2
      exit 1
    }
    read -r _ w _ u _ m <"$work/out.$who"
    s=0
    ((m > window_peak_kib)) && window_peak_kib=$m
  else
    /usr/bin/time -f '%e %U %S %M' -o "$work/time.$who" "$@" >"$work/out.$who" 2>&1 </dev/null
    read -r w u s m <"$work/time.$who"
  fi
  read -r busy1 _ < <(machine_jiffies)
  wall[$who]+="$w "
  cpu[$who]+="$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }') "
  others[$who]+="$(awk -v b="$((busy1 - busy0))" -v t="$ticks" -v u="$u" -v s="$s" -v w="$w" \
    'BEGIN { o = w > 0 ? (b / t - u - s) / w : 0; print o < 0 ? 0 : o }') "
  if [ "$who" = jdefault ] && ((m > peak_kib)); then peak_kib=$m; fi
  if [ "$(ls "$snd"/*.ogg | wc -l)" -ne "$files" ]; then
    echo "jobs_bench: $who did not write $files files" >&2
    cat "$work/out.$who" >&2
    exit 1
  fi
}

ours() { measure "j$1" "$cli" --jobs "$2" --quality "$quality" --existing overwrite "$snd"; }
peer() {
  measure "$1" bash -c "$2 find '$snd' -name '*.wav' -print0 |
    $2 xargs -0 -n 1 -P $jobs_default oggenc -Q -q $peer_quality"
}

window_run() { measure "w$1" "$driver" drop "$program" "$snd" "$files" "$quality" $2; }

contestants=(j1 j2 j4 jdefault xargs xargs19)
[ "$window" = 1 ] && contestants+=(wdefault w1)
run_one() {
  case $1 in
    wdefault) window_run default "" ;;
    w1) window_run 1 1 ;;
    j1) ours 1 1 ;;
    j2) ours 2 2 ;;
    j4) ours 4 4 ;;
    jdefault) ours default "$jobs_default" ;;
    xargs) peer xargs "" ;;
    xargs19) peer xargs19 "nice -n 19" ;;
  esac
}

# Every N must write the very same files.
ours 1 1
(cd "$snd" && md5sum ./*.ogg) >"$work/sums.1"
ours default "$jobs_default"
(cd "$snd" && md5sum ./*.ogg) >"$work/sums.default"
if ! cmp -s "$work/sums.1" "$work/sums.default"; then
  echo "jobs_bench: --jobs $jobs_default wrote other files than --jobs 1" >&2
  exit 1
fi
unset wall cpu others
declare -A wall cpu others
peak_kib=0

for ((round = 0; round < rounds; round++)); do
  # A different first contestant every round, so that none always gets the warmer machine.
  count=${#contestants[@]}
  for ((k = 0; k < count; k++)); do
    run_one "${contestants[$(((k + round) % count))]}"
  done
done

median() { printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
row() {
  printf '  %-28s %8.2f %8.2f %8.1f\n' "$1" "$(median "${wall[$2]}")" "$(median "${cpu[$2]}")" \
    "$(median "${others[$2]}")"
}
ratio() { awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.2f", a / b }'; }
speedup() {
  local n=$1 who=$2 base=${3:-j1} what=${4:---jobs}
  awk -v a="$(median "${wall[$base]}")" -v b="$(median "${wall[$who]}")" -v n="$n" -v p="$physical" \
    -v what="$what" \
    'BEGIN { m = n < p ? n : p; printf "  speed-up %s %-3d %6.2f   (target >= 0.8 x %d = %.1f)\n",
             what, n, a / b, m, 0.8 * m }'
}

echo "jobs: $files WAV files of 2 to 60 seconds, $wav_mib MiB of WAV, quality $quality" \
  "(oggenc -q $peer_quality), $rounds rounds; $(nproc) CPUs, $physical physical cores;" \
  "default --jobs $jobs_default"
echo "  files written by --jobs 1 and --jobs $jobs_default: identical"
echo "  median seconds                   wall      cpu   others (cores busy meanwhile)"
row "--jobs 1" j1
row "--jobs 2" j2
row "--jobs 4" j4
row "--jobs $jobs_default (default)" jdefault
row "xargs -P $jobs_default oggenc" xargs
row "xargs -P $jobs_default oggenc at nice 19" xargs19
if [ "$window" = 1 ]; then
  row "window, $jobs_default workers (default)" wdefault
  row "window --jobs 1" w1
fi
speedup 2 j2
speedup 4 j4
speedup "$jobs_default" jdefault
echo "  ratio default/xargs   wall $(ratio "${wall[jdefault]}" "${wall[xargs]}")" \
  "  at equal priority $(ratio "${wall[jdefault]}" "${wall[xargs19]}")" \
  "  cpu $(ratio "${cpu[jdefault]}" "${cpu[xargs]}")   (target <= 1.0)"
awk -v p="$peak_kib" -v b="$bound_kib" -v n="$jobs_default" 'BEGIN {
  printf "  peak memory at --jobs %d: %.1f MiB (target <= the %d largest WAV files + %d x 16 MiB = %.1f MiB)\n",
         n, p / 1024, n, n, b / 1024 }'
if [ "$window" = 1 ]; then
  speedup "$jobs_default" wdefault w1 "window over window --jobs 1, N ="
  echo "  ratio window/xargs    wall $(ratio "${wall[wdefault]}" "${wall[xargs]}")" \
    "  at equal priority $(ratio "${wall[wdefault]}" "${wall[xargs19]}")" \
    "  window/velmorandquist-cli $(ratio "${wall[wdefault]}" "${wall[jdefault]}")   (target <= 1.0)"
  # The window's own libraries (Qt, SDL) come on top of the job's bound.
  awk -v p="$window_peak_kib" -v b="$bound_kib" -v n="$jobs_default" 'BEGIN {
    printf "  window peak memory, %d workers: %.1f MiB (the job'"'"'s bound %.1f MiB, plus Qt and SDL)\n",
           n, p / 1024, b / 1024 }'
fi
