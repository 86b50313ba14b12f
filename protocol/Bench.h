// The bench: a fixed set of positions, each searched to a fixed depth from an empty table, whose
// total node count is the search's signature.
#pragma once

#include <cstdint>

// The depth each position is searched to when "bench" names none.
constexpr int BENCH_DEPTH = 7;

// Searches every position on this thread, prints one line for each and last
// "<nodes> nodes <nodes per second> nps"; returns the total nodes.
uint64_t runBench(int depth);
