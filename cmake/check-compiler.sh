#!/bin/sh
# Refuses, in one line, a compiler the Makefile's build cannot use: it needs C++20 as GCC 10 or
# clang 14 and later give it, and the population-count instruction of x86-64.
cxx=$1
fail() { echo "make: $cxx cannot build tarvelin: $1; use CXX=g++ (GCC 10 or later) or CXX=clang++ (14 or later)" >&2; exit 1; }
command -v "$cxx" >/dev/null 2>&1 || fail "no such program"
version=$("$cxx" --version 2>/dev/null | head -n 1) || fail "it does not run"
major=$("$cxx" -dumpversion 2>/dev/null | cut -d. -f1)
case "$version" in
  *clang*) [ "${major:-0}" -ge 14 ] 2>/dev/null || fail "clang $major is older than 14" ;;
  *g++*|*GCC*|*gcc*) [ "${major:-0}" -ge 10 ] 2>/dev/null || fail "GCC $major is older than 10" ;;
  *) fail "it is neither GCC nor clang" ;;
esac
echo 'int main() { return __builtin_popcountll(3); }' | "$cxx" -std=c++20 -mpopcnt -x c++ -o /dev/null - 2>/dev/null ||
  fail "it cannot compile C++20 with the population-count instruction"
