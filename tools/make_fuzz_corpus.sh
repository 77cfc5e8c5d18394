#!/usr/bin/env bash
# Writes the seed corpus of the splitter fuzzer (tests/fuzz/corpus/) from synthetic archives.
#
#   tools/make_fuzz_corpus.sh MAKE_ARCHIVE OUTPUT_FOLDER
#
# Each seed is a fuzz plan (see tests/fuzz/splitter_fuzzer.cc: a header byte, the failing call
# when there is one, chunk sizes) followed by a small archive from make_archive.
set -euo pipefail
make_archive=$1
output=$2
mkdir -p "$output"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# name, plan bytes (printf escapes), make_archive options
seed() {
  local name=$1 plan=$2
  shift 2
  "$make_archive" "$scratch/archive" "$@" >/dev/null
  { printf '%b' "$plan"; cat "$scratch/archive"; } >"$output/$name"
}

seed whole_archive_at_once '\x00' --tracks 3 --track-bytes 1000 --seed 1
seed byte_by_byte '\x01\x01' --tracks 5 --track-bytes 500 --seed 6
seed mixed_chunks '\x03\x01\x07\xff' --tracks 4 --track-bytes 800 --seed 2
seed empty_feeds_between '\x04\x00\x05\x00\x03' --tracks 3 --track-bytes 700 --seed 4
seed second_create_fails '\x14\x01\x03\x04\x05\xc8' --tracks 3 --track-bytes 600 --seed 3
seed fifth_append_fails '\x22\x04\x01\x02' --tracks 4 --track-bytes 600 --seed 5
seed first_close_fails '\x35\x00\x0d\x40\x01\x02\x03' --tracks 3 --track-bytes 900 --seed 7
seed last_close_fails '\x32\x02\x11\x2f' --tracks 3 --track-bytes 500 --seed 8
