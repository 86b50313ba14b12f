// The legal move generator. Every question about legal moves goes through it (GenMoves' legal-only
// mode, the lists of legal moves, move words, the book builder) and perft counts with it. One body,
// a part for each kind of move, gives the captures, the other moves or both, in the order of the
// search's generator: captures by pawns (en passant last), the king, knights, bishops, rooks, queens
// along lines, queens along diagonals; then castles, the sliders in that order, pawn pushes
// (double steps first), knights, the king. Promotions come as queen, knight and the other two.
//
// Where the board has one king a side and the side not to move is not in check (applies), the
// legality of a move is read from one check and pin mask per node. Any other board, which only a
// FEN set up by hand gives, has each move tested on the board instead.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "board/Attacks.h"
#include "board/ChessBoard.h"
#include "board/MakeMove.h"
#include "board/Move.h"

namespace legal {

// What a call generates: the captures (en passant and capturing promotions included), the other
// moves, or both, captures first.
enum GenType { CAPTURES = 1, QUIETS = 2, ALL = CAPTURES | QUIETS };
// How: LIST into the list, with room known for every move; LIST_CHECKED testing the list's end
// before each move; LEAVES making, counting and taking back each move where it is found (perft's
// last ply), with no list; TESTED with the full test of each move, for the boards applies() refuses.
enum Mode { LIST, LIST_CHECKED, LEAVES, TESTED };

// The squares next to a square along its diagonals, and along its rank and file: a slider whose
// next squares all hold pieces of its own has no move at all.
inline constexpr auto DIAGONAL_NEIGHBOURS =
    tables::perSquare<Bitboard>([](int s) { return KING_ATTACKS[s] & BISHOP_LINES[s]; });
inline constexpr auto STRAIGHT_NEIGHBOURS =
    tables::perSquare<Bitboard>([](int s) { return KING_ATTACKS[s] & ROOK_LINES[s]; });

// Do the masks apply to the board: one king a side, and the side not to move not in check. Every
// position reached from such a one by legal moves is again such a one.
template <int side>
bool applies(const ChessBoard& board) {
    const Bitboard kings = board.pieceBoards[KING + side], enemyKings = board.pieceBoards[KING + (side ^ 1)];
    return std::has_single_bit(kings) && std::has_single_bit(enemyKings) &&
           !attackedBy<side>(board.pieceBoards, std::countr_zero(enemyKings), board.allPieceBits());
}

// Would the side's en-passant capture leave its king attacked? Out of line: it is rare, and the
// nodes that do not need it keep their code short.
template <int side>
[[gnu::noinline, gnu::cold]] bool enPassantLeavesCheck(ChessBoard& board, int from, int to) {
    return inCheckAfter<side>(board.pieceBoards, from, to, KIND_EN_PASSANT, PAWN + side, PAWN + (side ^ 1), -1);
}

// A side's six boards.
struct SideBoards {
    Bitboard pawns, knights, bishops, rooks, queens, kings;
    SideBoards(const Bitboard* pb, int colour)
        : pawns(pb[PAWN + colour]),
          knights(pb[KNIGHT + colour]),
          bishops(pb[BISHOP + colour]),
          rooks(pb[ROOK + colour]),
          queens(pb[QUEEN + colour]),
          kings(pb[KING + colour]) {}
    Bitboard all() const { return pawns | knights | bishops | rooks | queens | kings; }
};

// One generation: the board's pieces and the node's masks, found once, and a part for each kind of
// move. Every part is inlined into the one body of each instance, so that all of these stay in
// registers through the whole generation.
template <int side, GenType type, Mode mode>
class Generator {
public:
    // list: none for LEAVES. aside: room for LIST_CAPACITY moves where the sliders' quiet moves
    // wait for the castles (LIST and LIST_CHECKED of ALL only).
    [[gnu::always_inline]] Generator(ChessBoard& b, MoveList* l, uint64_t& k, Move* asideRoom = nullptr)
        : board(b),
          key(k),
          list(l),
          out(mode == LEAVES ? nullptr : l->moves + l->size),
          end(mode == LEAVES ? nullptr : l->moves + LIST_CAPACITY),
          aside(asideRoom),
          asideOut(asideRoom),
          ours(b.pieceBoards, side),
          theirs(b.pieceBoards, them),
          own(ours.all()),
          enemies(theirs.all()),
          occupied(own | enemies),
          empty(~occupied),
          victimLow(theirs.rooks | theirs.knights | theirs.queens),
          victimMiddle(theirs.bishops | theirs.knights),
          victimHigh(theirs.kings | theirs.queens),
          rights(uint8_t(b.castlingRights & 0xF0)),  // the rights bits alone: the kind bits stay known
          enPassantSquare(b.enPassantSquare) {
        if constexpr (type & QUIETS) {
            kingSideReady = castleReady<true>();
            queenSideReady = castleReady<false>();
        }
        if constexpr (!tested) {
            king = std::countr_zero(ours.kings);
            findChecksAndPins();
            // Danger matters only where the king may go.
            Bitboard zone = KING_ATTACKS[king] & (type == CAPTURES ? enemies : type == QUIETS ? empty : ~own);
            if (kingSideReady) zone |= Bitboard(3) << (E - 2);
            if (queenSideReady) zone |= Bitboard(3) << (E + 1);
            danger = attackedAmong(zone);
        }
    }
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;

