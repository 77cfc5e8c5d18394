#!/usr/bin/env bash
# Usage: tools/check_fresh_debian.sh SUITE [ROOT]   (as root; SUITE: bookworm, trixie, ...)
# Tries this source tree on a fresh minimal Debian system, as a new user would. debootstrap
# (--variant=minbase) makes SUITE in the folder ROOT (default: a new one under TMPDIR, removed
# afterwards) from the package archive apt uses here. Inside, through chroot, an ordinary user
# with sudo gets a copy of the tracked files in their home folder and runs the README's
# commands, each as the README's sh blocks write it (taken from there, so that a change to the
# README carries over), with a check of what it should have done after some:
#   - the quick start's apt line, the demo and the test suite (neither configure step may speak
#     of the .deb's packages); the package preset's configure step, which must stop and name
#     the packages still missing for the .deb;
#   - the package workflow's apt line, the workflow, tools/check_package.sh (through sudo), the
#     .deb installed with apt and removed;
#   - the install from source into /usr/local and its uninstall, the install into ~/.local
#     without root and its uninstall; the static tarball checked against SHA256SUMS, unpacked
#     into ~/.local, run on a synthetic archive and its man page found, and taken out again;
#     each uninstall must leave the prefix's folders exactly as they were before the install,
#     with no folder it made left behind;
#   - the Windows build's apt line and the windows workflow (tests under Wine, the ZIP).
# Root does only what a new user finds done or cannot do: debootstrap, mounts and apt's sources,
# installing sudo and making the user (with a sudoers rule without a password), apt and debconf
# set to ask nothing (apt-get then acts as with -y, and without recommended packages, so that
# the README's lines must name every package), and removing the mounts. Every step prints its
# time; the output of each command goes to a log, shown when the command fails.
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
  chmod 755 "$root"  # for apt's own user and the ordinary one
  keep_root=no
else
  root=$2
  mkdir -p "$root"
fi
root=$(cd "$root" && pwd)
user=builder
home=/home/$user
sources=$home/chordsiphonator

# The README's commands: the lines of its sh blocks, each without a comment after two spaces.
readme_lines=$(sed -n '/^```sh$/,/^```$/{/^```/d;s/  \+# .*//;p}' "$source_dir/README.md")
# The first of them that matches the extended regular expression $1.
readme_command() {
  local line
  line=$(grep -E -m 1 -- "$1" <<<"$readme_lines") ||
    { echo "README.md has no command matching $1 in its sh blocks" >&2; exit 1; }
  printf '%s\n' "$line"
}
quick_start_apt=$(readme_command '^sudo apt-get install .*\blibgtest-dev\b')
demo=$(readme_command '^cmake --workflow --preset demo$')
test_suite=$(readme_command '^cmake --workflow --preset test$')
package_apt=$(readme_command '^sudo apt-get install .*\blintian\b')
package=$(readme_command '^cmake --workflow --preset package$')
check_package=$(readme_command 'tools/check_package\.sh')
deb_install=$(readme_command '^sudo apt install .*\.deb$')
deb_remove=$(readme_command '^sudo apt remove ')
checksums=$(readme_command "^grep ' chordsiphonator-.*-linux-x86_64\\.tar\\.gz\\\$' SHA256SUMS \\| sha256sum -c$")
static_install=$(readme_command \
  '^mkdir -p ~/\.local && tar -xzf .*linux-x86_64\.tar\.gz --strip-components=1 -C ~/\.local$')
static_remove=$(readme_command '^rm -r ~/\.local/bin/chordsiphonator ')
source_install=$(readme_command '^cmake -S \. -B build .*sudo cmake --install build$')
source_uninstall=$(readme_command '^sudo cmake --build build --target uninstall$')
home_configure=$(readme_command '^cmake -S \. -B build/home .*CMAKE_INSTALL_PREFIX=')
home_install=$(readme_command '^cmake --build build/home && cmake --install build/home$')
home_uninstall=$(readme_command '^cmake --build build/home --target uninstall$')
windows_apt=$(readme_command '^sudo apt-get install .*\bwine64\b')
windows=$(readme_command '^cmake --workflow --preset windows$')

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
  # What the user's commands left running there (a Wine server outlives its programs a while).
  local process
  for process in /proc/[0-9]*; do
    [[ $(readlink "$process/root" 2>/dev/null) == "$root" ]] && kill -KILL "${process#/proc/}" 2>/dev/null
  done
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
  rm -f "$root.log"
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

