// Placeholder until the table lands.
#include "search/Hash.h"

Hash::Hash() {}
Hash::~Hash() {}
void Hash::allocate(int) {}
void Hash::setHashSize(int) {}
void Hash::clearHash() {}
void Hash::clearAge() {}
int Hash::sizeMb() const { return 0; }
void Hash::store(int, uint64_t, int, int, int, const Move*) {}
