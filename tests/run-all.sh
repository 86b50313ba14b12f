#!/usr/bin/env bash
# Installs what the builds lack (tests/install-deps.sh), builds every configuration and runs its
# whole test suite; prints how long it all took, then one closing tally.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
jobs=$(nproc)
presets=(${TARVELIN_PRESETS:-release portable aarch64 sanitize tsan win32 win64})
tests/install-deps.sh "${presets[@]}"
passed=0
failed=0
skipped=0

# The house style (.clang-format) on every C++ file of the tree; status 2: it could not look.
formatStatus=0
tools/format.sh --check || formatStatus=$?
[ "$formatStatus" -ne 1 ] || failed=$((failed + 1))
for preset in "${presets[@]}"; do
  echo "=== $preset ==="
  presetStart=$SECONDS
  # Warnings are errors here, not in a user's build of the same preset.
  cmake --preset "$preset" -DTARVELIN_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # The openings tool is no part of the default build; built here so that it keeps compiling.
  [ "$preset" != release ] || cmake --build --preset release -j "$jobs" --target make-openings
  log=$(mktemp)
  status=0
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log" || status=$?
  # The Windows programs' wine server stays up a minute for the next program: not needed now.
  [[ "$preset" != win* ]] || WINEPREFIX="$PWD/build/$preset/wine" wineserver -k 2>/dev/null || true
  summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  # ctest's percentage counts a skipped test as passed; its list of tests that did not run names it.
  left=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$log" || true)
  if grep -q '\*\*\*Skipped' "$log"; then
    # ctest shows nothing of a skipped test; its reason is in the run's own log.
    grep -h -A1 ': Skipped$' "build/$preset/Testing/Temporary/LastTest.log" 2>/dev/null |
      grep -v -e ': Skipped$' -e '^--$' | sort -u | sed "s/^/$preset: skipped: /" || true
  fi
  rm -f "$log"
  if [ -z "$summary" ]; then
    echo "$preset: no test summary"
    failed=$((failed + 1))
    continue
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  passed=$((passed + total - bad - left))
  failed=$((failed + bad))
  skipped=$((skipped + left))
  [ "$status" -eq 0 ] || [ "$bad" -gt 0 ] || failed=$((failed + 1))
  echo "$preset: built and tested in $((SECONDS - presetStart)) s"
done
took=$((SECONDS - start))
echo "run-all: ${#presets[@]} builds and their tests in $took s ($((took / 60)) min $((took % 60)) s)"
if [ "$skipped" -gt 0 ]; then
  echo "tests: $passed passed, $failed failed, $skipped skipped"
else
  echo "tests: $passed passed, $failed failed"
fi
[ "$failed" -eq 0 ]
