# Sourced by the package checks: a synthetic game folder, and the check of a run of the tool in it.

# Usage: make_game FOLDER MAKE_ARCHIVE EXPECTED: FOLDER/music.res by make_archive, and in the
# folder EXPECTED the tracks its cut yields.
make_game() {
  mkdir -p "$1"
  "$2" "$1/music.res" --tracks 12 --track-bytes 50000 --seed 7 --expected "$3"
}

# Usage: check_tracks OUTPUT EXPECTED MUSIC: the run whose standard output is in the file OUTPUT
# ended with Done!, and wrote into the folder MUSIC exactly the tracks in EXPECTED.
check_tracks() {
  tail -c 32 "$1" | grep -q 'Extracting in progress\.\.\. Done!$' ||
    { cat "$1" >&2; echo "The tool did not end with Done!" >&2; return 1; }
  diff -r "$2" "$3"
  echo "$(ls "$3" | wc -l) tracks, each as expected"
}
