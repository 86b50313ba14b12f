// Placeholder until the driver lands.
#include "search/IterativeDeeping.h"

#include <cstdio>

IterativeDeeping::IterativeDeeping() {}
IterativeDeeping::~IterativeDeeping() {}
void IterativeDeeping::run() {
    std::printf("bestmove 0000\n");
    std::fflush(stdout);
    --pendingSearches;
}
void IterativeDeeping::setUseBook(bool use) { useBook = use; }