    // Generates. True when a legal capture of the enemy king was found, which ends the generation
    // at once (TESTED only: elsewhere the enemy king is never attacked).
    [[gnu::always_inline]] bool run() {
        bool kingCaptured = false;
        // Each slider's reach is walked once for both kinds of move where the leaves come in any
        // order, or where the quiet ones can be kept aside until the castles are out.
        constexpr GenType sliderPass = mode == LEAVES || ASIDE ? ALL : CAPTURES;
        if constexpr (type & CAPTURES)
            kingCaptured = pawnCaptures() || enPassant() ||
                           leaperMoves<CAPTURES>(KING + side, kingsToMove(), KING_ATTACKS, ~danger) ||
                           leaperMoves<CAPTURES>(KNIGHT + side, ours.knights & ~pinned, KNIGHT_ATTACKS, checkMask) ||
                           sliderMoves<sliderPass>();
        if constexpr (type & QUIETS) {
            if (!kingCaptured) {
                castles();
                if constexpr (ASIDE)
                    takeAside();
                else if constexpr (mode != LEAVES)
                    sliderMoves<QUIETS>();
                pawnPushes();
                leaperMoves<QUIETS>(KNIGHT + side, ours.knights & ~pinned, KNIGHT_ATTACKS, checkMask);
                leaperMoves<QUIETS>(KING + side, kingsToMove(), KING_ATTACKS, ~danger);
            }
        }
        if constexpr (mode != LEAVES) list->size = int32_t(out - list->moves);
        return kingCaptured;
    }
    uint64_t leaves() const { return made; }

private:
    static constexpr int them = side ^ 1;
    static constexpr bool tested = mode == TESTED;
    static constexpr bool ASIDE = type == ALL && (mode == LIST || mode == LIST_CHECKED);
    static constexpr int E = side == WHITE ? SQ_E1 : SQ_E8;  // the king's first square
    static constexpr int STEP = side == WHITE ? 8 : -8;
    static constexpr Bitboard START_RANK = side == WHITE ? 0xFF00ULL : 0x00FF000000000000ULL;
    static constexpr Bitboard LAST_RANK = side == WHITE ? 0xFF00000000000000ULL : 0xFFULL;
    [[gnu::always_inline]] static constexpr Bitboard push(Bitboard b) { return side == WHITE ? b << 8 : b >> 8; }

    ChessBoard& board;
    uint64_t& key;
    MoveList* const list;
    Move* out;
    Move* const end;
    Move* const aside;
    Move* asideOut;
    // The board as it stands, read once: the moves written to the list may alias it, and the
    // leaves change it for a while.
    const SideBoards ours, theirs;
    const Bitboard own, enemies, occupied, empty;
    const Bitboard victimLow, victimMiddle, victimHigh;  // the unions pieceFromUnions reads
    const uint8_t rights;
    const int32_t enPassantSquare;
    // The masks of legality; TESTED keeps these: every square allowed, nothing pinned, no danger.
    int king = 0;
    Bitboard checkers = 0, checkMask = ~Bitboard(0), pinned = 0, danger = 0;
    // The castles whose king, right, empty squares and rook are there: the squares the king
    // stands on and crosses are still to be tested.
    bool kingSideReady = false, queenSideReady = false;
    uint64_t made = 0;

