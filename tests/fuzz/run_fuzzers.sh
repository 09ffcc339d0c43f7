#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS on JOBS processes.
# Usage: run_fuzzers.sh BUILD_FOLDER SECONDS JOBS [TARGET...]
# Each target's corpus lives in BUILD_FOLDER/corpus/TARGET, seeded from the committed inputs
# and kept between runs. What a run finds (crashes, leaks, timeouts, out-of-memory) goes to
# BUILD_FOLDER/findings/TIME/TARGET with the input that caused it; the exit status is 1 when
# anything was found.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:?build folder}
seconds=${2:?seconds per target}
jobs=${3:?processes per target}
shift 3

cmake -S . -B "$build" -DVQ_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target vq_fuzz_targets -j "$jobs"
build=$(cd "$build" && pwd)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in tests/fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

findings="$build/findings/$(date +%Y%m%d-%H%M%S)"
# The targets' scratch folders: in memory where there is a tmpfs, and removed at the end even
# when a crashing process could not remove its own.
scratch=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/vq-fuzz-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Only the library leak named in lsan.supp is let through; the children of -fork inherit this.
export LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

found=0
summary=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  artifacts="$findings/$target"
  mkdir -p "$corpus" "$artifacts"
  cp -n tests/fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  log="$artifacts/fuzz.log"
  echo "== $target: $seconds s on $jobs processes, log in $log"
  # Run in the scratch folder: the children of -fork write their logs into the current one.
  (cd "$scratch" && TMPDIR="$scratch" \
    "$build/tests/fuzz/$target" -fork="$jobs" -max_total_time="$seconds" \
      -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -timeout=25 \
      -artifact_prefix="$artifacts/" "$corpus") >"$log" 2>&1 || true
  last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1 || true)
  summary+=("$target: ${last:-no statistics (see $log)}")
  if compgen -G "$artifacts/[a-z]*-*" >/dev/null; then
    found=1
    kinds=$(cd "$artifacts" && ls | grep -v '^fuzz.log$' | sed 's/-[^-]*$//' | sort | uniq -c |
      awk '{printf "%s%s %s", (NR > 1 ? ", " : ""), $1, $2}')
    summary+=("  found: $kinds")
  fi
done

echo
printf '%s\n' "${summary[@]}"
echo "findings and logs: $findings"
exit "$found"
