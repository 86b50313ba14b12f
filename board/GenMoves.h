// The board that moves pieces: its move lists, the search's generator, the legal-only mode, the
// record of keys, making moves and the attack tests, and the history that orders quiet moves.
// Each idea has a file of its own: the rays and attack tests (Attacks.h), the legal generator
// (LegalMoves.h), making moves (MakeMove.h), the en-passant right (EnPassant.h), the record of keys
// (KeyHistory.h) and move text (MoveText.cpp); the search's generator is here.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "board/Attacks.h"
#include "board/ChessBoard.h"
#include "board/EnPassant.h"
#include "board/KeyHistory.h"
#include "board/LegalMoves.h"
#include "board/MakeMove.h"
#include "board/Move.h"
#include "board/MoveText.h"

class GenMoves : public ChessBoard, public KeyHistory {
public:
    int32_t ply = 0;
    bool legalOnly = false;
    uint64_t nodes = 0, qnodes = 0;
    int32_t listIndex = -1;
    MoveList* listStack = nullptr;
    int32_t historyScore[64][64] = {};

    GenMoves();
    GenMoves(const GenMoves&) = delete;
    GenMoves& operator=(const GenMoves&) = delete;
    int loadFen(const std::string& fen) override;
    virtual int loadFen() { return loadFen(std::string()); }

    // --- move lists ---
    MoveList& currentList() { return listStack[listIndex]; }
    void openList() { listStack[++listIndex].size = 0; }
    void closeList() { listStack[listIndex--].size = 0; }

    // --- generation ---
    // For either side, out of line: the search's and perft's nodes call the templates below, and
    // every other caller would otherwise take in the whole of both sides' generators.
    bool generateCaptures(int side, Bitboard enemies, uint64_t& key);
    void generateMoves(int side, Bitboard allPieces);

    // The search's pseudo-legal generator, with its ordering scores; with legalOnly the legal
    // generator instead, with every promotion and no scores.
    template <int side>
    bool generateCapturesT(Bitboard enemies, uint64_t& key);
    template <int side>
    void generateMovesT(Bitboard allPieces);
    // Captures, then the other moves, into the current list: the two calls above in one, with the
    // king's safety worked out once for both (perft mode).
    template <int side>
    bool generateAllT(uint64_t& key);
    // The legal moves of the side, in the order of generation and whatever the board's mode, fill
    // list (room for LIST_CAPACITY); the board's own lists stay as they are. Like generateCaptures
    // it consumes the en-passant right and takes its term out of key: an EnPassantKept keeps it.
    void generateLegal(int side, MoveList& list, uint64_t& key);

    // --- board changes ---
    // For either side, out of line as the generators above are.
    void makeMove(const Move& m, uint64_t& key, bool repetition);
    void unmakeMove(const Move& m, uint64_t savedKey, uint64_t& key, bool repetition);
    // Inlined into every caller: the perft and the search make one at every node they visit.
    // keyed false: the key is left as it was, for a search that does not read it below.
    template <int side, bool keyed = true>
    [[gnu::always_inline]] void makeMoveT(const Move& m, uint64_t& key, bool repetition) {
        const bool irreversible = makeOnBoard<side, keyed>(*this, m, key);
        if (repetition) {
            if (irreversible) pushKey(0);
            pushKey(key);
        }
    }
    template <int side>
    [[gnu::always_inline]] void unmakeMoveT(const Move& m, uint64_t savedKey, uint64_t& key, bool repetition) {
        if (repetition) popKey();
        key = savedKey;
        unmakeOnBoard<side>(*this, m);
    }

    // --- queries ---
    template <int colour>
    bool isAttackedBy(int square) const {
        return attackedBy<colour>(pieceBoards, square, allPieceBits());
    }
    // Is the side's king attacked now; a missing king is never in check.
    template <int side>
    bool kingInCheck() const {
        int k = bitScanForward(pieceBoards[KING + side]);
        return k >= 0 && isAttackedBy<side ^ 1>(k);
    }
    template <int side>
    bool inCheckAfterT(int from, int to, int kind, int movingPiece, int captured, int promotion) {
        return inCheckAfter<side>(pieceBoards, from, to, kind, movingPiece, captured, promotion);
    }

    void clearHistory() { std::memset(historyScore, 0, sizeof historyScore); }
    void setHistory(int from, int to, int value) { historyScore[from][to] = value; }
    void addHistory(int from, int to, int value) { historyScore[from][to] += value; }

