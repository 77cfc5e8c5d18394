#!/usr/bin/env bash
# Usage: windows-console-check.sh TOOL.exe MAKE_ARCHIVE.exe CONSOLE_DRIVER.exe PREFIX
# Runs the Windows build under Wine on real consoles, as a player meets it, in a scratch folder
# and the Wine prefix PREFIX (created on first use):
#  1. typed into `wine cmd` inside tmux: the screen shows the frame's box-drawing glyphs and
#     "Done!", and cmd's prompt comes back at once (no pause: the console is cmd's too);
#  2. a long run typed into `wine cmd` inside tmux: while it reads, the console shows how much
#     of the archive is done after "Extracting in progress... ", and at the end that line reads
#     "Extracting in progress... Done!" as after a short run;
#  3. Ctrl+C typed on its console inside tmux while it writes: it ends with 0xC000013A, as on
#     Windows, and MUSIC holds whole tracks only, the one it was writing vanished;
#  4. started as a double-click starts it (`wine start /wait` in the game folder, a console of
#     its own, under Xvfb): once the tracks are written it still runs and shows the closing line
#     and the prompt to press Enter; Enter ends it with the run's status. Also when it fails,
#     with the line that says why between them; and started with the archive dropped onto it
#     (from a folder without one), the window says in a player's words where to put the exe.
# Exits 77 (skipped) saying why when wine, tmux or Xvfb is missing, unless
# CHORDSIPHONATOR_REQUIRE_CONSOLE_CHECKS is set (CI sets it): then that is a failure.
set -euo pipefail

tool=$(realpath "$1")
make_archive=$(realpath "$2")
driver=$(realpath "$3")
prefix=$(realpath -m "$4")

skip() {
  if [[ -n ${CHORDSIPHONATOR_REQUIRE_CONSOLE_CHECKS:-} ]]; then
    echo "FAIL: $1 (required by CHORDSIPHONATOR_REQUIRE_CONSOLE_CHECKS)"
    exit 1
  fi
  echo "SKIP: $1"
  exit 77
}
fail() {
  echo "FAIL: $1"
  [[ -n ${2:-} ]] && printf '%s\n' "--- screen:" "$2" "---"
  exit 1
}

wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
[[ -x $wine ]] || skip "Wine is not installed (wine64)"
command -v tmux >/dev/null || skip "tmux is not installed"
command -v Xvfb >/dev/null || skip "Xvfb is not installed (xvfb)"

