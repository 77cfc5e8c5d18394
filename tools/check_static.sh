#!/usr/bin/env bash
# Usage: tools/check_static.sh TARBALL MAKE_ARCHIVE [UNSTRIPPED]   (the empty-root run as root)
# Checks a static tarball (chordsiphonator-VERSION-linux-PROCESSOR.tar.gz) as a user gets it:
# exactly the files the README's uninstall lines remove; a program that needs no other file
# (no interpreter, no libraries), with RELRO, immediate binding and, where UNSTRIPPED (the same
# link before its strip: build/package/static/chordsiphonator) is given, the stack protector and
# fortified calls, read with readelf, and no path of the build tree in it. Then it runs the
# program in an empty root, through chroot: a scratch folder holding nothing but the program,
# a synthetic archive made by MAKE_ARCHIVE and, for another processor, qemu-user
# (qemu-PROCESSOR-static), and compares the tracks with the cut make_archive says.
# Without root or that emulator the run is skipped, saying why; with
# CHORDSIPHONATOR_REQUIRE_EMPTY_ROOT=1 (as CI sets it) that fails instead.
set -euo pipefail
if (($# < 2)); then
  echo "Usage: $0 TARBALL MAKE_ARCHIVE [UNSTRIPPED]" >&2
  exit 2
fi
tarball=$1 make_archive=$2 unstripped=${3:-}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$source_dir/tools/synthetic_run.sh"
package=chordsiphonator
scratch=$(mktemp -d "${TMPDIR:-/tmp}/check-static.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

echo "-- layout of $tarball"
tar -xzf "$tarball" -C "$scratch"
top=$(basename "$tarball" .tar.gz)
expected_files=(bin/$package share/doc/$package/NOTICES share/doc/$package/README
                share/doc/$package/changelog.gz share/doc/$package/copyright
                share/man/man1/$package.1.gz)
found=$(cd "$scratch" && find . ! -type d | sed 's|^\./||' | sort)
wanted=$(printf "$top/%s\n" "${expected_files[@]}" | sort)
if [[ $found != "$wanted" ]]; then
  diff <(echo "$wanted") <(echo "$found") >&2 || true
  echo "The tarball does not hold exactly one folder $top with the files above" >&2
  exit 1
fi
program=$scratch/$top/bin/$package
if command -v man >/dev/null; then
  warnings=$(man --warnings -l "$scratch/$top/share/man/man1/$package.1.gz" 2>&1 >/dev/null)
  [[ -z $warnings ]] || { echo "man --warnings: $warnings" >&2; exit 1; }
  echo "   its man page formats without warnings"
fi

echo "-- $(file -b "$program" | cut -d, -f1-5)"
# A static PIE is of type DYN with a dynamic section of its own (its relocations), but no
# interpreter and no library; a plain static program is of type EXEC.
headers=$(readelf -hlW "$program")
dynamic=$(readelf -dW "$program")
if grep -q 'INTERP' <<<"$headers" || grep -q '(NEEDED)' <<<"$dynamic"; then
  echo "$program needs an interpreter or libraries: it is not static" >&2
  exit 1
fi
type=$(sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p' <<<"$headers")
# Usage: require WHAT COMMAND...: prints WHAT when the command succeeds, fails otherwise.
require() {
  local what=$1
  shift
  if "$@" >/dev/null; then echo "   $what"; else echo "Missing: $what" >&2; exit 1; fi
}
require "no interpreter, no libraries: needs nothing but the kernel" true
require "RELRO (GNU_RELRO)" grep -q GNU_RELRO <<<"$headers"
if [[ $type == DYN ]]; then
  require "position-independent (static PIE, ELF type DYN)" true
  require "immediate binding (BIND_NOW)" grep -q 'BIND_NOW' <<<"$dynamic"
else
  echo "   not position-independent (ELF type $type): linked with -static"
fi
require "non-executable stack (GNU_STACK RW)" grep -qE 'GNU_STACK.* RW ' <<<"$headers"
# hardening-check reads the dynamic symbols, which a static program has none of: the symbols
# of the same link before its strip tell instead.
if [[ -n $unstripped ]]; then
  build_id() { readelf -nW "$1" | sed -n 's/.*Build ID: //p'; }
  [[ $(build_id "$unstripped") == "$(build_id "$program")" ]] ||
    { echo "$unstripped is not the link of $program (other build id)" >&2; exit 1; }
  symbols=$(readelf -sW "$unstripped")
  require "stack protector (__stack_chk_fail)" grep -q ' __stack_chk_fail$' <<<"$symbols"
  fortified=$(grep -oE ' __[a-z][a-z0-9_]*_chk$' <<<"$symbols" | grep -v stack_chk | sort -u |
              xargs || true)
  require "fortified calls (_FORTIFY_SOURCE): ${fortified:-none}" test -n "$fortified"
else
  echo "   stack protector and fortified calls not read: no unstripped link given"
fi
for path in "$source_dir" "$(cd "$(dirname "$tarball")" && pwd)"; do
  if strings -a "$program" | grep -F -- "$path"; then
    echo "$program holds the build's path $path" >&2
    exit 1
  fi
done
echo "   no path of the build tree in it"

echo "-- in an empty root: nothing but the program and music.res"
# Usage: skip REASON: the empty-root run cannot be made here.
skip() {
  if [[ ${CHORDSIPHONATOR_REQUIRE_EMPTY_ROOT:-} == 1 ]]; then
    echo "The empty-root run is required, but $1" >&2
    exit 1
  fi
  echo "-- SKIPPED the empty-root run: $1"
  exit 0
}
((EUID == 0)) || skip "chroot needs root (CI runs this as root)"
root=$scratch/root
make_game "$root" "$make_archive" "$scratch/expected" >/dev/null
cp "$program" "$root/$package"
run=("/$package")
machine=$(sed -n 's/^ *Machine: *//p' <<<"$headers")
case $machine in
  *X86-64) processor=x86_64 ;;
  AArch64) processor=aarch64 ;;
  *) processor=$machine ;;
esac
if [[ $processor != "$(uname -m)" ]]; then
  qemu=$(command -v "qemu-$processor-static") ||
    skip "no qemu-$processor-static to run a $processor program (Debian: qemu-user-static)"
  cp "$qemu" "$root/"
  run=("/qemu-$processor-static" "/$package")
  echo "   through $(basename "$qemu"), copied in"
fi
echo "   the root holds: $(ls -A "$root" | tr '\n' ' ')"
chroot=$(command -v chroot)
env -i "$chroot" "$root" "${run[@]}" --version
env -i "$chroot" "$root" "${run[@]}" >"$scratch/output"
check_tracks "$scratch/output" "$scratch/expected" "$root/MUSIC"
echo "-- the static tarball is fine"
