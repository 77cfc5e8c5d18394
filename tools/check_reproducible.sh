#!/usr/bin/env bash
# Usage: tools/check_reproducible.sh [WORK_DIR]   (default: a new folder under TMPDIR)
# Builds the release artifacts twice from this source tree and compares them byte for byte: the
# .deb and the static x86_64 tarball of the package preset, where the aarch64 cross compiler is
# installed the static aarch64 tarball of the aarch64 preset (the tool alone), and where
# MinGW-w64 is installed the Windows exe and ZIP of the windows preset. The second build differs from the first in everything a
# release must not depend on: it starts later, from a copy of the tracked files without .git
# in a deeper folder of other names, under another umask, time zone and locale, as another
# user (nobody, where this runs as root), and it is given SOURCE_DATE_EPOCH (the date of
# doc/changelog's newest entry), which the first build finds for itself. On a difference
# diffoscope shows what differs inside the artifacts.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

aarch64=yes
if ! command -v aarch64-linux-gnu-g++ >/dev/null || ! command -v qemu-aarch64-static >/dev/null; then
  echo "-- no aarch64 cross compiler or qemu-user (Debian: g++-aarch64-linux-gnu" \
       "qemu-user-static): the aarch64 tarball is not checked"
  aarch64=no
fi
windows=yes
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
   ! command -v x86_64-w64-mingw32-g++ >/dev/null; then
  echo "-- no MinGW-w64 (Debian: g++-mingw-w64-x86-64): the Windows artifacts are not checked"
  windows=no
fi

# Runs a command with its output appended to the log $1, which is shown when the command fails.
logged() {
  local log=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    cat "$log" >&2
    echo "Failed: $*" >&2
    exit 1
  fi
}

# Builds the package preset into $2/package, the aarch64 preset into $2/aarch64 and the windows
# preset into $2/windows, from the source tree $1, without the tests.
build_release() {
  local source=$1 out=$2
  logged "$out/package.log" cmake -S "$source" --preset package -B "$out/package"
  logged "$out/package.log" cmake --build "$out/package" --target all static_tarball
  logged "$out/package.log" cmake -E chdir "$out/package" cpack
  if [[ $aarch64 == yes ]]; then
    logged "$out/aarch64.log" cmake -S "$source" --preset aarch64 -B "$out/aarch64" \
      -DBUILD_TESTING=OFF
    logged "$out/aarch64.log" cmake --build "$out/aarch64" --target static_tarball
  fi
  if [[ $windows == yes ]]; then
    logged "$out/windows.log" cmake -S "$source" --preset windows -B "$out/windows" \
      -DBUILD_TESTING=OFF
    logged "$out/windows.log" cmake --build "$out/windows"
    logged "$out/windows.log" cmake -E chdir "$out/windows" cpack
  fi
}

# tools/check_reproducible.sh --build SOURCE OUT: one build, as the second build's user makes it.
if [[ ${1:-} == --build ]]; then
  build_release "$2" "$3"
  exit 0
fi

work=${1:-$(mktemp -d "${TMPDIR:-/tmp}/check-reproducible.XXXXXX")}
mkdir -p "$work"
work=$(cd "$work" && pwd)

# The artifacts of a build made by build_release, relative to its folder.
artifacts() {
  local out=$1
  (cd "$out" && ls package/*.deb package/*.tar.gz)
  if [[ $aarch64 == yes ]]; then
    (cd "$out" && ls aarch64/*.tar.gz)
  fi
  if [[ $windows == yes ]]; then
    (cd "$out" && ls windows/src/chordsiphonator.exe windows/*.zip)
  fi
}

echo "-- first build: $work/1, user $(id -un), umask 022, TZ=UTC, LC_ALL=C, no SOURCE_DATE_EPOCH"
mkdir -p "$work/1"
(
  umask 022
  unset SOURCE_DATE_EPOCH
  export TZ=UTC LC_ALL=C
  build_release "$source_dir" "$work/1"
)

second=$work/second-build/of/the/same/release
copy=$second/chordsiphonator-source
"$source_dir/tools/copy_sources.sh" "$source_dir" "$copy"
# CPack would store the files as the builder's: as root, the second build is nobody's.
as_other_user=()
user=$(id -un)
if ((EUID == 0)) && command -v setpriv >/dev/null; then
  chmod 755 "$work"
  chown -R 65534:65534 "$work/second-build"
  as_other_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$second")
  user="65534 (nobody)"
fi
newest_date=$(sed -n 's/^ -- .*>  //p' "$source_dir/doc/changelog" | head -n 1)
epoch=$(date -u -d "$newest_date" +%s)
echo "-- second build: $second, user $user, umask 077, TZ=UTC-14, LC_ALL=C.UTF-8," \
     "SOURCE_DATE_EPOCH=$epoch ($newest_date)"
(
  umask 077
  export SOURCE_DATE_EPOCH=$epoch TZ=UTC-14 LC_ALL=C.UTF-8
  "${as_other_user[@]}" "$copy/tools/check_reproducible.sh" --build "$copy" "$second"
)

artifacts "$work/1" >"$work/artifacts-1"
artifacts "$second" >"$work/artifacts-2"
if ! diff "$work/artifacts-1" "$work/artifacts-2"; then
  echo "The two builds made artifacts of other names" >&2
  exit 1
fi
different=0
while read -r artifact; do
  one=$work/1/$artifact two=$second/$artifact
  sha256sum "$one" "$two"
  if ! cmp -s "$one" "$two"; then
    echo "$artifact differs between the two builds" >&2
    different=1
    if command -v diffoscope >/dev/null; then
      diffoscope --text - "$one" "$two" || true
    else
      echo "(diffoscope, Debian: diffoscope-minimal, would show what differs inside)" >&2
    fi
  fi
done <"$work/artifacts-1"
if ((different)); then
  exit 1
fi
echo "-- $(wc -l <"$work/artifacts-1") artifacts, identical in both builds"
if [[ $# -eq 0 ]]; then
  rm -rf "$work"
fi