# Runs the rest of the arguments with their output in $root.log, which is shown when they fail:
# each failed test's output first (the summary of skips can push it out of the tail), then the
# tail.
logged() {
  if ! "$@" >"$root.log" 2>&1; then
    grep -n -B 1 -A 80 -E '\*\*\*(Failed|Timeout|Exception)|Subprocess (aborted|killed)' \
      "$root.log" | head -n 600 >&2 || true
    tail -n 60 "$root.log" >&2
    echo "Failed: ${*: -1}" >&2
    exit 1
  fi
}

# Runs the shell command $1 inside the fresh system as root, with the environment of a new
# login, in /.
as_root() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -euo pipefail -c "cd / && $1"
}

# Runs the shell command $1 inside the fresh system as the ordinary user, in a login shell
# (whose profile puts ~/.local/bin on the PATH once it exists), in the copy of the sources, with
# the environment of a new login but for CI's own settings.
as_user() {
  chroot --userspec="$user:$user" "$root" /usr/bin/env -i HOME="$home" USER="$user" \
    LOGNAME="$user" SHELL=/bin/bash TERM=dumb PATH=/usr/local/bin:/usr/bin:/bin \
    CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}" \
    ${CHORDSIPHONATOR_WERROR:+CHORDSIPHONATOR_WERROR=$CHORDSIPHONATOR_WERROR} \
    bash -l -c "set -euo pipefail; cd $sources && $1"
}

# Of a test run in $root.log: the tests skipped, each with its reason, and the counts.
test_summary() {
  sed -n '/^Skipped, and why:$/,/^[0-9]* tests: /p; /^[0-9]* tests: /p' "$root.log" | uniq
}

# Runs the README's command $1 as the user, as a step, with its output logged.
readme_step() {
  step "$1" logged as_user "$1"
  test_summary
}

debootstrap_quietly() {
  if ! debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$root.log" 2>&1; then
    tail -n 30 "$root.log" >&2
    exit 1
  fi
}
step "debootstrap --variant=minbase $suite from $mirror" debootstrap_quietly

# Root only: what a user finds done on a system of their own.
set_up() {
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --make-rslave "$root/dev"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  printf '127.0.0.1 localhost\n127.0.1.1 %s\n' "$(hostname)" >"$root/etc/hosts"
  rm -f "$root/etc/apt/sources.list"
  sed "s/\b$host_codename\b/$suite/g" "$host_sources" \
    >"$root/etc/apt/sources.list.d/$(basename "$host_sources")"
  cat >"$root/etc/apt/apt.conf.d/90fresh-debian-check" <<'EOF'
APT::Get::Assume-Yes "true";
APT::Install-Recommends "false";
quiet "1";
EOF
  as_root 'echo "debconf debconf/frontend select Noninteractive" | debconf-set-selections'
  as_root 'apt-get update -qq && apt-get install -qq sudo >/dev/null'
  as_root "useradd -m -s /bin/bash $user"
  echo "$user ALL=(ALL:ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
  chmod 440 "$root/etc/sudoers.d/$user"
  "$source_dir/tools/copy_sources.sh" "$source_dir" "$root$sources"
  as_root "chown -R $user: $sources"
}
step "as root: apt sources, sudo, the user $user, the sources in ~$user/chordsiphonator" \
  logged set_up
as_user '. /etc/os-release && echo "$PRETTY_NAME: $(id -un), not root, in $PWD"'

# Neither preset builds a package: their configure steps say nothing of the .deb's packages.
says_nothing_of_deb_packages() {
  logged as_user "$1"
  if grep -n 'dpkg-dev' "$root.log"; then
    echo "\"$1\" speaks of the .deb's packages" >&2
    exit 1
  fi
}
step "$quick_start_apt" logged as_user "$quick_start_apt"
step "$demo" says_nothing_of_deb_packages "$demo"
step "$test_suite" says_nothing_of_deb_packages "$test_suite"
test_summary

# Without file and dpkg-dev the package preset's configure step stops and names both.
names_missing_packages() {
  if as_user 'cmake --preset package' >"$root.log" 2>&1; then
    cat "$root.log"
    echo "The package preset configured without file and dpkg-dev installed" >&2
    exit 1
  fi
  # CMake wraps the message's lines.
  tr -s ' \n' '  ' <"$root.log" |
    grep -oF 'needs the packages file and dpkg-dev: sudo apt-get install file dpkg-dev' ||
    { cat "$root.log"; echo "The configure step does not name file and dpkg-dev" >&2; exit 1; }
  as_user 'rm -rf build/package'
}
step "the package preset's configure step names what the .deb needs" names_missing_packages