    // The kings whose moves are generated: the one king, or as many as a tested board has.
    [[gnu::always_inline]] Bitboard kingsToMove() const { return tested ? ours.kings : SQUARE_BIT[king]; }
    [[gnu::always_inline]] int victim(int to) const {
        return pieceFromUnions(them, victimLow, victimMiddle, victimHigh, to);
    }
    // Where a piece may go: the check mask, and for a pinned piece only its line through the king.
    [[gnu::always_inline]] Bitboard allowedFrom(int from) const {
        return ((pinned >> from) & 1) ? checkMask & LINE[king][from] : checkMask;
    }

    // The checkers of the king, the squares that stop a single check, and the pieces pinned to it.
    [[gnu::always_inline]] void findChecksAndPins() {
        const Bitboard straight = theirs.rooks | theirs.queens, diagonal = theirs.bishops | theirs.queens;
        checkers = (KNIGHT_ATTACKS[king] & theirs.knights) | (PAWN_ATTACKS[side][king] & theirs.pawns);
        Bitboard checkLine = 0;
        for (Bitboard s = (straight & ROOK_LINES[king]) | (diagonal & BISHOP_LINES[king]); s; s &= s - 1) {
            const int sniper = std::countr_zero(s);
            const Bitboard between = SEGMENT[king][sniper] & occupied;
            if (!between) {
                checkers |= SQUARE_BIT[sniper];
                checkLine |= SEGMENT[king][sniper];
            } else if (!(between & (between - 1))) {
                pinned |= between & own;
            }
        }
        checkMask = !checkers ? ~Bitboard(0) : (checkers & (checkers - 1)) ? 0 : checkers | checkLine;
    }

    // The squares the opponent attacks, among those of zone, with the king taken off the board so
    // that it cannot hide behind itself.
    [[gnu::always_inline]] Bitboard attackedAmong(Bitboard zone) const {
        if (!zone) return 0;
        const Bitboard through = occupied ^ ours.kings;
        Bitboard attacked = KING_ATTACKS[std::countr_zero(theirs.kings)] | pawnCapturesBy7<them>(theirs.pawns) |
                            pawnCapturesBy9<them>(theirs.pawns);
        for (Bitboard b = theirs.knights; b; b &= b - 1) attacked |= KNIGHT_ATTACKS[std::countr_zero(b)];
        for (Bitboard b = theirs.bishops | theirs.queens; b; b &= b - 1) {
            const int s = std::countr_zero(b);
            if (BISHOP_LINES[s] & zone) attacked |= sliderAttacks<true>(s, through);
        }
        for (Bitboard b = theirs.rooks | theirs.queens; b; b &= b - 1) {
            const int s = std::countr_zero(b);
            if (ROOK_LINES[s] & zone) attacked |= sliderAttacks<false>(s, through);
        }
        return attacked;
    }

