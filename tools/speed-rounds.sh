#!/usr/bin/env bash
# Speed of one engine against another, in a form that holds on a shared machine: the bench and two
# one-thread perft counts without a table (the start position to depth 6, Kiwipete to depth 5),
# each run pinned to one core, the two engines taking turns in every round (and which goes first
# alternates), then the median of the rounds' time ratios.
#   tools/speed-rounds.sh [-r rounds] [-c core] BASE OTHER
# BASE and OTHER are commands that start an engine, split at blanks: build/release/tarvelin, or
# "build/win64/wine-run build/win64/tarvelin.exe" for a Windows build under wine. Defaults: 5
# rounds on core 2. A ratio is OTHER's time over BASE's: above 1, OTHER is the slower. Times are
# wall-clock times of the whole process, start-up included, except "bench (own clock)", which is
# the time the bench prints itself. Both engines must count the same nodes and leaves.
set -euo pipefail

rounds=5
core=2
usage() {
  echo "use: tools/speed-rounds.sh [-r rounds] [-c core] BASE OTHER" >&2
  exit 1
}
while getopts "r:c:" option; do
  case "$option" in
    r) rounds=$OPTARG ;;
    c) core=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ "$#" -eq 2 ] || usage
[[ "$rounds" =~ ^[1-9][0-9]*$ && "$core" =~ ^[0-9]+$ ]] || usage
read -ra engines0 <<<"$1"
read -ra engines1 <<<"$2"
[ "${#engines0[@]}" -gt 0 ] && [ "${#engines1[@]}" -gt 0 ] || usage
names=("$1" "$2")

kiwipete="r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
labels=("bench" "bench (own clock)" "perft start depth 6" "perft Kiwipete depth 5")
short=("bench" "own" "start" "kiwipete")
# The count each run gives: the first engine's is the one the other must match.
declare -A count
# times[test,engine] holds one time per round, in seconds.
declare -A times

# run ENGINE-INDEX TEST-INDEX: one pinned run; records its time(s) and checks its count.
run() {
  local e=$1 test=$2 out start end result
  local -n cmd=engines$e
  local args
  case "$test" in
    0) args=(bench) ;;
    2) args=(-perft -d 6 -c 1 -h 0) ;;
    3) args=(-perft -d 5 -c 1 -h 0 -f "$kiwipete") ;;
  esac
  start=$(date +%s%N)
  out=$(taskset -c "$core" "${cmd[@]}" "${args[@]}" </dev/null | tr -d '\r') || {
    echo "speed-rounds: ${names[$e]} ${args[*]} failed" >&2
    exit 1
  }
  end=$(date +%s%N)
  times[$test,$e]+="$(((end - start) / 1000000)) "
  if [ "$test" -eq 0 ]; then
    result=$(sed -n 's/^\([0-9]*\) nodes [0-9]* nps$/\1/p' <<<"$out")
    local own
    own=$(sed -n 's/^bench: .* in \([0-9]*\) ms$/\1/p' <<<"$out")
    [ -n "$own" ] || own=0
    times[1,$e]+="$own "
  else
    result=$(sed -n 's/^Perft moves: \([0-9]*\) .*/\1/p' <<<"$out")
  fi
  if [ -z "$result" ]; then
    echo "speed-rounds: ${names[$e]} ${args[*]} printed no count" >&2
    exit 1
  fi
  if [ -z "${count[$test]:-}" ]; then
    count[$test]=$result
  elif [ "${count[$test]}" != "$result" ]; then
    echo "speed-rounds: ${names[$e]} ${args[*]} counts $result, the other ${count[$test]}" >&2
    exit 1
  fi
}

echo "core $core, $rounds rounds; BASE: ${names[0]}; OTHER: ${names[1]}"
for ((round = 1; round <= rounds; round++)); do
  for test in 0 2 3; do
    if ((round % 2)); then
      run 0 "$test"
      run 1 "$test"
    else
      run 1 "$test"
      run 0 "$test"
    fi
  done
  # This round's times, BASE's then OTHER's, in seconds.
  line="round $round:"
  for test in 0 1 2 3; do
    read -ra base <<<"${times[$test,0]}"
    read -ra other <<<"${times[$test,1]}"
    line+=$(awk -v a="${base[round - 1]}" -v b="${other[round - 1]}" -v l="${short[$test]}" \
      'BEGIN { printf "  %s %.2f %.2f", l, a / 1000, b / 1000 }')
  done
  echo "$line"
done

# median of the numbers given, one per line on standard input
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-24s %10s %10s %8s\n' "" "BASE s" "OTHER s" "ratio"
for test in 0 1 2 3; do
  read -ra base <<<"${times[$test,0]}"
  read -ra other <<<"${times[$test,1]}"
  ratios=$(for ((i = 0; i < rounds; i++)); do
    awk -v a="${base[$i]}" -v b="${other[$i]}" 'BEGIN { if (a > 0 && b > 0) printf "%.6f\n", b / a }'
  done)
  # An engine that prints no time of its own gives no ratio for its own clock.
  [ -n "$ratios" ] || continue
  printf '%-24s %10.3f %10.3f %8.3f\n' "${labels[$test]}" \
    "$(printf '%s\n' "${base[@]}" | median | awk '{ print $1 / 1000 }')" \
    "$(printf '%s\n' "${other[@]}" | median | awk '{ print $1 / 1000 }')" \
    "$(median <<<"$ratios")"
done
echo "ratio: the median over the rounds of OTHER's time over BASE's in the same round"