    // --- move text ---
    // Reads a move word into m as the board stands, legal or not, and clears the en-passant
    // state; returns the mover's colour, or MOVE_REFUSED with error (when asked for) saying why.
    int parseMoveText(const std::string& text, Move& m, InputError* error = nullptr);
    static constexpr int MOVE_REFUSED = -1;
    // Is the text (as moveText writes it) a legal move of sideToMove; the board is left as it was.
    bool findLegalMove(const std::string& text, Move& move);
    // Plays a legal move given as text, with its repetition entry, and passes the move to the other
    // side (the move into played, when given); any other text is refused, the board untouched.
    InputError playMoveWord(const std::string& text, Move* played = nullptr);

    // Records the key of the position on the board (or a 0 marker), as the repetition test
    // compares positions: an en-passant right counts only where a pawn stands beside.
    void pushKey(uint64_t key) { recordKey(key ? keyWithPawnBesideEnPassant(*this, key) : key); }

private:
    // The lists listStack points to (findLegalMove and generateLegal point it elsewhere for a
    // while) and their moves.
    std::array<MoveList, LIST_DEPTH> lists{};
    std::array<std::unique_ptr<Move[]>, LIST_DEPTH> listMoves;

    // The legal-only mode, out of line: only questions outside the search's nodes take it.
    template <int side, legal::GenType type>
    [[gnu::noinline]] bool generateLegalOnly(uint64_t& key) {
        return legal::generate<side, type>(*this, currentList(), key);
    }

    // Faults of move text, returned by readMoveText in place of the mover's colour.
    static constexpr int MOVE_TEXT_UNREADABLE = -1, MOVE_TEXT_NO_PIECE = -2, MOVE_TEXT_BAD_PROMOTION = -3,
                         MOVE_TEXT_ILLEGAL = -4;
    // The move the text names on this board, which it leaves alone; the mover's colour or a fault.
    int readMoveText(const std::string& text, Move& m) const;
    static InputError moveTextError(const std::string& text, int fault, int from);

    // The search's generator by kind of piece, appending through the cursor of the whole
    // generation call; each appends with its ordering score and returns true at once when it has
    // appended a capture of the enemy king. enemies must be the opponent's pieces: a capture's
    // victim is read as one of them.
    template <int side, int kind>
    [[gnu::always_inline]] bool appendMove(ListCursor& c, int from, int to, int piece, int captured,
                                           int promotion = -1);
    template <int side>
    void appendCastle(ListCursor& c, uint8_t castleBit);
    template <int side>
    [[gnu::always_inline]] bool generatePawnCaptures(ListCursor& c, Bitboard enemies, uint64_t& key);
    template <int side>
    [[gnu::always_inline]] void generatePawnPushes(ListCursor& c, Bitboard allPieces);
    template <int side>
    [[gnu::always_inline]] bool generateLeaperCaptures(ListCursor& c, int piece, Bitboard enemies);
    template <int side>
    [[gnu::always_inline]] void generateLeaperMoves(ListCursor& c, int piece, Bitboard allPieces);
    template <int side, bool diagonal>
    [[gnu::always_inline]] bool generateSliderCaptures(ListCursor& c, int piece, Bitboard enemies, Bitboard allPieces);
    template <int side, bool diagonal>
    [[gnu::always_inline]] void generateSliderMoves(ListCursor& c, int piece, Bitboard allPieces);
    template <int side>
    [[gnu::always_inline]] void generateCastles(ListCursor& c, Bitboard allPieces);
    // A slider's moves in one direction: the quiet ones near to far, the capture.
    template <int side, int direction>
    [[gnu::always_inline]] void appendRayMoves(ListCursor& c, int from, int piece, Bitboard allPieces);
    template <int side, int direction>
    [[gnu::always_inline]] bool appendRayCapture(ListCursor& c, int from, int piece, Bitboard enemies,
                                                 Bitboard allPieces);
    template <int side>
    bool capturesBody(Bitboard enemies, Bitboard allPieces, uint64_t& key);
    template <int side>
    void movesBody(Bitboard allPieces);
};