    // One move found: tested where the masks do not tell, then written to the list, or made,
    // counted and taken back. Returns whether it captured the enemy king.
    template <int kind, bool toAside = false>
    [[gnu::always_inline]] bool add(int piece, int from, int to, int captured, int promotion = -1) {
        constexpr bool castle = kind & CASTLE_BITS;
        if constexpr (tested && !castle)
            if (inCheckAfter<side>(board.pieceBoards, from, to, kind, piece, captured, promotion)) return false;
        // Two pawns leave one line at once in an en-passant capture: always the whole test, out of
        // the way of the other moves.
        if constexpr (!tested && kind == KIND_EN_PASSANT)
            if (enPassantLeavesCheck<side>(board, from, to)) return false;
        if constexpr (mode == LEAVES) {
            leaf(Move{int8_t(promotion), uint8_t(piece), uint8_t(captured), uint8_t(from), uint8_t(to), uint8_t(side),
                      uint8_t(rights | kind), 0, false});
        } else {
            // Legal lists carry no ordering score.
            Move*& at = toAside ? asideOut : out;
            if (mode == LIST || at < (toAside ? aside + LIST_CAPACITY : end))
                storeMove(at++, moveWord(promotion, piece, captured, from, to, side, rights | kind), 0);
        }
        return tested && captured == KING + them;
    }
    // The moves kept aside, after those in the list.
    [[gnu::always_inline]] void takeAside() {
        ptrdiff_t count = asideOut - aside;
        if (mode == LIST_CHECKED && count > end - out) count = end - out;
        std::memcpy(static_cast<void*>(out), aside, size_t(count) * sizeof(Move));
        out += count;
    }
    // A leaf of perft's last ply: built field by field where it is found, so that its make is its
    // own kind's, then made, counted and taken back.
    [[gnu::always_inline]] void leaf(const Move& m) {
        // The key is the leaf's own: the make leaves it alone, and nothing below reads it.
        uint64_t leafKey = 0;
        makeOnBoard<side, false>(board, m, leafKey);
        // The boards as the leaf has them are read here: the make cannot be folded into the
        // take-back, which would undo it, and so left out.
        asm volatile("" : : "m"(board.pieceBoards));
        ++made;
        unmakeOnBoard<side>(board, m);
    }

    [[gnu::always_inline]] bool promotions(int from, int to, int captured, const int (&order)[4]) {
        if (add<KIND_PROMOTION>(PAWN + side, from, to, captured, QUEEN + side)) return true;
        for (int i = 1; i < 4; ++i) add<KIND_PROMOTION>(PAWN + side, from, to, captured, order[i] + side);
        return false;
    }

    // Pawn captures, by the shift of 7 and then of 9, whose under-promotions come in orders of
    // their own; the free pawns' targets by shifts, each pinned pawn's on its line.
    [[gnu::always_inline]] bool pawnCaptures() {
        static constexpr int BY_7_ORDER[4] = {QUEEN, KNIGHT, ROOK, BISHOP};
        static constexpr int BY_9_ORDER[4] = {QUEEN, KNIGHT, BISHOP, ROOK};
        const Bitboard free = ours.pawns & ~pinned;
        Bitboard by7 = pawnCapturesBy7<side>(free), by9 = pawnCapturesBy9<side>(free);
        for (Bitboard b = ours.pawns & pinned; b; b &= b - 1) {
            const int from = std::countr_zero(b);
            by7 |= pawnCapturesBy7<side>(SQUARE_BIT[from]) & LINE[king][from];
            by9 |= pawnCapturesBy9<side>(SQUARE_BIT[from]) & LINE[king][from];
        }
        return pawnCapturesTo(by7 & enemies & checkMask, side == WHITE ? 7 : -7, BY_7_ORDER) ||
               pawnCapturesTo(by9 & enemies & checkMask, side == WHITE ? 9 : -9, BY_9_ORDER);
    }
    [[gnu::always_inline]] bool pawnCapturesTo(Bitboard targets, int step, const int (&order)[4]) {
        for (; targets; targets &= targets - 1) {
            const int to = std::countr_zero(targets), from = to - step;
            if (SQUARE_BIT[to] & LAST_RANK) {
                if (promotions(from, to, victim(to), order)) return true;
            } else if (add<KIND_STANDARD>(PAWN + side, from, to, victim(to))) {
                return true;
            }
        }
        return false;
    }

    // En passant; then the right is consumed and its term taken out of the key, as capture
    // generation does whether or not a pawn could use it.
    [[gnu::always_inline]] bool enPassant() {
        if (enPassantSquare == -1) return false;
        for (Bitboard b = ENPASSANT_CAPTURERS[side][enPassantSquare] & ours.pawns; b; b &= b - 1)
            add<KIND_EN_PASSANT>(PAWN + side, std::countr_zero(b), enPassantSquare + STEP, PAWN + them);
        key ^= RANDOM_ENPASSANT[enPassantSquare];
        board.enPassantSquare = -1;
        return false;
    }

