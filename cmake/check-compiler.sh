#!/bin/sh
# Refuses, in one line, a compiler the Makefile's build cannot use: it needs C++20 as GCC 10 or
# clang 14 and later give it, the population-count instruction of x86-64, a driver that links
# the C++ library, and programs that run here (the profile is trained on this machine). The compiler may come with a wrapper or flags ("ccache g++", "g++ -O0"); it is
# known by what it defines, not by its name (Debian's c++ is g++).
cxx=$1
fail() { echo "make: $cxx cannot build tarvelin: $1; use CXX=g++ (GCC 10 or later) or CXX=clang++ (14 or later)" >&2; exit 1; }
# shellcheck disable=SC2086 # the words of CXX are the command
set -- $cxx
[ "$#" -gt 0 ] || fail "no compiler named"
command -v "$1" >/dev/null 2>&1 || fail "no such program"
work=$(mktemp -d) || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2086
versions=$(echo '__clang_major__ __GNUC__' | $cxx -E -P -x c++ - 2>/dev/null) ||
  fail "it does not run"
# shellcheck disable=SC2086
set -- $versions
case "$1" in
  [0-9]*) [ "$1" -ge 14 ] || fail "clang $1 is older than 14" ;;
  *) case "${2:-}" in
       [0-9]*) [ "$2" -ge 10 ] || fail "GCC $2 is older than 10" ;;
       *) fail "it is neither GCC nor clang" ;;
     esac ;;
esac
cat >"$work/probe.cpp" <<'EOF'
#include <string>
int main(int argc, char**) { return __builtin_popcountll(std::string(size_t(argc), 'x').size()) == 1 ? 0 : 1; }
EOF
# shellcheck disable=SC2086
$cxx -std=c++20 -mpopcnt -c -o "$work/probe.o" "$work/probe.cpp" 2>/dev/null ||
  fail "it cannot compile C++20 with the population-count instruction"
# shellcheck disable=SC2086
$cxx -o "$work/probe" "$work/probe.o" 2>/dev/null ||
  fail "it does not link the C++ library (a C compiler driver)"
"$work/probe" 2>/dev/null || fail "its programs do not run here"
