#include "board/KeyHistory.h"

#include <cstring>

void KeyHistory::compactKeyHistory() {
    std::memmove(keyHistory, keyHistory + keyHistoryCount - KEY_HISTORY_KEEP, KEY_HISTORY_KEEP * sizeof(uint64_t));
    keyHistoryCount = KEY_HISTORY_KEEP;
    rebuildKeyFilter();
}

void KeyHistory::rebuildKeyFilter() {
    std::memset(keyFilter, 0, sizeof keyFilter);
    markerCount = 0;
    const int32_t count = keyHistoryCount;
    for (keyHistoryCount = 0; keyHistoryCount < count; ++keyHistoryCount) noteEntry(keyHistory[keyHistoryCount]);
    keyFilterCount = count;
}

bool KeyHistory::isRepetition(uint64_t key) const {
    // Fewer than 99 keys since the last marker and fewer than three keys of the record in the
    // key's bucket: neither a long run nor a third occurrence is possible.
    if (keyFilterCount == keyHistoryCount) {
        const int lastMarker = markerCount ? markerAt[markerCount - 1] : -1;
        if (keyHistoryCount - lastMarker - 1 < 99 && keyFilter[key & (KEY_FILTER_SIZE - 1)] < 3) return false;
    }
    // Since the last marker every entry is one ply, so only every second entry from the newest
    // has the same side to move; the key has no side-to-move term to tell them apart.
    int matches = 0;
    for (int i = keyHistoryCount - 1, seen = 1; i >= 0; --i, ++seen) {
        uint64_t entry = keyHistory[i];
        if (entry == 0) return false;
        if ((seen & 1) && entry == key && ++matches == 3) return true;
        if (seen == 99) return true;
    }
    return false;
}
