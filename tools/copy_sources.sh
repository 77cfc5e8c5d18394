#!/usr/bin/env bash
# Usage: tools/copy_sources.sh SOURCE DEST
# Copies the source tree SOURCE into the folder DEST as a source tarball holds it: the files git
# tracks there (as they are in the working tree), or, outside git, all but build/; never .git.
set -euo pipefail
source=$1 dest=$2
mkdir -p "$dest"
if git -C "$source" rev-parse --show-toplevel >/dev/null 2>&1; then
  git -C "$source" ls-files -z | tar -C "$source" --null -T - -cf - | tar -xf - -C "$dest"
else
  tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$dest"
fi