work=$(mktemp -d "${TMPDIR:-/tmp}/chordsiphonator-console.XXXXXX")
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
unset WAYLAND_DISPLAY
multiplexer=(tmux -u -f /dev/null -S "$work/tmux")
xvfb=
cleanup() {
  "${multiplexer[@]}" kill-server 2>/dev/null || true
  "$wineserver" -k 2>/dev/null || true  # this prefix's programs, before their display goes
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Every Wine program here draws on a display of its own: Wine gives a console its own window
# only where it can open one.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=:$(cat "$work/display")
mkdir -p "$(dirname "$prefix")"
[[ -f $prefix/system.reg ]] || "$wine" wineboot -i </dev/null >/dev/null 2>&1
"$wineserver" -w

# A game folder as a player has it: the archive, and the tool copied next to it.
tracks=3
mkdir "$work/game" "$work/empty"
(cd "$work/game" && "$wine" "$make_archive" music.res --tracks $tracks --track-bytes 5000 \
  </dev/null >/dev/null)
cp "$tool" "$work/game/chordsiphonator.exe"
cp "$tool" "$work/empty/chordsiphonator.exe"
track_count() { find "$1/MUSIC" -name 'music*.wav' 2>/dev/null | wc -l; }

# Waits up to 60 s for `condition` (a command) to hold.
wait_for() {
  for _ in $(seq 300); do "$@" && return 0; sleep 0.2; done
  return 1
}

frame_top="┌$(printf '─%.0s' $(seq 40))┐"
frame_glyphs=(┌ ┐ └ ┘ ├ ┤ │ ─)
check_frame() {
  local screen=$1 glyph
  grep -qxF "$frame_top" <<<"$screen" || fail "the frame's top line is not drawn" "$screen"
  for glyph in "${frame_glyphs[@]}"; do
    grep -qF "$glyph" <<<"$screen" || fail "the frame lacks $glyph" "$screen"
  done
}

echo "== in wine cmd, inside tmux"
"${multiplexer[@]}" new-session -d -x 100 -y 50 -c "$work/game" "$wine cmd"
pane() { "${multiplexer[@]}" capture-pane -p -t 0; }
prompt_lines() { pane | grep -c 'game>' || true; }
cmd_ready() { test "$(prompt_lines)" -ge 1; }
wait_for cmd_ready || fail "cmd showed no prompt" "$(pane)"
"${multiplexer[@]}" send-keys -t 0 'chordsiphonator.exe' Enter
cmd_back() { pane | grep -qF 'Done!' && test "$(prompt_lines)" -ge 2; }
wait_for cmd_back || fail "cmd's prompt did not come back after Done!" "$(pane)"
screen=$(pane)
check_frame "$screen"
grep -qxF 'Extracting in progress... Done!' <<<"$screen" || fail "no Done! line" "$screen"
last=$(grep -v '^$' <<<"$screen" | tail -n1)
[[ $last == *'game>' ]] || fail "the last line is not cmd's prompt" "$screen"
! grep -qF 'Press Enter' <<<"$screen" || fail "the tool paused inside cmd" "$screen"
[[ $(track_count "$work/game") -eq $tracks ]] || fail "not $tracks tracks in MUSIC"
echo "ok: frame, Done! and the prompt at once"

# Four gibibytes of hole before the tracks: long enough to show a figure, whatever the disk.
echo "== a long run in wine cmd, inside tmux"
mkdir "$work/slow"
truncate -s 4G "$work/slow/music.res"
cat "$work/game/music.res" >>"$work/slow/music.res"
cp "$tool" "$work/slow/chordsiphonator.exe"
"${multiplexer[@]}" send-keys -t 0 'cd ..\slow' Enter 'chordsiphonator.exe' Enter
progress_shown() { pane | grep -qE '^Extracting in progress\.\.\. [0-9]+%$'; }
wait_for progress_shown || fail "no progress shown during a long run" "$(pane)"
slow_back() { pane | grep -qF 'Done!' && test "$(pane | grep -c 'slow>' || true)" -ge 2; }
wait_for slow_back || fail "cmd's prompt did not come back after the long run" "$(pane)"
screen=$(pane)
grep -qxF 'Extracting in progress... Done!' <<<"$screen" ||
  fail "the long run's last line is not as a short run's" "$screen"
[[ $(track_count "$work/slow") -eq $tracks ]] || fail "not $tracks tracks after the long run"
rm -rf "$work/slow"
"${multiplexer[@]}" send-keys -t 0 'exit' Enter
echo "ok: progress during a long run, and its last line as a short run's"

# Ctrl+C typed on the tool's console (started by Wine from the terminal: cmd itself would not
# outlive it there) while it writes its tracks: the tool ends with STATUS_CONTROL_C_EXIT, as on
# Windows, of which a Linux parent sees the low byte, 58 (0x3A); every track under a name is
# whole, and the one it was writing has vanished with its temporary name.
echo "== Ctrl+C on the tool's console, inside tmux"
mkdir "$work/long"
(cd "$work/long" && "$wine" "$make_archive" music.res --tracks 40 --track-bytes 10000000 \
  --expected expected </dev/null >/dev/null)
cp "$tool" "$work/long/chordsiphonator.exe"
second_track() { [[ -e $work/long/MUSIC/music02.wav ]]; }
# Sent once the second track exists; should the run be over by then, it proves nothing and is
# made again.
status=
for attempt in 1 2 3; do
  rm -rf "$work/long/MUSIC" "$work/long/status"
  "${multiplexer[@]}" new-session -d -s "interrupt$attempt" -x 100 -y 50 -c "$work/long" \
    "'$wine' chordsiphonator.exe; echo \$? >status; exec sleep 600"
  for _ in $(seq 12000); do second_track && break; sleep 0.005; done
  second_track || fail "the tool wrote no second track"
  "${multiplexer[@]}" send-keys -t "interrupt$attempt" C-c
  ended() { [[ -s $work/long/status ]]; }
  wait_for ended || fail "the tool did not end after Ctrl+C"
  status=$(cat "$work/long/status")
  screen=$("${multiplexer[@]}" capture-pane -p -t "interrupt$attempt")
  "${multiplexer[@]}" kill-session -t "interrupt$attempt"
  [[ $status == 0 ]] && grep -qF 'Done!' <<<"$screen" && continue  # over too soon
  break
done
[[ $status == 58 ]] || fail "status $status after Ctrl+C, not 58 (0xC000013A)" "$screen"
! grep -qF 'Done!' <<<"$screen" || fail "every run ended before Ctrl+C" "$screen"
found=$(track_count "$work/long")
((found >= 2)) || fail "only $found tracks after Ctrl+C"
for ((k = 1; k <= found; k++)); do
  name=$(printf 'music%02d.wav' "$k")
  cmp -s "$work/long/MUSIC/$name" "$work/long/expected/$name" || fail "$name is not complete"
done
left=$(find "$work/long/MUSIC" -mindepth 1 | wc -l)
((left == found)) || fail "files besides the tracks after Ctrl+C: $(ls -A "$work/long/MUSIC")"
rm -rf "$work/long"
echo "ok: status 58 (0xC000013A) after Ctrl+C, $found whole tracks and nothing else"

# Starts the tool in `folder` as a double-click does (with `dropped`, if given, as a file dropped
# onto it) and checks that, once it has written `tracks` tracks, it still runs, showing
# `closing_line`, the line that starts with `reason` (if given) and the prompt, until Enter;
# then that it ends with `status`. With a dropped file, the screen shows `way_on` before the
# prompt, wrapped as the window's width wraps it. The driver attaches to the tool's console only
# once the tool has had ample time to finish its work: attached sooner, it would make the
# console look shared.
double_click() {
  local folder=$1 closing_line=$2 status=$3 tracks=$4 reason=${5:-} dropped=${6:-} way_on=${7:-}
  local screen= started lines
  echo "== as a double-click starts it, in $(basename "$folder")${dropped:+, $dropped dropped onto it}"
  (cd "$folder" && exec "$wine" start /wait chordsiphonator.exe ${dropped:+"$dropped"} \
    </dev/null >/dev/null 2>&1) &
  started=$!
  tool_runs() { "$wine" "$driver" running chordsiphonator.exe 2>/dev/null; }
  tracks_written() { [[ $(track_count "$folder") -eq $tracks ]]; }
  wait_for tool_runs || fail "the tool did not start"
  wait_for tracks_written || fail "not $tracks tracks in MUSIC"
  sleep 3
  kill -0 $started 2>/dev/null && tool_runs || fail "the tool did not wait for Enter"
  screen=$("$wine" "$driver" screen chordsiphonator.exe) || fail "no console of the tool's own"
  lines=$(grep -v '^$' <<<"$screen")
  [[ $(tail -n1 <<<"$lines") == 'Press Enter to close this window.' ]] ||
    fail "the last line is not the prompt to press Enter" "$screen"
  if [[ -n $dropped ]]; then
    # Compared without spaces and line ends, which the window's wrapping moves.
    [[ $(tr -d ' \n' <<<"$lines") == *"$(tr -d ' \n' <<<"$way_on")"'PressEnter'* ]] ||
      fail "the window does not end with \"$way_on\"" "$screen"
    # The rest as without it: the closing line, the reason, the prompt.
    lines=$(sed -n "/^$closing_line\$/,\$p" <<<"$lines" | head -n2; tail -n1 <<<"$lines")
  fi
  if [[ -n $reason ]]; then
    [[ $(tail -n2 <<<"$lines" | head -n1) == "$reason"* ]] ||
      fail "the line before the prompt does not start with \"$reason\"" "$screen"
    lines=$(head -n-1 <<<"$lines")
  fi
  [[ $(tail -n2 <<<"$lines" | head -n1) == "$closing_line" ]] ||
    fail "the line before the prompt is not \"$closing_line\"" "$screen"
  check_frame "$screen"
  "$wine" "$driver" enter chordsiphonator.exe || fail "Enter could not be pressed"
  ended() { ! kill -0 $started 2>/dev/null; }
  wait_for ended || fail "the tool did not end after Enter" "$screen"
  local actual=0
  wait $started || actual=$?
  [[ $actual -eq $status ]] || fail "exit status $actual, not $status"
  echo "ok: waited with \"$closing_line\", ended on Enter with status $status"
}

rm -rf "$work/game/MUSIC"
double_click "$work/game" 'Extracting in progress... Done!' 0 $tracks
double_click "$work/empty" 'No MUSIC.RES found. Terminating...' 1 0 'chordsiphonator: music.res: '
game=Z:${work//\//\\}\\game
double_click "$work/empty" 'No MUSIC.RES found. Terminating...' 1 0 'chordsiphonator: music.res: ' \
  "$game\\music.res" "chordsiphonator: $game\\music.res was not used: chordsiphonator.exe reads \
the MUSIC.RES of the folder it is started in, not a file dropped onto it. Copy chordsiphonator.exe \
into $game, next to music.res, and double-click it there."
echo "console checks passed"