// The legal moves of the side to move, in a list of the board's own that goes when this does;
// the en-passant right is kept as it was.
class LegalMovesHere {
public:
    explicit LegalMovesHere(GenMoves& owner) : board(owner), kept(owner), list(generate(owner)) {}
    ~LegalMovesHere() { board.closeList(); }
    int32_t enPassantSquare() const { return kept.square(); }
    LegalMovesHere(const LegalMovesHere&) = delete;
    LegalMovesHere& operator=(const LegalMovesHere&) = delete;

private:
    GenMoves& board;
    const EnPassantKept kept;

public:
    MoveList& list;

private:
    static MoveList& generate(GenMoves& board) {
        uint64_t key = board.positionKey;
        board.openList();
        MoveList& moves = board.currentList();
        board.generateLegal(board.sideToMove, moves, key);
        return moves;
    }
};

// ---------------------------------------------------------------------------------------------
// The search's generator, inline: its nodes call it at every visit.

template <int side, int kind>
inline bool GenMoves::appendMove(ListCursor& c, int from, int to, int piece, int captured, int promotion) {
    constexpr int enemyKing = KING + (side ^ 1);
    if (c.out < c.end) {
        int32_t score;
        if (captured == enemyKing) {
            score = KING_CAPTURE_ORDER;
        } else if (captured == NO_PIECE) {
            // Every mover is worth more than nothing: the exchange term below is 0.
            score = historyScore[from][to];
        } else {
            int v = PIECE_VALUE[captured];
            int a = kind == KIND_PROMOTION ? PIECE_VALUE[PAWN + side] : PIECE_VALUE[piece];
            score = historyScore[from][to] + (v < a ? v : 2 * (v - a));
        }
        storeMove(c.out++, moveWord(promotion, piece, captured, from, to, side, c.rights | kind), uint32_t(score));
    }
    return captured == enemyKing;
}

template <int side>
inline void GenMoves::appendCastle(ListCursor& c, uint8_t castleBit) {
    if (c.out >= c.end) return;
    // The king's squares, as Move::fromSquare and toSquare give them for a castle.
    constexpr int e = side == WHITE ? SQ_E1 : SQ_E8;
    const int to = castleBit == CASTLE_KING_SIDE ? e - 2 : e + 2;
    storeMove(c.out++, moveWord(-1, KING + side, NO_PIECE, e, to, side, c.rights | castleBit), CASTLE_ORDER);
}

template <int side>
inline bool GenMoves::generatePawnCaptures(ListCursor& c, Bitboard enemies, uint64_t& key) {
    constexpr int them = side ^ 1;
    const Bitboard pawns = pieceBoards[PAWN + side];
    constexpr Bitboard lastRank = side == WHITE ? 0xFF00000000000000ULL : 0xFFULL;
    // The search promotes to a queen only.
    auto captures = [&](Bitboard targets, int step) __attribute__((always_inline)) {
        for (; targets; targets &= targets - 1) {
            const int to = bitScanForward(targets), from = to - step, victim = pieceOfSideOn<them>(to);
            const bool kingCaptured =
                SQUARE_BIT[to] & lastRank
                    ? appendMove<side, KIND_PROMOTION>(c, from, to, PAWN + side, victim, QUEEN + side)
                    : appendMove<side, KIND_STANDARD>(c, from, to, PAWN + side, victim);
            if (kingCaptured) return true;
        }
        return false;
    };
    if (pawns && (captures(pawnCapturesBy7<side>(pawns) & enemies, side == WHITE ? 7 : -7) ||
                  captures(pawnCapturesBy9<side>(pawns) & enemies, side == WHITE ? 9 : -9)))
        return true;
    if (enPassantSquare != -1) {
        const int behind = side == WHITE ? enPassantSquare + 8 : enPassantSquare - 8;
        for (Bitboard b = ENPASSANT_CAPTURERS[side][enPassantSquare] & pawns; b; b &= b - 1)
            appendMove<side, KIND_EN_PASSANT>(c, bitScanForward(b), behind, PAWN + side, PAWN + them);
        key ^= RANDOM_ENPASSANT[enPassantSquare];
        enPassantSquare = -1;
    }
    return false;
}

template <int side>
inline bool GenMoves::generateLeaperCaptures(ListCursor& c, int piece, Bitboard enemies) {
    constexpr int them = side ^ 1;
    const auto& attacks = (piece & ~1) == KING ? KING_ATTACKS : KNIGHT_ATTACKS;
    for (Bitboard pieces = pieceBoards[piece]; pieces; pieces &= pieces - 1) {
        int from = bitScanForward(pieces);
        for (Bitboard t = attacks[from] & enemies; t; t &= t - 1) {
            int to = bitScanForward(t);
            if (appendMove<side, KIND_STANDARD>(c, from, to, piece, pieceOfSideOn<them>(to))) return true;
        }
    }
    return false;
}

