#!/usr/bin/env bash
# Usage: tools/check_fresh_debian.sh SUITE [ROOT]   (as root; SUITE: bookworm, trixie, ...)
# Tries this source tree on a fresh minimal Debian system, as a new user would. debootstrap
# (--variant=minbase) makes SUITE in the folder ROOT (default: a new one under TMPDIR, removed
# afterwards) from the package archive apt uses here, the tracked files are copied into it, and
# inside, through chroot, it installs exactly the packages of the README's apt commands:
#   - the first (the quick start), then runs the demo and the test suite, and checks that the
#     package workflow's configure step names the packages still missing for the .deb;
#   - the one naming lintian (the package workflow and its check), then runs the package
#     workflow and tools/check_package.sh, which installs the .deb and runs the installed tool.
# Every step prints its time.
set -euo pipefail
if (($# < 1)); then
  echo "Usage: $0 SUITE [ROOT]" >&2
  exit 2
fi
suite=$1
source_dir=$(cd "$(dirname "$0")/.." && pwd)
if ((EUID != 0)); then
  echo "debootstrap and chroot need root: run this as root (CI does)" >&2
  exit 1
fi
command -v debootstrap >/dev/null || { echo "No debootstrap (Debian: debootstrap)" >&2; exit 1; }

keep_root=yes
if (($# < 2)); then
  root=$(mktemp -d "${TMPDIR:-/tmp}/fresh-$suite.XXXXXX")
  chmod 755 "$root"  # for apt's own user and the tests' unprivileged one
  keep_root=no
else
  root=$2
  mkdir -p "$root"
fi
root=$(cd "$root" && pwd)

# The README's apt command lines: the quick start's is the first, the package workflow's the one
# that names lintian. Run with -y and without recommended packages, so they must name all.
readme_packages() {
  sed -n 's/^sudo apt-get install \([^#]*\).*/\1/p' "$source_dir/README.md" | sed -n "$1"
}
quick_start_packages=$(readme_packages 1p)
package_packages=$(readme_packages '/\blintian\b/p')
if [[ -z $quick_start_packages || -z $package_packages ]]; then
  echo "README.md has no \"sudo apt-get install\" lines for the quick start and the packages" >&2
  exit 1
fi

# This system's package archive: the suites of its sources with its own release's name replaced.
host_codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
  host_sources=/etc/apt/sources.list.d/debian.sources
  mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' "$host_sources" | head -n 1)
else
  host_sources=/etc/apt/sources.list
  mirror=$(sed -n 's/^deb  *\(\[[^]]*\] *\)\?\([^ ]*\).*/\2/p' "$host_sources" | head -n 1)
fi
mirror=${mirror:-http://deb.debian.org/debian}

cleanup() {
  local status=$?
  for mount in "$root/dev" "$root/proc"; do
    if mountpoint -q "$mount"; then umount -R "$mount" || umount -lR "$mount" || true; fi
  done
  if [[ $keep_root == no ]]; then
    # Never into a mount that is left: that would be the host's /dev.
    if findmnt -rn -o TARGET | grep -q "^$root/"; then
      echo "Left $root in place: something is still mounted in it" >&2
    else
      rm -rf --one-file-system "$root"
    fi
  fi
  exit "$status"
}
trap cleanup EXIT

started=$(date +%s)
# Runs the step $1 (a title) as the rest of the arguments and prints its time.
step() {
  local title=$1 start=$(date +%s)
  shift
  echo "== [$suite] $title"
  "$@"
  echo "== [$suite] $title: $(($(date +%s) - start)) s"
}

# Runs the shell command $1 inside the fresh system, in the copy of the sources, as root with
# the environment of a new login, but for CI's own settings.
inside() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb DEBIAN_FRONTEND=noninteractive \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}" \
    ${CHORDSIPHONATOR_WERROR:+CHORDSIPHONATOR_WERROR=$CHORDSIPHONATOR_WERROR} \
    bash -euo pipefail -c "cd /usr/src/chordsiphonator && $1"
}

debootstrap_quietly() {
  if ! debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$root.debootstrap.log" 2>&1; then
    tail -n 30 "$root.debootstrap.log" >&2
    exit 1
  fi
  rm -f "$root.debootstrap.log"
}
step "debootstrap --variant=minbase $suite from $mirror" debootstrap_quietly

set_up() {
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --make-rslave "$root/dev"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  rm -f "$root/etc/apt/sources.list"
  sed "s/\b$host_codename\b/$suite/g" "$host_sources" \
    >"$root/etc/apt/sources.list.d/$(basename "$host_sources")"
  "$source_dir/tools/copy_sources.sh" "$source_dir" "$root/usr/src/chordsiphonator"
  inside 'apt-get update -qq'
}
step "apt sources, apt-get update, the sources in /usr/src/chordsiphonator" set_up
inside '. /etc/os-release && echo "$PRETTY_NAME"'

step "apt-get install $quick_start_packages" \
  inside "apt-get install -y -qq --no-install-recommends $quick_start_packages >/dev/null"
step "cmake --workflow --preset demo" inside 'cmake --workflow --preset demo'
step "cmake --workflow --preset test" inside 'cmake --workflow --preset test'

names_missing_packages() {
  local log=$root/package-configure.log
  if inside 'cmake --preset package' >"$log" 2>&1; then
    cat "$log"
    echo "The package preset configured without file and dpkg-dev installed" >&2
    exit 1
  fi
  # CMake wraps the message's lines.
  tr -s ' \n' '  ' <"$log" | grep -oF 'sudo apt-get install file dpkg-dev' ||
    { cat "$log"; echo "The configure step does not name file and dpkg-dev" >&2; exit 1; }
  rm -f "$log"
  inside 'rm -rf build/package'
}
step "the package preset's configure step names what the .deb needs" names_missing_packages

step "apt-get install $package_packages" \
  inside "apt-get install -y -qq --no-install-recommends $package_packages >/dev/null"
step "cmake --workflow --preset package" inside 'cmake --workflow --preset package'
inside 'dpkg-deb --field build/package/*.deb Package Version Depends'
step "tools/check_package.sh build/package" inside 'tools/check_package.sh build/package'

echo "== [$suite] all steps: $(($(date +%s) - started)) s"
