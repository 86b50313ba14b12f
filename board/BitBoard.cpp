/*
 * Allocates and fills a 64 by 64 table of the squares strictly between two squares of one rank or
 * file; building again does nothing until release has freed it and reset the pointer to null.
 */
#include "board/BitBoard.h"

Bitboard (*BETWEEN)[64] = nullptr;

void buildBetween() {
    if (BETWEEN) return;
    BETWEEN = new Bitboard[64][64];
    for (int a = 0; a < 64; ++a)
        for (int b = 0; b < 64; ++b) {
            Bitboard between = 0;
            int lo = a < b ? a : b, hi = a < b ? b : a;
            if (RANK_MASK[a] & SQUARE_BIT[b])
                for (int s = lo + 1; s < hi; ++s) between |= SQUARE_BIT[s];
            else if (FILE_MASK[a] & SQUARE_BIT[b])
                for (int s = lo + 8; s < hi; s += 8) between |= SQUARE_BIT[s];
            BETWEEN[a][b] = between ? between : ~Bitboard(0);
        }
}

void releaseBetween() {
    delete[] BETWEEN;
    BETWEEN = nullptr;
}