template <int side>
inline void GenMoves::generateLeaperMoves(ListCursor& c, int piece, Bitboard allPieces) {
    const auto& attacks = (piece & ~1) == KING ? KING_ATTACKS : KNIGHT_ATTACKS;
    for (Bitboard pieces = pieceBoards[piece]; pieces; pieces &= pieces - 1) {
        int from = bitScanForward(pieces);
        for (Bitboard t = attacks[from] & ~allPieces; t; t &= t - 1)
            appendMove<side, KIND_STANDARD>(c, from, bitScanForward(t), piece, NO_PIECE);
    }
}

template <int side, int direction>
inline bool GenMoves::appendRayCapture(ListCursor& c, int from, int piece, Bitboard enemies, Bitboard allPieces) {
    constexpr int them = side ^ 1;
    if (!(tables::RAY_MASK[direction][from] & enemies)) return false;
    const int to = firstOnRay(direction, from, allPieces);
    return (SQUARE_BIT[to] & enemies) && appendMove<side, KIND_STANDARD>(c, from, to, piece, pieceOfSideOn<them>(to));
}

template <int side, bool diagonal>
inline bool GenMoves::generateSliderCaptures(ListCursor& c, int piece, Bitboard enemies, Bitboard allPieces) {
    constexpr auto directions = tables::SLIDER_DIRECTIONS<diagonal>;
    const auto& lines = diagonal ? BISHOP_LINES : ROOK_LINES;
    for (Bitboard pieces = pieceBoards[piece]; pieces; pieces &= pieces - 1) {
        const int from = bitScanForward(pieces);
        if (!(lines[from] & enemies)) continue;
        const bool kingCaptured = [&]<size_t... i>(std::index_sequence<i...>) __attribute__((always_inline)) {
            return (appendRayCapture<side, directions[i]>(c, from, piece, enemies, allPieces) || ...);
        }
        (std::make_index_sequence<4>{});
        if (kingCaptured) return true;
    }
    return false;
}

template <int side, int direction>
inline void GenMoves::appendRayMoves(ListCursor& c, int from, int piece, Bitboard allPieces) {
    // The empty squares before the first occupied one, near to far.
    Bitboard ray = rayReach(direction, from, allPieces) & ~allPieces;
    if constexpr (DIRECTION_STEP[direction] > 0) {
        for (; ray; ray &= ray - 1) appendMove<side, KIND_STANDARD>(c, from, std::countr_zero(ray), piece, NO_PIECE);
    } else {
        for (; ray; ray &= NOT_SQUARE_BIT[63 - std::countl_zero(ray)])
            appendMove<side, KIND_STANDARD>(c, from, 63 - std::countl_zero(ray), piece, NO_PIECE);
    }
}

template <int side, bool diagonal>
inline void GenMoves::generateSliderMoves(ListCursor& c, int piece, Bitboard allPieces) {
    constexpr auto directions = tables::SLIDER_DIRECTIONS<diagonal>;
    for (Bitboard pieces = pieceBoards[piece]; pieces; pieces &= pieces - 1) {
        const int from = bitScanForward(pieces);
        [&]<size_t... i>(std::index_sequence<i...>) __attribute__((always_inline)) {
            (appendRayMoves<side, directions[i]>(c, from, piece, allPieces), ...);
        }
        (std::make_index_sequence<4>{});
    }
}

template <int side>
inline void GenMoves::generateCastles(ListCursor& c, Bitboard allPieces) {
    constexpr int them = side ^ 1;
    constexpr int e = side == WHITE ? SQ_E1 : SQ_E8;
    if (!(pieceBoards[KING + side] & SQUARE_BIT[e])) return;
    constexpr uint8_t kingRight = side == WHITE ? CASTLE_K : CASTLE_k;
    constexpr uint8_t queenRight = side == WHITE ? CASTLE_Q : CASTLE_q;
    // Squares relative to e1/e8: f = e-1, g = e-2, h = e-3, d = e+1, c = e+2, b = e+3, a = e+4.
    if ((castlingRights & kingRight) && !(allPieces & (SQUARE_BIT[e - 1] | SQUARE_BIT[e - 2])) &&
        (pieceBoards[ROOK + side] & SQUARE_BIT[e - 3]) && !isAttackedBy<them>(e - 2) && !isAttackedBy<them>(e - 1) &&
        !isAttackedBy<them>(e))
        appendCastle<side>(c, CASTLE_KING_SIDE);
    if ((castlingRights & queenRight) && !(allPieces & (SQUARE_BIT[e + 1] | SQUARE_BIT[e + 2] | SQUARE_BIT[e + 3])) &&
        (pieceBoards[ROOK + side] & SQUARE_BIT[e + 4]) && !isAttackedBy<them>(e) && !isAttackedBy<them>(e + 1) &&
        !isAttackedBy<them>(e + 2))
        appendCastle<side>(c, CASTLE_QUEEN_SIDE);
}

