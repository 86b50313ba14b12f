// The record of position keys the repetition test walks, with 0 marking an irreversible move.
#pragma once

#include <cstdint>

// The repetition test looks at most 99 entries back, so a full record keeps only its newest part.
constexpr int KEY_HISTORY_CAPACITY = 512;
constexpr int KEY_HISTORY_KEEP = 256;

// A base of the board's generator, so that the search and the tests reach the record as members
// of the board they play on.
class KeyHistory {
public:
    int32_t keyHistoryCount = 0;
    uint64_t keyHistory[KEY_HISTORY_CAPACITY] = {};

    KeyHistory() = default;
    KeyHistory(const KeyHistory&) = delete;
    KeyHistory& operator=(const KeyHistory&) = delete;

    // Empties the record, as a new position or game starts it.
    void clearKeyHistory() {
        keyHistoryCount = 0;
        rebuildKeyFilter();
    }
    // Removes the newest key of the record and the marker before it, if any.
    void popKey() {
        if (keyFilterCount != keyHistoryCount) {  // the filter is rebuilt at the next push
            --keyHistoryCount;
            if (keyHistoryCount > 0 && keyHistory[keyHistoryCount - 1] == 0) --keyHistoryCount;
            return;
        }
        forgetEntry(keyHistory[--keyHistoryCount]);
        if (keyHistoryCount > 0 && keyHistory[keyHistoryCount - 1] == 0) {
            --keyHistoryCount;
            --markerCount;
        }
        keyFilterCount = keyHistoryCount;
    }
    bool isRepetition(uint64_t key) const;

protected:
    void recordKey(uint64_t key) {
        if (keyHistoryCount >= KEY_HISTORY_CAPACITY) compactKeyHistory();
        if (keyFilterCount != keyHistoryCount) rebuildKeyFilter();
        noteEntry(key);
        keyHistory[keyHistoryCount++] = key;
        keyFilterCount = keyHistoryCount;
    }

private:
    void rebuildKeyFilter();
    void compactKeyHistory();

    // A filter over the record that lets most repetition tests answer without the walk: how many
    // keys of the record fall in each bucket of low key bits, and where its markers are. It
    // describes the record while keyFilterCount equals keyHistoryCount; a count set from outside
    // makes the two differ, and the filter is then ignored until the next push rebuilds it.
    static constexpr int KEY_FILTER_SIZE = 1024;
    int32_t keyFilterCount = 0;
    int32_t markerCount = 0;
    uint16_t keyFilter[KEY_FILTER_SIZE] = {};
    int16_t markerAt[KEY_HISTORY_CAPACITY] = {};
    void noteEntry(uint64_t entry) {
        if (entry)
            ++keyFilter[entry & (KEY_FILTER_SIZE - 1)];
        else
            markerAt[markerCount++] = int16_t(keyHistoryCount);
    }
    void forgetEntry(uint64_t entry) {
        if (entry)
            --keyFilter[entry & (KEY_FILTER_SIZE - 1)];
        else
            --markerCount;
    }
};
