// The position: twelve piece bitboards, side to move, castling rights, en-passant pawn and key.
#pragma once

#include <cstdint>
#include <string>

#include "board/BitBoard.h"
#include "board/InputError.h"

extern const std::string START_FEN;

constexpr uint8_t CASTLE_K = 0x10, CASTLE_Q = 0x20, CASTLE_k = 0x40, CASTLE_q = 0x80;

// A piece's part of ChessBoard::material: its PIECE_VALUE, negative for black, 0 for the kings.
inline constexpr auto MATERIAL_OF = [] {
    std::array<int32_t, 13> a{};
    for (int p = 0; p < 12; ++p)
        if ((p & ~1) != KING) a[p] = p & 1 ? PIECE_VALUE[p] : -PIECE_VALUE[p];
    return a;
}();

class ChessBoard {
public:
    std::string fenString;
    uint64_t positionKey = 0;
    int32_t enPassantSquare = -1;  // square of the pawn that has just advanced two squares
    uint8_t castlingRights = 0;
    Bitboard pieceBoards[12] = {};
    // White's material minus black's by MATERIAL_OF, kept up to date by whatever moves pieces, so
    // that the evaluation and the search need not count it.
    int32_t material = 0;
    uint8_t sideToMove = WHITE;
    bool uciMode = false;

    ChessBoard();
    virtual ~ChessBoard() = default;
    // Sets the whole position from the text (an empty one loads fenString) and returns
    // sideToMove; a text that checkFen refuses leaves the board as it was and gives FEN_REFUSED.
    virtual int loadFen(const std::string& fen);
    static constexpr int FEN_REFUSED = -1;
    InputError checkFen(const std::string& fen) const;

    std::string toFen() const;
    void display() const;
    void displayUnlessUci() const {
        if (!uciMode) display();
    }
    uint64_t computeKey() const;
    // The material counted afresh from the bitboards.
    int32_t countMaterial() const;

    int whitePieceAt(Bitboard b) const {
        for (int p : {WHITE_PAWN, WHITE_KING, WHITE_ROOK, WHITE_KNIGHT, WHITE_BISHOP, WHITE_QUEEN})
            if (pieceBoards[p] & b) return p;
        return NO_PIECE;
    }
    int blackPieceAt(Bitboard b) const {
        for (int p : {BLACK_PAWN, BLACK_KING, BLACK_ROOK, BLACK_KNIGHT, BLACK_BISHOP, BLACK_QUEEN})
            if (pieceBoards[p] & b) return p;
        return NO_PIECE;
    }
    template <int side>
    int pieceOfSideAt(Bitboard b) const {
        return side == WHITE ? whitePieceAt(b) : blackPieceAt(b);
    }

    // The piece of the side on a square known to hold one.
    template <int side>
    int pieceOfSideOn(int square) const {
        const Bitboard* pb = pieceBoards;
        const Bitboard knights = pb[KNIGHT + side], queens = pb[QUEEN + side];
        return pieceFromUnions(side, pb[ROOK + side] | knights | queens, pb[BISHOP + side] | knights,
                               pb[KING + side] | queens, square);
    }

    Bitboard sidePieces(int side) const {
        return pieceBoards[PAWN + side] | pieceBoards[ROOK + side] | pieceBoards[BISHOP + side] |
               pieceBoards[KNIGHT + side] | pieceBoards[KING + side] | pieceBoards[QUEEN + side];
    }
    Bitboard allPieceBits() const { return sidePieces(WHITE) | sidePieces(BLACK); }

    void setUciMode(bool mode) { uciMode = mode; }

private:
    template <int side>
    int doubleStepPawn(int target) const;
};
