// Legal move generation for perft: the same moves in the same order as GenMoves's generators in
// legal-only mode, found from one check and pin mask per node instead of a test per move.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "board/Attacks.h"
#include "board/GenMoves.h"
#include "board/Move.h"

namespace legal {

// The squares next to a square along its diagonals, and along its rank and file.
inline constexpr auto DIAGONAL_NEIGHBOURS =
    tables::perSquare<Bitboard>([](int s) { return KING_ATTACKS[s] & BISHOP_LINES[s]; });
inline constexpr auto STRAIGHT_NEIGHBOURS =
    tables::perSquare<Bitboard>([](int s) { return KING_ATTACKS[s] & ROOK_LINES[s]; });

// Calls f.operator()<d>() for the directions of a slider in the generators' order: diagonals +7,
// -7, +9, -9, straight lines +1, -1, +8, -8.
template <bool diagonal, typename F>
[[gnu::always_inline]] inline void eachDirection(F&& f) {
    constexpr auto directions = tables::SLIDER_DIRECTIONS<diagonal>;
    f.template operator()<directions[0]>();
    f.template operator()<directions[1]>();
    f.template operator()<directions[2]>();
    f.template operator()<directions[3]>();
}

constexpr uint64_t CAPTURED_SHIFT = 16, TO_SHIFT = 32;

// Does the generator below apply to the board: one king a side, and the side not to move not in
// check. Every position below such a one is again such a one.
template <int side>
bool applies(const GenMoves& board) {
    const Bitboard kings = board.pieceBoards[KING + side], enemyKings = board.pieceBoards[KING + (side ^ 1)];
    return std::has_single_bit(kings) && std::has_single_bit(enemyKings) &&
           !board.isAttackedBy<side>(std::countr_zero(enemyKings));
}

// The body of generate() and countLeaves() below; checked: test the list's end before every move.
// leaves: instead of going to the list, each move is made and taken back where it is found, and
// counted; the board is as before afterwards, less the en-passant right, and the list untouched.
template <int side, bool checked, bool leaves = false>
uint64_t generateInto(GenMoves& board, uint64_t& key) {
    constexpr int them = side ^ 1;
    constexpr bool white = side == WHITE;
    // The board is read once: the moves are written in whole words, which may alias it.
    const Bitboard* pb = board.pieceBoards;
    const Bitboard pawns = pb[PAWN + side], knights = pb[KNIGHT + side], bishops = pb[BISHOP + side],
                   rooks = pb[ROOK + side], queens = pb[QUEEN + side], kingBit = pb[KING + side];
    const Bitboard theirPawns = pb[PAWN + them], theirKnights = pb[KNIGHT + them], theirBishops = pb[BISHOP + them],
                   theirRooks = pb[ROOK + them], theirQueens = pb[QUEEN + them], theirKing = pb[KING + them];
    const Bitboard own = pawns | knights | bishops | rooks | queens | kingBit;
    const Bitboard enemies = theirPawns | theirKnights | theirBishops | theirRooks | theirQueens | theirKing;
    const Bitboard occupied = own | enemies, empty = ~occupied;
    const Bitboard theirStraight = theirRooks | theirQueens, theirDiagonal = theirBishops | theirQueens;
    const int rights = board.castlingRights & 0xF0;  // the rights bits alone: the kind bits below stay known
    const int enPassant = board.enPassantSquare;
    const int king = std::countr_zero(kingBit);

    // Checkers, the squares that stop a single check, and the pieces pinned to the king.
    Bitboard checkers = (KNIGHT_ATTACKS[king] & theirKnights) | (PAWN_ATTACKS[side][king] & theirPawns);
    Bitboard checkLine = 0, pinned = 0;
    for (Bitboard s = (theirStraight & ROOK_LINES[king]) | (theirDiagonal & BISHOP_LINES[king]); s; s &= s - 1) {
        const int sniper = std::countr_zero(s);
        const Bitboard between = SEGMENT[king][sniper] & occupied;
        if (!between) {
            checkers |= SQUARE_BIT[sniper];
            checkLine |= SEGMENT[king][sniper];
        } else if (!(between & (between - 1))) {
            pinned |= between & own;
        }
    }
    const Bitboard checkMask = !checkers ? ~Bitboard(0) : (checkers & (checkers - 1)) ? 0 : checkers | checkLine;
    // Where a piece may go: the check mask, and for a pinned piece its line through the king.
    auto allowedFrom = [&](int from) __attribute__((always_inline)) {
        return ((pinned >> from) & 1) ? checkMask & LINE[king][from] : checkMask;
    };

    // Castling as the generators have it: king on its first square, the right, the squares
    // between empty and the rook in its corner; the squares the king crosses are tested below.
    constexpr int e = white ? SQ_E1 : SQ_E8;
    constexpr uint8_t kingRight = white ? CASTLE_K : CASTLE_k, queenRight = white ? CASTLE_Q : CASTLE_q;
    constexpr Bitboard kingSideCrossed = Bitboard(3) << (e - 2), queenSideCrossed = Bitboard(3) << (e + 1);
    const bool onStart = kingBit == SQUARE_BIT[e] && !checkers;
    const bool kingSide =
        onStart && (rights & kingRight) && !(occupied & kingSideCrossed) && (rooks & SQUARE_BIT[e - 3]);
    const bool queenSide = onStart && (rights & queenRight) && !(occupied & (queenSideCrossed | SQUARE_BIT[e + 3])) &&
                           (rooks & SQUARE_BIT[e + 4]);

    // The squares the opponent attacks, the king taken off the board so that it cannot hide behind
    // itself; only where the king could go.
    const Bitboard kingTargets = KING_ATTACKS[king] & ~own;
    const Bitboard zone = kingTargets | (kingSide ? kingSideCrossed : 0) | (queenSide ? queenSideCrossed : 0);
    Bitboard danger = 0;
    if (zone) {
        const Bitboard through = occupied ^ kingBit;
        danger = KING_ATTACKS[std::countr_zero(theirKing)];
        danger |= white ? ((theirPawns >> 7) & 0x00FEFEFEFEFEFEFEULL) | ((theirPawns >> 9) & 0x007F7F7F7F7F7F7FULL)
                        : ((theirPawns << 7) & 0x7F7F7F7F7F7F7F7FULL) | ((theirPawns << 9) & 0xFEFEFEFEFEFEFEFEULL);
        for (Bitboard b = theirKnights; b; b &= b - 1) danger |= KNIGHT_ATTACKS[std::countr_zero(b)];
        for (Bitboard b = theirDiagonal; b; b &= b - 1) {
            const int s = std::countr_zero(b);
            if (BISHOP_LINES[s] & zone) danger |= sliderAttacks<true>(s, through);
        }
        for (Bitboard b = theirStraight; b; b &= b - 1) {
            const int s = std::countr_zero(b);
            if (ROOK_LINES[s] & zone) danger |= sliderAttacks<false>(s, through);
        }
    }

    MoveList& list = board.currentList();
    Move* out = list.moves + list.size;
    Move* const end = list.moves + LIST_CAPACITY;
    auto write = [](Move * &at, Move * limit, uint64_t word, uint64_t tail) __attribute__((always_inline)) {
        if (checked && at >= limit) return;
        storeMove(at++, word, tail);
    };
    // A leaf: the move built field by field, so that each place that finds moves makes its own
    // kind with the tests for the other kinds left out, then made, counted and taken back. The
    // key is a local of the leaf: the make leaves it alone, and nothing below reads it.
    uint64_t made = 0;
    auto leaf = [&](int piece, int from, int to, int captured, int kind, int promotion) __attribute__((always_inline)) {
        Move m;
        m.promotion = int8_t(promotion);
        m.movingPiece = uint8_t(piece);
        m.captured = uint8_t(captured);
        m.from = uint8_t(from);
        m.to = uint8_t(to);
        m.side = uint8_t(side);
        m.type = uint8_t(rights | kind);
        m.score = 0;
        m.used = false;
        uint64_t leafKey = 0;
        board.template makeMoveT<side, false>(m, leafKey, false);
        // The boards as the leaf has them are read here: the make cannot be folded into the
        // take-back, which would undo it, and so left out.
        asm volatile("" : : "m"(board.pieceBoards));
        ++made;
        board.template unmakeMoveT<side>(m, 0, leafKey, false);
    };
    auto put = [&](uint64_t word, uint64_t tail = 0) __attribute__((always_inline)) { write(out, end, word, tail); };
    // The victim on a square known to hold one, as pieceOfSideOn finds it.
    const Bitboard victimLow = theirRooks | theirKnights | theirQueens, victimMiddle = theirBishops | theirKnights,
                   victimHigh = theirKing | theirQueens;
    auto victimBits = [&](int to) __attribute__((always_inline)) {
        const unsigned low = unsigned(victimLow >> to) & 1, middle = unsigned(victimMiddle >> to) & 1,
                       high = unsigned(victimHigh >> to) & 1;
        return uint64_t(2 * (low | middle << 1 | high << 2) + them) << CAPTURED_SHIFT;
    };
    auto victimOf = [&](int to) __attribute__((always_inline)) { return int(victimBits(to) >> CAPTURED_SHIFT); };
    const int standard = rights | KIND_STANDARD;
    auto pieceWord = [&](int piece, int from) __attribute__((always_inline)) {
        return moveWord(-1, piece, 0, from, 0, side, standard);
    };
    constexpr uint64_t QUIET = uint64_t(NO_PIECE) << CAPTURED_SHIFT;
    auto putPromotions = [&](int from, int to, int captured, const int(&order)[4]) __attribute__((always_inline)) {
        const uint64_t base = moveWord(0, PAWN + side, captured, from, to, side, rights | KIND_PROMOTION);
        for (int piece : order) {
            if constexpr (leaves)
                leaf(PAWN + side, from, to, captured, KIND_PROMOTION, piece + side);
            else
                put(base | uint64_t(piece + side));
        }
    };

    // Pawns: targets by kind of move for the unpinned ones, and for each pinned one those on its line.
    constexpr Bitboard lastRank = white ? 0xFF00000000000000ULL : 0xFFULL;
    constexpr Bitboard startRank = white ? 0xFF00ULL : 0x00FF000000000000ULL;
    constexpr int stepH = white ? 7 : -7, stepA = white ? 9 : -9, step = white ? 8 : -8;
    auto towardsH = [](Bitboard b) __attribute__((always_inline)) {
        return white ? (b << 7) & 0x7F7F7F7F7F7F7F7FULL : (b >> 7) & 0x00FEFEFEFEFEFEFEULL;
    };
    auto towardsA = [](Bitboard b) __attribute__((always_inline)) {
        return white ? (b << 9) & 0xFEFEFEFEFEFEFEFEULL : (b >> 9) & 0x007F7F7F7F7F7F7FULL;
    };
    auto push = [](Bitboard b) __attribute__((always_inline)) { return white ? b << 8 : b >> 8; };
    const Bitboard freePawns = pawns & ~pinned;
    Bitboard captureH = towardsH(freePawns), captureA = towardsA(freePawns);
    Bitboard singles = push(freePawns) & empty;
    Bitboard doubles = push(push(freePawns & startRank) & empty) & empty;
    for (Bitboard b = pawns & pinned; b; b &= b - 1) {
        const int from = std::countr_zero(b);
        const Bitboard line = LINE[king][from], pawn = SQUARE_BIT[from];
        captureH |= towardsH(pawn) & line;
        captureA |= towardsA(pawn) & line;
        singles |= push(pawn) & empty & line;
        doubles |= push(push(pawn & startRank) & empty) & empty & line;
    }

    // A pawn move's from and to bytes in one: to in both, less the step in from's.
    const uint64_t pawnWord = pieceWord(PAWN + side, 0);
    constexpr uint64_t BOTH_SQUARES = (uint64_t(1) << 24) + (uint64_t(1) << TO_SHIFT);

    // --- captures ---
    static constexpr int STEP_H_ORDER[4] = {QUEEN, KNIGHT, ROOK, BISHOP};
    static constexpr int STEP_A_ORDER[4] = {QUEEN, KNIGHT, BISHOP, ROOK};
    auto pawnCaptures = [&](Bitboard targets, int stepTo, const int(&order)[4]) __attribute__((always_inline)) {
        for (Bitboard t = targets; t; t &= t - 1) {
            const int to = std::countr_zero(t), from = to - stepTo;
            if (SQUARE_BIT[to] & lastRank)
                putPromotions(from, to, victimOf(to), order);
            else if constexpr (leaves)
                leaf(PAWN + side, from, to, victimOf(to), KIND_STANDARD, -1);
            else
                put(pawnWord + uint64_t(to) * BOTH_SQUARES - (uint64_t(stepTo) << 24) + victimBits(to));
        }
    };
    pawnCaptures(captureH & enemies & checkMask, stepH, STEP_H_ORDER);
    pawnCaptures(captureA & enemies & checkMask, stepA, STEP_A_ORDER);
    if (enPassant != -1) {
        const int behind = enPassant + step;
        for (Bitboard b = ENPASSANT_CAPTURERS[side][enPassant] & pawns; b; b &= b - 1) {
            const int from = std::countr_zero(b);
            // Two pawns leave one line at once: the whole test, on the board after the capture.
            const Bitboard after = (occupied ^ SQUARE_BIT[from] ^ SQUARE_BIT[enPassant]) | SQUARE_BIT[behind];
            const bool attacked = (KNIGHT_ATTACKS[king] & theirKnights) ||
                                  (PAWN_ATTACKS[side][king] & theirPawns & ~SQUARE_BIT[enPassant]) ||
                                  (sliderAttacks<false>(king, after) & theirStraight) ||
                                  (sliderAttacks<true>(king, after) & theirDiagonal);
            if (!attacked) {
                if constexpr (leaves)
                    leaf(PAWN + side, from, behind, PAWN + them, KIND_EN_PASSANT, -1);
                else
                    put(moveWord(-1, PAWN + side, PAWN + them, from, behind, side, rights | KIND_EN_PASSANT));
            }
        }
        key ^= RANDOM_ENPASSANT[enPassant];
        board.enPassantSquare = -1;
    }
    {
        const uint64_t base = pieceWord(KING + side, king);
        for (Bitboard t = kingTargets & enemies & ~danger; t; t &= t - 1) {
            const int to = std::countr_zero(t);
            if constexpr (leaves)
                leaf(KING + side, king, to, victimOf(to), KIND_STANDARD, -1);
            else
                put(base | victimBits(to) | uint64_t(to) << TO_SHIFT);
        }
    }
    for (Bitboard b = knights & ~pinned; b; b &= b - 1) {
        const int from = std::countr_zero(b);
        const uint64_t base = pieceWord(KNIGHT + side, from);
        for (Bitboard t = KNIGHT_ATTACKS[from] & enemies & checkMask; t; t &= t - 1) {
            const int to = std::countr_zero(t);
            if constexpr (leaves)
                leaf(KNIGHT + side, from, to, victimOf(to), KIND_STANDARD, -1);
            else
                put(base | victimBits(to) | uint64_t(to) << TO_SHIFT);
        }
    }
    // Sliders: each piece's reach is found once; its captures go to the list, split by direction
    // in the generators' order (at most one capture a direction), and its quiet moves, which come
    // after the castles, to a buffer of their own, copied in after them. A slider whose next
    // squares all hold its own pieces has no move at all.
    Move quietSliderMoves[LIST_CAPACITY];
    Move* quietOut = quietSliderMoves;
    Move* const quietEnd = quietSliderMoves + LIST_CAPACITY;
    auto sliderMoves = [&]<bool diagonal>(int piece, Bitboard pieces) __attribute__((always_inline)) {
        for (; pieces; pieces &= pieces - 1) {
            const int from = std::countr_zero(pieces);
            if (!((diagonal ? DIAGONAL_NEIGHBOURS : STRAIGHT_NEIGHBOURS)[from] & ~own)) continue;
            const Bitboard attacks =
                (diagonal ? sliderAttacks<true>(from, occupied) : sliderAttacks<false>(from, occupied)) &
                allowedFrom(from);
            const uint64_t base = pieceWord(piece, from);
            if (const Bitboard captures = attacks & enemies) {
                eachDirection<diagonal>([&]<int d>() __attribute__((always_inline)) {
                    if (const Bitboard c = captures & tables::RAY_MASK[d][from]) {
                        const int to = std::countr_zero(c);
                        if constexpr (leaves)
                            leaf(piece, from, to, victimOf(to), KIND_STANDARD, -1);
                        else
                            put(base | victimBits(to) | uint64_t(to) << TO_SHIFT);
                    }
                });
            }
            if (const Bitboard quiet = attacks & empty) {
                const uint64_t quietBase = base | QUIET;
                // Near to far along each direction.
                eachDirection<diagonal>([&]<int d>() __attribute__((always_inline)) {
                    Bitboard r = quiet & tables::RAY_MASK[d][from];
                    if constexpr (DIRECTION_STEP[d] > 0) {
                        for (; r; r &= r - 1) {
                            if constexpr (leaves)
                                leaf(piece, from, std::countr_zero(r), NO_PIECE, KIND_STANDARD, -1);
                            else
                                write(quietOut, quietEnd, quietBase | uint64_t(std::countr_zero(r)) << TO_SHIFT, 0);
                        }
                    } else {
                        for (; r;) {
                            const int to = 63 ^ std::countl_zero(r);
                            if constexpr (leaves)
                                leaf(piece, from, to, NO_PIECE, KIND_STANDARD, -1);
                            else
                                write(quietOut, quietEnd, quietBase | uint64_t(to) << TO_SHIFT, 0);
                            r ^= Bitboard(1) << to;
                        }
                    }
                });
            }
        }
    };
    sliderMoves.template operator()<true>(BISHOP + side, bishops);
    sliderMoves.template operator()<false>(ROOK + side, rooks);
    sliderMoves.template operator()<false>(QUEEN + side, queens);
    sliderMoves.template operator()<true>(QUEEN + side, queens);

    // --- other moves ---
    if (kingSide && !(danger & kingSideCrossed)) {
        if constexpr (leaves)
            leaf(KING + side, e, e - 2, NO_PIECE, CASTLE_KING_SIDE, -1);
        else
            put(moveWord(-1, KING + side, NO_PIECE, e, e - 2, side, rights | CASTLE_KING_SIDE), CASTLE_ORDER);
    }
    if (queenSide && !(danger & queenSideCrossed)) {
        if constexpr (leaves)
            leaf(KING + side, e, e + 2, NO_PIECE, CASTLE_QUEEN_SIDE, -1);
        else
            put(moveWord(-1, KING + side, NO_PIECE, e, e + 2, side, rights | CASTLE_QUEEN_SIDE), CASTLE_ORDER);
    }
    if constexpr (!leaves) {
        ptrdiff_t count = quietOut - quietSliderMoves;
        if (checked && count > end - out) count = end - out;
        std::memcpy(static_cast<void*>(out), quietSliderMoves, size_t(count) * sizeof(Move));
        out += count;
    }

    static constexpr int PUSH_ORDER[4] = {QUEEN, KNIGHT, BISHOP, ROOK};
    const uint64_t pawnQuiet = pawnWord | QUIET;
    for (Bitboard t = doubles & checkMask; t; t &= t - 1) {
        const int to = std::countr_zero(t);
        if constexpr (leaves)
            leaf(PAWN + side, to - 2 * step, to, NO_PIECE, KIND_STANDARD, -1);
        else
            put(pawnQuiet + uint64_t(to) * BOTH_SQUARES - (uint64_t(2 * step) << 24));
    }
    for (Bitboard t = singles & checkMask; t; t &= t - 1) {
        const int to = std::countr_zero(t);
        if (SQUARE_BIT[to] & lastRank)
            putPromotions(to - step, to, NO_PIECE, PUSH_ORDER);
        else if constexpr (leaves)
            leaf(PAWN + side, to - step, to, NO_PIECE, KIND_STANDARD, -1);
        else
            put(pawnQuiet + uint64_t(to) * BOTH_SQUARES - (uint64_t(step) << 24));
    }
    for (Bitboard b = knights & ~pinned; b; b &= b - 1) {
        const int from = std::countr_zero(b);
        const uint64_t base = pieceWord(KNIGHT + side, from) | QUIET;
        for (Bitboard t = KNIGHT_ATTACKS[from] & empty & checkMask; t; t &= t - 1) {
            if constexpr (leaves)
                leaf(KNIGHT + side, from, std::countr_zero(t), NO_PIECE, KIND_STANDARD, -1);
            else
                put(base | uint64_t(std::countr_zero(t)) << TO_SHIFT);
        }
    }
    {
        const uint64_t base = pieceWord(KING + side, king) | QUIET;
        for (Bitboard t = kingTargets & empty & ~danger; t; t &= t - 1) {
            if constexpr (leaves)
                leaf(KING + side, king, std::countr_zero(t), NO_PIECE, KIND_STANDARD, -1);
            else
                put(base | uint64_t(std::countr_zero(t)) << TO_SHIFT);
        }
    }
    if constexpr (!leaves) list.size = int32_t(out - list.moves);
    return made;
}

// The side's legal moves, appended to the board's current list in the order of its captures and
// then its other moves, consuming the en-passant right (and its key term) as capture generation
// does. The board must be one that applies() accepts.
template <int side>
void generate(GenMoves& board, uint64_t& key) {
    // At most 16 pieces, two of them queens, have at most 246 moves: a king 8, two castles, the
    // queens 27 each and 13 others 14 each (a rook; a pawn has 12 with its promotions).
    const Bitboard* pb = board.pieceBoards;
    const Bitboard own =
        pb[PAWN + side] | pb[KNIGHT + side] | pb[BISHOP + side] | pb[ROOK + side] | pb[QUEEN + side] | pb[KING + side];
    if (std::popcount(own) <= 16 && std::popcount(pb[QUEEN + side]) <= 2 &&
        LIST_CAPACITY - board.currentList().size >= 246)
        generateInto<side, false>(board, key);
    else
        generateInto<side, true>(board, key);
}

// The number of the side's legal moves, each made and taken back as it is found, in the order of
// generate(); the board as generate() leaves it, and no list used.
template <int side>
uint64_t countLeaves(GenMoves& board, uint64_t& key) {
    return generateInto<side, false, true>(board, key);
}

}  // namespace legal
