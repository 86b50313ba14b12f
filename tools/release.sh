#!/usr/bin/env bash
# The release archives: the package of each of the five builds players take (release, portable,
# aarch64, win64, win32), built with warnings as errors, copied into one folder with SHA256SUMS.
#   tools/release.sh [folder]            (default build/archives in the tree)
# The banner's build date is the last commit's unless SOURCE_DATE_EPOCH says otherwise, so that
# the programs of one commit are the same, whenever and wherever they are built.
set -euo pipefail
out=${1:-}
[ -z "$out" ] || [[ "$out" == /* ]] || out=$PWD/$out
cd "$(dirname "$0")/.."
out=${out:-build/archives}
presets=(release portable aarch64 win64 win32)
tests/install-deps.sh "${presets[@]}"
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null); then
  export SOURCE_DATE_EPOCH
fi
mkdir -p "$out"
archives=()
for preset in "${presets[@]}"; do
  echo "=== $preset ==="
  cmake --preset "$preset" -DTARVELIN_WERROR=ON >/dev/null
  # Only this run's archive is copied.
  rm -rf "build/$preset/package"
  cmake --build --preset "$preset" -j "$(nproc)" --target package
  for archive in "build/$preset/package"/tarvelin-*; do
    [ -f "$archive" ] || continue
    cp "$archive" "$out/"
    archives+=("${archive##*/}")
  done
done
[ "${#archives[@]}" -eq "${#presets[@]}" ] || { echo "release.sh: ${#archives[@]} archives for ${#presets[@]} builds" >&2; exit 1; }
(cd "$out" && sha256sum "${archives[@]}" >SHA256SUMS && cat SHA256SUMS)
echo "release.sh: ${#archives[@]} archives and SHA256SUMS in $out"