template <int side>
inline void GenMoves::generatePawnPushes(ListCursor& c, Bitboard allPieces) {
    const Bitboard pawns = pieceBoards[PAWN + side];
    if (!pawns) return;
    const Bitboard empty = ~allPieces;
    constexpr int step = side == WHITE ? 8 : -8;
    constexpr Bitboard startRank = side == WHITE ? 0xFF00ULL : 0x00FF000000000000ULL;
    constexpr Bitboard lastRank = side == WHITE ? 0xFF00000000000000ULL : 0xFFULL;
    auto push = [](Bitboard b) { return side == WHITE ? b << 8 : b >> 8; };
    for (Bitboard t = push(push(pawns & startRank) & empty) & empty; t; t &= t - 1) {
        int to = bitScanForward(t);
        appendMove<side, KIND_STANDARD>(c, to - 2 * step, to, PAWN + side, NO_PIECE);
    }
    for (Bitboard t = push(pawns) & empty; t; t &= t - 1) {
        int to = bitScanForward(t);
        if (SQUARE_BIT[to] & lastRank)
            appendMove<side, KIND_PROMOTION>(c, to - step, to, PAWN + side, NO_PIECE, QUEEN + side);
        else
            appendMove<side, KIND_STANDARD>(c, to - step, to, PAWN + side, NO_PIECE);
    }
}

template <int side>
inline bool GenMoves::capturesBody(Bitboard enemies, Bitboard allPieces, uint64_t& key) {
    ListCursor c(currentList(), castlingRights);
    return generatePawnCaptures<side>(c, enemies, key) || generateLeaperCaptures<side>(c, KING + side, enemies) ||
           generateLeaperCaptures<side>(c, KNIGHT + side, enemies) ||
           generateSliderCaptures<side, true>(c, BISHOP + side, enemies, allPieces) ||
           generateSliderCaptures<side, false>(c, ROOK + side, enemies, allPieces) ||
           generateSliderCaptures<side, false>(c, QUEEN + side, enemies, allPieces) ||
           generateSliderCaptures<side, true>(c, QUEEN + side, enemies, allPieces);
}

template <int side>
inline void GenMoves::movesBody(Bitboard allPieces) {
    ListCursor c(currentList(), castlingRights);
    generateCastles<side>(c, allPieces);
    generateSliderMoves<side, true>(c, BISHOP + side, allPieces);
    generateSliderMoves<side, false>(c, ROOK + side, allPieces);
    generateSliderMoves<side, false>(c, QUEEN + side, allPieces);
    generateSliderMoves<side, true>(c, QUEEN + side, allPieces);
    generatePawnPushes<side>(c, allPieces);
    generateLeaperMoves<side>(c, KNIGHT + side, allPieces);
    generateLeaperMoves<side>(c, KING + side, allPieces);
}

template <int side>
inline bool GenMoves::generateCapturesT(Bitboard enemies, uint64_t& key) {
    if (legalOnly) [[unlikely]]
        return generateLegalOnly<side, legal::CAPTURES>(key);
    return capturesBody<side>(enemies, allPieceBits(), key);
}

template <int side>
inline void GenMoves::generateMovesT(Bitboard allPieces) {
    if (legalOnly) [[unlikely]] {
        uint64_t unchanged = 0;  // the other moves leave the key alone
        generateLegalOnly<side, legal::QUIETS>(unchanged);
        return;
    }
    movesBody<side>(allPieces);
}

template <int side>
inline bool GenMoves::generateAllT(uint64_t& key) {
    if (legalOnly) return generateLegalOnly<side, legal::ALL>(key);
    const Bitboard allPieces = allPieceBits();
    if (capturesBody<side>(sidePieces(side ^ 1), allPieces, key)) return true;
    movesBody<side>(allPieces);
    return false;
}