    // Double steps, then single steps in the order of their targets; a step to the last rank
    // promotes.
    [[gnu::always_inline]] void pawnPushes() {
        static constexpr int PUSH_ORDER[4] = {QUEEN, KNIGHT, BISHOP, ROOK};
        const Bitboard free = ours.pawns & ~pinned;
        Bitboard singles = push(free) & empty, doubles = push(push(free & START_RANK) & empty) & empty;
        for (Bitboard b = ours.pawns & pinned; b; b &= b - 1) {
            const int from = std::countr_zero(b);
            const Bitboard pawn = SQUARE_BIT[from], line = LINE[king][from];
            singles |= push(pawn) & empty & line;
            doubles |= push(push(pawn & START_RANK) & empty) & empty & line;
        }
        for (Bitboard t = doubles & checkMask; t; t &= t - 1) {
            const int to = std::countr_zero(t);
            add<KIND_STANDARD>(PAWN + side, to - 2 * STEP, to, NO_PIECE);
        }
        for (Bitboard t = singles & checkMask; t; t &= t - 1) {
            const int to = std::countr_zero(t);
            if (SQUARE_BIT[to] & LAST_RANK)
                promotions(to - STEP, to, NO_PIECE, PUSH_ORDER);
            else
                add<KIND_STANDARD>(PAWN + side, to - STEP, to, NO_PIECE);
        }
    }

    // The knights' or the king's captures (what CAPTURES) or other moves, to allowed squares.
    template <GenType what>
    [[gnu::always_inline]] bool leaperMoves(int piece, Bitboard pieces, const std::array<Bitboard, 64>& attacks,
                                            Bitboard allowed) {
        const Bitboard targets = (what == CAPTURES ? enemies : empty) & allowed;
        for (; pieces; pieces &= pieces - 1) {
            const int from = std::countr_zero(pieces);
            for (Bitboard t = attacks[from] & targets; t; t &= t - 1) {
                const int to = std::countr_zero(t);
                if (add<KIND_STANDARD>(piece, from, to, what == CAPTURES ? victim(to) : NO_PIECE)) return true;
            }
        }
        return false;
    }

    template <GenType what>
    [[gnu::always_inline]] bool sliderMoves() {
        return slidersOf<true, what>(BISHOP + side, ours.bishops) || slidersOf<false, what>(ROOK + side, ours.rooks) ||
               slidersOf<false, what>(QUEEN + side, ours.queens) || slidersOf<true, what>(QUEEN + side, ours.queens);
    }
    template <bool diagonal, GenType what>
    [[gnu::always_inline]] bool slidersOf(int piece, Bitboard pieces) {
        constexpr auto d = tables::SLIDER_DIRECTIONS<diagonal>;
        for (; pieces; pieces &= pieces - 1) {
            const int from = std::countr_zero(pieces);
            if (!((diagonal ? DIAGONAL_NEIGHBOURS : STRAIGHT_NEIGHBOURS)[from] & ~own)) continue;
            const Bitboard reach = sliderAttacks<diagonal>(from, occupied) & allowedFrom(from);
            // The leaves come in any order, the whole reach at once; a list has the generators'
            // order, direction by direction.
            if constexpr (mode == LEAVES) {
                for (Bitboard t = reach & enemies; t; t &= t - 1) {
                    const int to = std::countr_zero(t);
                    add<KIND_STANDARD>(piece, from, to, victim(to));
                }
                for (Bitboard t = reach & empty; t; t &= t - 1)
                    add<KIND_STANDARD>(piece, from, std::countr_zero(t), NO_PIECE);
            } else if (rayMoves<d[0], what>(piece, from, reach) || rayMoves<d[1], what>(piece, from, reach) ||
                       rayMoves<d[2], what>(piece, from, reach) || rayMoves<d[3], what>(piece, from, reach)) {
                return true;
            }
        }
        return false;
    }
    // A slider's moves along one direction: the capture of the first occupied square, or the
    // empty squares before it, near to far.
    template <int direction, GenType what>
    [[gnu::always_inline]] bool rayMoves(int piece, int from, Bitboard pieceReach) {
        const Bitboard reach = pieceReach & tables::RAY_MASK[direction][from];
        if constexpr (what & CAPTURES) {
            if (const Bitboard capture = reach & enemies) {
                const int to = std::countr_zero(capture);
                if (add<KIND_STANDARD>(piece, from, to, victim(to))) return true;
            }
        }
        if constexpr (what & QUIETS) {
            // With the captures, the quiet moves go aside.
            constexpr bool toAside = what == ALL;
            Bitboard quiet = reach & empty;
            if constexpr (DIRECTION_STEP[direction] > 0) {
                for (; quiet; quiet &= quiet - 1)
                    add<KIND_STANDARD, toAside>(piece, from, std::countr_zero(quiet), NO_PIECE);
            } else {
                for (; quiet;) {
                    const int to = 63 ^ std::countl_zero(quiet);
                    add<KIND_STANDARD, toAside>(piece, from, to, NO_PIECE);
                    quiet ^= SQUARE_BIT[to];
                }
            }
        }
        return false;
    }

