// Placeholder until the search lands.
#include "search/Search.h"

int Search::search(uint64_t, int, int, int, PvLine&) { return 0; }
int Search::materialBalance(int) const { return 0; }
void Search::updatePv(PvLine&, const PvLine&, const Move&) {}
bool Search::checkTime() const { return false; }
