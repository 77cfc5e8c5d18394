#!/usr/bin/env bash
# Whole-process benchmark: extraction of synthetic archives against a plain copy of the same
# file and against generic carvers, plus the splitter's micro-benchmark. See README.md.
#
#   bench/run.sh [SIZE_MIB ...]      default: 512 2048
#
# Needs: cmake ninja-build g++ libbenchmark-dev hyperfine time python3 (foremost and
# scalpel are compared when installed). Data goes to $BENCH_DIR (default build/bench/data).
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("${@:-512}")
[[ $# -gt 0 ]] || sizes=(512 2048)
tracks=${BENCH_TRACKS:-300}
runs=${BENCH_RUNS:-10}
data=$(realpath -m "${BENCH_DIR:-build/bench/data}")

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
tool=$(realpath build/bench/src/chordsiphonator)
generator=$(realpath build/bench/tools/make_archive)

mkdir -p "$data"

echo "== splitter alone (in memory, null sink)"
build/bench/bench/splitter_benchmark --benchmark_min_time=0.5

for size in "${sizes[@]}"; do
  folder="$data/$size"
  mkdir -p "$folder"
  if [[ ! -f "$folder/music.res" ]]; then
    "$generator" "$folder/music.res" --tracks "$tracks" --size $((size << 20)) --seed "$size" \
      --expected "$folder/expected"
  fi
  cd "$folder"
  echo
  echo "== ${size} MiB archive, $tracks tracks: $(stat -c %s music.res) bytes"
  # The tool's output must be exact before its speed means anything.
  rm -rf MUSIC && "$tool" >/dev/null && diff -r MUSIC expected >/dev/null &&
    echo "output checked: identical to the expected tracks"
  commands=("$tool" "cp music.res copy" "cat music.res > copy")
  names=("chordsiphonator" "cp" "cat")
  if command -v foremost >/dev/null; then
    commands+=("foremost -Q -t wav -i music.res -o foremost-out")
    names+=("foremost")
  fi
  if command -v scalpel >/dev/null; then
    # A WAV file has no footer: scalpel carves up to the largest size it is given.
    printf 'wav\ty\t%d\tRIFF????WAVE\n' $((2 * (size << 20) / tracks)) >"$folder/scalpel.conf"
    commands+=("scalpel -c scalpel.conf -o scalpel-out music.res")
    names+=("scalpel")
  fi
  hyperfine --style basic --warmup 2 --runs "$runs" \
    --prepare 'rm -rf MUSIC copy foremost-out scalpel-out' \
    --output=null --export-json "$data/$size.json" "${commands[@]}" >/dev/null
  /usr/bin/time -f '%M' -o "$data/$size.rss" "$tool" >/dev/null
  rm -rf MUSIC copy foremost-out scalpel-out
  cd - >/dev/null
  python3 - "$data/$size.json" "$data/$size.rss" "${names[@]}" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
rss_kib = int(open(sys.argv[2]).read().split()[-1])
names = sys.argv[3:]
medians = {name: r["median"] for name, r in zip(names, results)}
ours, cp = medians["chordsiphonator"], medians["cp"]
print(f"{'command':<16} {'median':>10} {'vs cp':>7} {'vs ours':>8}")
for name in names:
    m = medians[name]
    print(f"{name:<16} {m * 1000:>8.1f}ms {m / cp:>6.2f}x {m / ours:>7.2f}x")
print(f"peak resident memory of chordsiphonator: {rss_kib / 1024:.1f} MiB")
PY
done
