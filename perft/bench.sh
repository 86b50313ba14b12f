#!/usr/bin/env bash
# Perft speed: leaves per second on fixed positions (a benchmark, not a test).
#   perft/bench.sh [path/to/tarvelin]
set -euo pipefail
engine=${1:-build/release/tarvelin}
kiwipete="r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -"
start="rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
run() {
  local label=$1 fen=$2 depth=$3 threads=$4 hash=$5
  local t0 t1 leaves ms
  t0=$(date +%s%N)
  leaves=$("$engine" -perft -d "$depth" -c "$threads" -h "$hash" -f "$fen" | sed -n 's/^Perft moves: \([0-9]*\) in.*/\1/p')
  t1=$(date +%s%N)
  ms=$(( (t1 - t0) / 1000000 ))
  printf '%-34s %12s leaves %8d ms %8d k leaves/s\n' "$label" "$leaves" "$ms" $(( leaves / (ms > 0 ? ms : 1) ))
}
run "start depth 6, 1 thread, no table" "$start" 6 1 0
run "kiwipete depth 5, 1 thread, no table" "$kiwipete" 5 1 0
cores=$(nproc); [ "$cores" -gt 32 ] && cores=32
run "start depth 7, $cores threads, 1024 MB" "$start" 7 "$cores" 1024