    // Castling as the search's generator has it: the king on its first square, the right, the
    // squares between king and rook empty, the rook in its corner.
    template <bool kingSide>
    [[gnu::always_inline]] bool castleReady() const {
        constexpr uint8_t right = side == WHITE ? (kingSide ? CASTLE_K : CASTLE_Q) : (kingSide ? CASTLE_k : CASTLE_q);
        // Squares relative to e1/e8: f = e-1, g = e-2, h = e-3, d = e+1, c = e+2, b = e+3, a = e+4.
        constexpr Bitboard between = kingSide ? Bitboard(3) << (E - 2) : Bitboard(7) << (E + 1);
        constexpr int corner = kingSide ? E - 3 : E + 4;
        return (ours.kings & SQUARE_BIT[E]) && (rights & right) && !(occupied & between) &&
               (ours.rooks & SQUARE_BIT[corner]);
    }
    // King side, then queen side, where no square the king stands on or crosses is attacked.
    [[gnu::always_inline]] void castles() {
        auto safe = [&](int first, int second) __attribute__((always_inline)) {
            if constexpr (tested) {
                const Bitboard* pb = board.pieceBoards;
                return !attackedBy<them>(pb, E, occupied) && !attackedBy<them>(pb, first, occupied) &&
                       !attackedBy<them>(pb, second, occupied);
            } else {
                return !checkers && !(danger & (SQUARE_BIT[first] | SQUARE_BIT[second]));
            }
        };
        if (kingSideReady && safe(E - 1, E - 2)) add<CASTLE_KING_SIDE>(KING + side, E, E - 2, NO_PIECE);
        if (queenSideReady && safe(E + 1, E + 2)) add<CASTLE_QUEEN_SIDE>(KING + side, E, E + 2, NO_PIECE);
    }
};

// The side's legal moves of the type, appended to the list, on a board that applies() accepts.
// Like capture generation, the captures consume the en-passant right and take its term out of key.
template <int side, GenType type = ALL>
void generateWhereApplies(ChessBoard& board, MoveList& list, uint64_t& key) {
    // At most 16 pieces, two of them queens, have at most 246 moves: a king 8, two castles, the
    // queens 27 each and 13 others 14 each (a rook; a pawn has 12 with its promotions).
    Move aside[type == ALL ? LIST_CAPACITY : 1];
    if (std::popcount(board.sidePieces(side)) <= 16 && std::popcount(board.pieceBoards[QUEEN + side]) <= 2 &&
        LIST_CAPACITY - list.size >= 246)
        Generator<side, type, LIST>(board, &list, key, aside).run();
    else
        Generator<side, type, LIST_CHECKED>(board, &list, key, aside).run();
}

// The same on any board; true when the side can capture the enemy king, at which the generation
// stops (a capture by a pawn leaves the en-passant right unconsumed).
template <int side, GenType type>
bool generate(ChessBoard& board, MoveList& list, uint64_t& key) {
    if (applies<side>(board)) {
        generateWhereApplies<side, type>(board, list, key);
        return false;
    }
    return Generator<side, type, TESTED>(board, &list, key).run();
}

// The number of the side's legal moves, each made and taken back as it is found, on a board that
// applies() accepts; the board as generate() leaves it, and no list used.
template <int side>
uint64_t countLeaves(ChessBoard& board, uint64_t& key) {
    Generator<side, ALL, LEAVES> generator(board, nullptr, key);
    generator.run();
    return generator.leaves();
}

}  // namespace legal
