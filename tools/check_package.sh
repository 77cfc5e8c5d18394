#!/usr/bin/env bash
# Usage: tools/check_package.sh [BUILD_DIR]   (default build/package; run as root)
# Checks the Linux packages `cmake --workflow --preset package` made in BUILD_DIR: lintian on
# the .deb (any tag fails, see below), hardening-check on its tool; then installs the .deb with
# dpkg, runs the installed tool on a synthetic archive made by BUILD_DIR/tools/make_archive
# (which the package workflow builds for it), compares the tracks with the expected cut, and
# removes the package again. Last, the static tarball, by tools/check_static.sh.
set -euo pipefail
shopt -s extglob
build=${1:-build/package}
package=chordsiphonator
. "$(dirname "$0")/synthetic_run.sh"

debs=("$build"/${package}_*.deb)
# The static tarball's version has no release in it (an older tree's per-release one had).
tarballs=("$build"/${package}-+([0-9.])-linux-*.tar.gz)
if [[ ! -f ${debs[0]} || ! -f ${tarballs[0]} ]]; then
  echo "No .deb or static tarball in $build: run cmake --workflow --preset package first" >&2
  exit 1
fi
deb=${debs[0]}
tarball=${tarballs[0]}
if ((EUID != 0)); then
  echo "dpkg -i needs root: run this as root (CI does)" >&2
  exit 1
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/check-package.XXXXXX")
installed=no
cleanup() {
  if [[ $installed == yes ]]; then dpkg -r "$package" >/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

echo "-- lintian $deb"
# Every tag fails the check, the informational and pedantic ones too, but for false positives:
# - hardening-no-fortify-functions: the tool is built with _FORTIFY_SOURCE=2 and calls
#   __memcpy_chk, which lintian does not count (it leaves memcpy out of its list); the one
#   listed function it calls, pread, reads into a buffer whose size the compiler cannot know,
#   so no checked form of it applies.
false_positives=hardening-no-fortify-functions
lintian --fail-on error,warning,info,pedantic --display-info --pedantic \
  --suppress-tags "$false_positives" "$deb"

echo "-- hardening-check of the packaged tool"
dpkg-deb -x "$deb" "$scratch/deb"
# The linker marks a program as guarded against stray indirect jumps only when every object in
# it is marked, the C library's start-up files included. So each mark is required where a
# program that this system's compiler links with the flag carries it, and is otherwise left
# out, with the reason.
architecture=$(dpkg-deb --field "$deb" Architecture)
skipped=()
# Usage: require_mark OPTION WHAT ARCHITECTURES FLAG NOTE; OPTION leaves WHAT out of the check.
require_mark() {
  local option=$1 what=$2 architectures=$3 flag=$4 note=$5
  if [[ " $architectures " != *" $architecture "* ]]; then
    echo "   $what left out: an extension of $architectures processors, not of $architecture"
  elif printf 'int main() { return 0; }\n' |
       "${CXX:-c++}" "$flag" -x c++ - -o "$scratch/probe" 2>/dev/null &&
       readelf --notes "$scratch/probe" | grep -q "$note"; then
    return
  else
    echo "   $what left out: a program \"${CXX:-c++} $flag\" links here lacks \"$note\"" \
         "(the C library's start-up files are not built with it)"
  fi
  skipped+=("$option")
}
require_mark --nocfprotection "Control flow integrity (-fcf-protection)" "amd64 i386" \
  -fcf-protection "x86 feature: IBT, SHSTK"
# Debian 13's hardening-check has this line; Debian 12's does not.
if grep -q nobranchprotection "$(command -v hardening-check)"; then
  require_mark --nobranchprotection "Branch Protection (-mbranch-protection=standard)" arm64 \
    -mbranch-protection=standard "AArch64 feature: BTI, PAC"
fi
hardening-check "${skipped[@]}" "$scratch/deb/usr/bin/$package"

echo "-- dpkg -i $deb"
dpkg -i "$deb"
installed=yes
[[ $(command -v $package) == /usr/bin/$package ]]
man -w $package
warnings=$(man --warnings $package 2>&1 >/dev/null)
[[ -z $warnings ]] || { echo "man --warnings: $warnings" >&2; exit 1; }

echo "-- the installed tool on a synthetic archive"
make_game "$scratch/game" "$build/tools/make_archive" "$scratch/expected"
(cd "$scratch/game" && $package) >"$scratch/output"
check_tracks "$scratch/output" "$scratch/expected" "$scratch/game/MUSIC"

echo "-- dpkg -r $package"
dpkg -r "$package"
installed=no
if command -v $package >/dev/null || [[ -e /usr/share/doc/$package ]]; then
  echo "$package is still installed after dpkg -r" >&2
  exit 1
fi
"$(dirname "$0")/check_static.sh" "$tarball" "$build/tools/make_archive" "$build/static/$package"
echo "-- the packages are fine"