readme_step "$package_apt"
readme_step "$package"
as_user 'dpkg-deb --field build/package/*.deb Package Version Depends'
readme_step "$check_package"

# The installed tool is the one on the PATH and runs, man finds its man page, which names the
# documentation folder it was installed with, and the README is there ($1: the tool's folder,
# $2 the documentation folder, $3 the man page's line that names it, by default ".IR $2/ .").
installed_in() {
  local prefix=${1%/bin} check
  for check in "test \"\$(command -v chordsiphonator)\" = $1/chordsiphonator" \
    'chordsiphonator --version' "test -f $2/README -o -f $2/README.gz" \
    "test \"\$(realpath \"\$(man -w chordsiphonator)\")\" = $prefix/share/man/man1/chordsiphonator.1.gz" \
    "zcat $prefix/share/man/man1/chordsiphonator.1.gz | grep -xF '${3:-.IR $2/ .}'"; do
    as_user "$check" || { echo "Installed in $prefix, but not: $check" >&2; exit 1; }
  done
}
not_installed_in() {
  if as_user "test -e $1/chordsiphonator"; then
    echo "$1/chordsiphonator is still there" >&2
    exit 1
  fi
}
readme_step "$deb_install"
installed_in /usr/bin /usr/share/doc/chordsiphonator
readme_step "$deb_remove"
not_installed_in /usr/bin

# Every file and folder under $1 (none when it does not exist), for `left_as_before`.
tree_of() {
  as_user "if test -e $1; then find $1 | sort; fi"
}
# Fails unless the tree under $1 is the one `tree_of` gave before, $2.
left_as_before() {
  local now
  now=$(tree_of "$1")
  if [[ $now != "$2" ]]; then
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$now") >&2 || true
    echo "The uninstall left $1 otherwise than it was before the install" >&2
    exit 1
  fi
}

usr_local_before=$(tree_of /usr/local)
readme_step "$source_install"
installed_in /usr/local/bin /usr/local/share/doc/chordsiphonator
readme_step "$source_uninstall"
not_installed_in /usr/local/bin
left_as_before /usr/local "$usr_local_before"

home_before=$(tree_of "$home/.local")
readme_step "$home_configure"
readme_step "$home_install"
installed_in "$home/.local/bin" "$home/.local/share/doc/chordsiphonator"
readme_step "$home_uninstall"
not_installed_in "$home/.local/bin"
left_as_before "$home/.local" "$home_before"

# The folders the tarball's files go into, there before, as other programs leave them: its
# uninstall must remove only what the tarball made.
step "the folders of ~/.local, there before" logged as_user \
  'mkdir -p ~/.local/bin ~/.local/share/man/man1 ~/.local/share/doc'
home_before=$(tree_of "$home/.local")
# The static tarball as downloaded, beside its SHA256SUMS: the README's lines run in its folder.
step "SHA256SUMS beside the static tarball" logged as_user \
  'cd build/package && sha256sum chordsiphonator-*-linux-x86_64.tar.gz >SHA256SUMS'
for command in "$checksums" "$static_install"; do
  step "$command" logged as_user "cd build/package && $command"
done
installed_in "$home/.local/bin" "$home/.local/share/doc/chordsiphonator" \
  '.IR ~/.local/share/doc/chordsiphonator/ .'
# It runs from a game's folder as a user starts it, by its name alone.
extracts_in_a_game_folder() {
  as_user 'game=$(mktemp -d) && build/package/tools/make_archive "$game/music.res" --tracks 12 \
    --track-bytes 50000 --seed 7 --expected "$game/expected" >/dev/null &&
    (cd "$game" && chordsiphonator | tail -c 32 | grep -q "Done!$") &&
    diff -r "$game/expected" "$game/MUSIC" && rm -r "$game"'
}
step "the static tool from ~/.local/bin on a synthetic archive" logged extracts_in_a_game_folder
readme_step "$static_remove"
not_installed_in "$home/.local/bin"
left_as_before "$home/.local" "$home_before"

readme_step "$windows_apt"
readme_step "$windows"
as_user 'ls build/windows/chordsiphonator-*-win64.zip'

echo "== [$suite] all steps: $(($(date +%s) - started)) s"
