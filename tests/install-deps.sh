#!/usr/bin/env bash
# Installs with apt-get the Debian packages that the builds and tests need and this machine lacks.
#   tests/install-deps.sh [preset ...]          install what is missing (no preset: all of them)
#   tests/install-deps.sh --engine              only what building the engine needs, no tests
#   tests/install-deps.sh --check [...]         only say what is missing; status 1 if anything is
# Without root it installs nothing: it names what is missing and the command that installs it.
set -euo pipefail

# The engine itself (cmake's makefiles need make).
engine=(cmake make g++)
# Every Linux build's tests; polyglot and the gnuchess book feed the book pipeline test;
# clang-format checks the style of every C++ file that git lists.
common=("${engine[@]}" libgtest-dev libgmock-dev googletest polyglot gnuchess-book clang-format git)
# The Windows build: MinGW-w64 cross-compiles it, wine from the i386 archive runs its tests.
win32=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386)
# The 64-bit Windows build: the x86-64 cross compiler, and wine's 64-bit loader.
win64=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64)
# The 64-bit ARM Linux build: the aarch64 cross compiler (with the target's C library), and qemu
# to run its programs here.
aarch64=(g++-aarch64-linux-gnu qemu-user)

check=0
engineOnly=0
while [ "$#" -gt 0 ]; do
  case "$1" in
    --check) check=1 ;;
    --engine) engineOnly=1 ;;
    -*)
      echo "install-deps.sh: unknown option $1 (use: [--check] [--engine] [preset ...])" >&2
      exit 2
      ;;
    *) break ;;
  esac
  shift
done
if [ "$engineOnly" -eq 1 ]; then
  packages=("${engine[@]}")
else
  packages=("${common[@]}")
  if [ "$#" -eq 0 ] || [[ " $* " == *" win32 "* ]]; then
    packages+=("${win32[@]}")
  fi
  if [ "$#" -eq 0 ] || [[ " $* " == *" win64 "* ]]; then
    packages+=("${win64[@]}")
  fi
  if [ "$#" -eq 0 ] || [[ " $* " == *" aarch64 "* ]]; then
    packages+=("${aarch64[@]}")
  fi
fi

# dpkg -s also knows packages that were removed but left their configuration behind.
installed() { dpkg -s "$1" 2>/dev/null | grep -qx 'Status: install ok installed'; }
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
addArch=0
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  addArch=1
fi

if [ "${#missing[@]}" -eq 0 ]; then
  echo "packages: all ${#packages[@]} installed"
  exit 0
fi
if [ "$check" -eq 1 ]; then
  echo "packages missing: ${missing[*]}" >&2
  exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
  command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
  [ "$addArch" -eq 0 ] || command="dpkg --add-architecture i386 && $command"
  {
    echo "These Debian packages are missing: ${missing[*]}"
    echo "Only root can install them. Run this as root, or install them as root with:"
    echo "  $command"
    # A minimal Debian has no sudo.
    if command -v sudo >/dev/null; then
      echo "or with sudo:"
      echo "  sudo ${command//&& /&& sudo }"
    fi
  } >&2
  exit 1
fi

echo "installing: ${missing[*]}"
start=$SECONDS
# apt-get brings what they depend on too: the count at the end is of all it installed.
installedCount() { dpkg-query -W -f '${db:Status-Abbrev}\n' 2>/dev/null | grep -c '^ii' || true; }
before=$(installedCount)
export DEBIAN_FRONTEND=noninteractive
# Another apt run (an unattended upgrade, say) may hold the lock for a while.
apt=(apt-get -o DPkg::Lock::Timeout=600)
if [ "$addArch" -eq 1 ]; then
  dpkg --add-architecture i386
fi
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
still=()
for p in "${missing[@]}"; do
  installed "$p" || still+=("$p")
done
if [ "${#still[@]}" -gt 0 ]; then
  echo "apt-get did not install: ${still[*]}" >&2
  exit 1
fi
echo "installed $(($(installedCount) - before)) packages (${#missing[@]} asked for, the rest what they need) in $((SECONDS - start)) s"
