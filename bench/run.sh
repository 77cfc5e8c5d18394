#!/usr/bin/env bash
# Whole-process benchmark: extraction of synthetic archives against a plain copy of the same
# file (cp, cat) and, for small tracks, of a folder of the same tracks (cp -r), interleaved as
# bench/interleave.py describes, plus the splitter's micro-benchmark. See README.md.
#
#   bench/run.sh [--paused] [TRACKSxSIZE_MIB ...]
#       default: 10000x64 200x64 25x128 200x512 200x2048
#
# BENCH_PAUSE=SECONDS (3 if `--paused` is given alone) starts each timed command that long after
# the last one's outputs were removed; by default they run back to back.
# BENCH_COMPARE=PATH adds another build of the tool to every comparison; BENCH_TOOL=PATH times
# that build in place of the bench preset's (the static tarball's program, say).
# BENCH_RERUN=1 times every command over an earlier run: before each, MUSIC holds the tracks
# (a copy of the expected ones), which the tool replaces; it adds `cp -r expected synced && sync`,
# the copy and its flush timed together.
# The tool runs on 1, 2 and 4 processors (taskset, the first of the current affinity) and on all
# usable ones, and by its fallback that writes tracks under temporary names.
# Needs: cmake ninja-build g++ libbenchmark-dev python3 time, taskset (util-linux), foremost and scalpel when BENCH_CARVERS=1 compares them.
# Data goes to $BENCH_DIR (default build/bench/data).
set -euo pipefail
cd "$(dirname "$0")/.."
pause=${BENCH_PAUSE:-0}
if [[ ${1:-} == --paused ]]; then
  pause=${BENCH_PAUSE:-3}
  shift
fi
shapes=("$@")
[[ $# -gt 0 ]] || shapes=(10000x64 200x64 25x128 200x512 200x2048)
runs=${BENCH_RUNS:-10}
data=$(realpath -m "${BENCH_DIR:-build/bench/data}")
interleave=$(realpath bench/interleave.py)

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
tool=$(realpath "${BENCH_TOOL:-build/bench/src/chordsiphonator}")
generator=$(realpath build/bench/tools/make_archive)
# The same tool without anonymous files, so that it writes tracks under temporary names, one at
# a time, renaming each when whole; Linux on x86-64 and AArch64 only.
refusing=$(realpath -e build/bench/tools/with_calls_refused 2>/dev/null || true)
probe=$(realpath -e build/bench/bench/many_files_probe 2>/dev/null || true)
processors=$(nproc)

# The first $1 processors of this script's affinity, joined by commas for taskset -c: processor 0
# may be outside the set the script was started on.
first_processors() {
  local allowed range processor
  local -a ranges chosen=()
  allowed=$(taskset -pc $$)
  IFS=, read -ra ranges <<<"${allowed##*: }"
  for range in "${ranges[@]}"; do
    for ((processor = ${range%-*}; processor <= ${range#*-}; processor++)); do
      chosen+=("$processor")
    done
  done
  local IFS=,
  echo "${chosen[*]:0:$1}"
}

mkdir -p "$data"

# A virtual machine whose balloon hands freed memory back to its host (free page reporting)
# gets it back slowly, a host fault at a time, when a later run writes into it; which command
# meets that depends on what ran before, and the figures move with it. BENCH_KEEP_FREED_MEMORY=1
# (root) stops the reporting for the benchmark's duration and restores it afterwards.
reporting=/sys/module/page_reporting/parameters/page_reporting_order
balloon_reports_free_pages() {
  local device
  for device in /sys/bus/virtio/devices/*; do
    # A balloon (device 5) offering free page reporting (feature bit 5).
    [[ $(cat "$device/device" 2>/dev/null) == 0x0005 && $(cut -c6 "$device/features" 2>/dev/null) == 1 ]] &&
      return 0
  done
  return 1
}
if [[ -r $reporting ]] && balloon_reports_free_pages; then
  if [[ ${BENCH_KEEP_FREED_MEMORY:-0} == 1 ]]; then
    saved_order=$(cat "$reporting")
    # One above the largest order of free block (/proc/buddyinfo's columns): nothing qualifies.
    awk 'NR == 1 { print NF - 4 }' /proc/buddyinfo >"$reporting"
    trap 'echo "$saved_order" >"$reporting"' EXIT
    echo "== free page reporting to the host stopped for this run (order $saved_order before)"
  else
    echo "== note: this machine reports free memory to its host (page_reporting_order $(cat "$reporting"));"
    echo "   figures depend on what ran before; BENCH_KEEP_FREED_MEMORY=1 stops it for the run"
  fi
fi

if [[ $pause != 0 ]]; then
  echo "== each timed command starts $pause s after the last one's outputs were removed"
else
  echo "== the timed commands run back to back (--paused or BENCH_PAUSE=SECONDS: apart)"
fi

echo "== splitter alone (in memory, null sink), beside a read-only pass over the same memory"
build/bench/bench/splitter_benchmark --benchmark_min_time=0.5

for shape in "${shapes[@]}"; do
  tracks=${shape%x*}
  size=${shape#*x}
  folder="$data/$shape"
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
  for cores in 1 2 4; do
    ((cores < processors)) && commands+=("on $cores=taskset -c $(first_processors "$cores") $tool")
  done
  [[ -n $refusing ]] && commands+=("temporary names=$refusing tmpfile:EOPNOTSUPP -- $tool")
  [[ -n ${BENCH_COMPARE:-} ]] && commands+=("compared=$(realpath "$BENCH_COMPARE")")
  # Writing that many files with these bytes, for archives of many tracks: a copy of the
  # folder, and four threads that create, write and link as many files from the archive.
  if ((tracks > 100)); then
    commands+=("cp -r=cp -r expected copies")
    if [[ -n $probe ]]; then
      pinned=""
      ((4 < processors)) && pinned="taskset -c $(first_processors 4) "
      commands+=("4 threads link=${pinned}$probe music.res probe $tracks 4")
    fi
  fi
  if [[ ${BENCH_CARVERS:-0} == 1 ]]; then
    command -v foremost >/dev/null &&
      commands+=("foremost=foremost -Q -t wav -i music.res -o foremost-out")
    if command -v scalpel >/dev/null; then
      # A WAV file has no footer: scalpel carves up to the largest size it is given.
      printf 'wav\ty\t%d\tRIFF????WAVE\n' $((2 * (size << 20) / tracks)) >"$folder/scalpel.conf"
      commands+=("scalpel=scalpel -c scalpel.conf -o scalpel-out music.res")
    fi
  fi
  clean='rm -rf MUSIC copy copies synced probe foremost-out scalpel-out'
  if [[ ${BENCH_RERUN:-0} == 1 ]]; then
    # What a re-run must do at least: write every track and wait until all are on the disk.
    commands+=("cp -r && sync=cp -r expected synced && sync")
    base="cp -r && sync"
    clean+=' && cp -r expected MUSIC'
    echo "== over an earlier run: MUSIC holds the tracks before each command"
  fi
  python3 "$interleave" --folder "$folder" --runs "$runs" --pause "$pause" --clean "$clean" \
    ${base:+--base "$base"} "${commands[@]}"
done
