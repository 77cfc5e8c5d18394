#!/usr/bin/env bash
# Whole-process benchmark: extraction of synthetic archives against a plain copy of the same
# file (cp, cat), interleaved as bench/interleave.py describes, plus the splitter's
# micro-benchmark. See README.md.
#
#   bench/run.sh [SIZE_MIB ...]      default: 64 512 2048
#
# Needs: cmake ninja-build g++ libbenchmark-dev liburing-dev python3 time, taskset
# (util-linux) for the two-core runs, foremost and scalpel when BENCH_CARVERS=1 compares them.
# Data goes to $BENCH_DIR (default build/bench/data).
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[[ $# -gt 0 ]] || sizes=(64 512 2048)
tracks=${BENCH_TRACKS:-200}
runs=${BENCH_RUNS:-10}
data=$(realpath -m "${BENCH_DIR:-build/bench/data}")
interleave=$(realpath bench/interleave.py)

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
tool=$(realpath build/bench/src/chordsiphonator)
generator=$(realpath build/bench/tools/make_archive)
# The same tool with io_uring refused, so that it writes with write(); Linux on x86-64 and
# AArch64 only.
without_io_uring=$(realpath -e build/bench/tools/without_io_uring 2>/dev/null || true)

mkdir -p "$data"

echo "== splitter alone (in memory, null sink), beside a read-only pass over the same memory"
build/bench/bench/splitter_benchmark --benchmark_min_time=0.5

for size in "${sizes[@]}"; do
  folder="$data/$size"
  mkdir -p "$folder"
  if [[ ! -f "$folder/music.res" ]]; then
    "$generator" "$folder/music.res" --tracks "$tracks" --size $((size << 20)) --seed "$size" \
      --expected "$folder/expected"
  fi
  echo
  echo "== ${size} MiB archive, $tracks tracks: $(stat -c %s "$folder/music.res") bytes"
  # The tool's output must be exact before its speed means anything.
  (cd "$folder" && rm -rf MUSIC && "$tool" >/dev/null && diff -r MUSIC expected >/dev/null) &&
    echo "output checked: identical to the expected tracks"
  commands=("chordsiphonator=$tool" "cp=cp music.res copy" "cat=cat music.res > copy")
  [[ -n $without_io_uring ]] && commands+=("write() fallback=$without_io_uring $tool")
  if [[ ${BENCH_CARVERS:-0} == 1 ]]; then
    command -v foremost >/dev/null &&
      commands+=("foremost=foremost -Q -t wav -i music.res -o foremost-out")
    if command -v scalpel >/dev/null; then
      # A WAV file has no footer: scalpel carves up to the largest size it is given.
      printf 'wav\ty\t%d\tRIFF????WAVE\n' $((2 * (size << 20) / tracks)) >"$folder/scalpel.conf"
      commands+=("scalpel=scalpel -c scalpel.conf -o scalpel-out music.res")
    fi
  fi
  python3 "$interleave" --folder "$folder" --runs "$runs" \
    --clean 'rm -rf MUSIC copy foremost-out scalpel-out' "${commands[@]}"
  if [[ -n $without_io_uring ]] && command -v taskset >/dev/null && (($(nproc) >= 2)); then
    echo "-- on two cores (taskset -c 0,1): io_uring's worker and the scan share them"
    python3 "$interleave" --folder "$folder" --runs "$runs" --clean 'rm -rf MUSIC copy' \
      "chordsiphonator=taskset -c 0,1 $tool" "write() fallback=taskset -c 0,1 $without_io_uring $tool" \
      "cp=taskset -c 0,1 cp music.res copy"
  fi
done
