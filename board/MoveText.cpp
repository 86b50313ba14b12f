// Move text: the names of squares and moves, and the board's reading of move words.
#include "board/MoveText.h"

#include <cctype>

#include "board/GenMoves.h"
#include "platform/Assert.h"

// With a castling bit in type the result is the king's whole move and square goes unread, so
// moveText stops after one call.
std::string squareText(int type, int square, int side) {
    if (type & CASTLE_QUEEN_SIDE) return side ? "e1c1" : "e8c8";
    if (type & CASTLE_KING_SIDE) return side ? "e1g1" : "e8g8";
    ASSERT(square >= 0 && square <= 63, "ChessBoard", 167);
    return SQUARE_NAME[square].text;
}

std::string moveText(const Move& m) {
    std::string text = squareText(m.type, m.from, m.side);
    if (m.type & CASTLE_BITS) return text;
    text += squareText(m.type, m.to, m.side);
    if (m.promotion != -1) text += char(std::tolower(static_cast<unsigned char>(PIECE_LETTERS[m.promotion])));
    return text;
}

namespace {
// The squares a move word names with its first two letters and with the next two.
int fromSquareOf(std::string_view word) { return squareIndex(word.substr(0, 2)); }
int toSquareOf(std::string_view word) { return word.size() > 2 ? squareIndex(word.substr(2, 2)) : -1; }
bool within(const char* castles, const std::string& text) {
    return std::string(castles).find(text) != std::string::npos;
}
}  // namespace

int GenMoves::readMoveText(const std::string& text, Move& m) const {
    m = Move{};
    bool castle =
        (within("O-O-O e1c1", text) || within("O-O e1g1", text)) && whitePieceAt(SQUARE_BIT[SQ_E1]) == WHITE_KING;
    if (!castle)
        castle =
            (within("O-O-O e8c8", text) || within("O-O e8g8", text)) && blackPieceAt(SQUARE_BIT[SQ_E8]) == BLACK_KING;
    if (castle) {
        int colour = text.find('1') != std::string::npos ? WHITE : -1;
        if (colour < 0 && text.find('8') != std::string::npos) colour = BLACK;
        if (colour < 0) return MOVE_TEXT_UNREADABLE;
        m.type = within("O-O-O e1c1 e8c8", text) ? CASTLE_QUEEN_SIDE : CASTLE_KING_SIDE;
        m.side = uint8_t(colour);
        m.from = 255;
        m.captured = NO_PIECE;
        m.promotion = -1;
        return colour;
    }

    const int from = fromSquareOf(text), to = toSquareOf(text);
    if (from < 0 || to < 0) return MOVE_TEXT_UNREADABLE;
    m.from = uint8_t(from);
    int side = WHITE;
    int piece = whitePieceAt(SQUARE_BIT[from]);
    if (piece == NO_PIECE) {
        side = BLACK;
        piece = blackPieceAt(SQUARE_BIT[from]);
    }
    if (piece == NO_PIECE) return MOVE_TEXT_NO_PIECE;
    m.to = uint8_t(to);
    m.side = uint8_t(side);
    m.movingPiece = uint8_t(piece);
    m.promotion = -1;
    const int them = side ^ 1;
    const int victim = side == WHITE ? blackPieceAt(SQUARE_BIT[to]) : whitePieceAt(SQUARE_BIT[to]);
    m.captured = uint8_t(victim);
    // A word of another length than four or five letters reads as its two squares alone: type 0,
    // neither a kind nor a castle, which makeMove plays as a plain move.
    uint8_t type = 0;
    if (text.size() == 4) {
        type = KIND_STANDARD;
        if (piece == PAWN + side && FILE_OF[from] != FILE_OF[to] && victim == NO_PIECE) {
            type = KIND_EN_PASSANT;
            m.captured = uint8_t(PAWN + them);
        }
    } else if (text.size() == 5) {
        type = KIND_PROMOTION;
        unsigned char letter = static_cast<unsigned char>(text[4]);
        int promotion = PIECE_OF_LETTER[side == WHITE ? std::toupper(letter) : letter];
        // Only a queen, rook, bishop or knight of the mover's colour can be promoted to.
        if (promotion == 255 || (promotion & 1) != side || promotion == PAWN + side || promotion == KING + side)
            return MOVE_TEXT_BAD_PROMOTION;
        m.promotion = int8_t(promotion);
    }
    m.type = type;
    return side;
}

InputError GenMoves::moveTextError(const std::string& text, int fault, int from) {
    using Kind = InputError::Kind;
    const Kind kind = fault == MOVE_TEXT_NO_PIECE        ? Kind::MOVE_NO_PIECE
                      : fault == MOVE_TEXT_BAD_PROMOTION ? Kind::MOVE_BAD_PROMOTION
                      : fault == MOVE_TEXT_ILLEGAL       ? Kind::MOVE_ILLEGAL
                                                         : Kind::MOVE_UNREADABLE;
    return InputError{kind, text, 0, from};
}

int GenMoves::parseMoveText(const std::string& text, Move& m, InputError* error) {
    if (enPassantSquare != -1) positionKey ^= RANDOM_ENPASSANT[enPassantSquare];
    enPassantSquare = -1;
    const int mover = readMoveText(text, m);
    if (mover >= 0) return mover;
    if (error) *error = moveTextError(text, mover, m.from);
    return MOVE_REFUSED;
}

bool GenMoves::findLegalMove(const std::string& text, Move& move) {
    // A list of its own, so that the board's lists stay as they are.
    Move scratch[LIST_CAPACITY];
    MoveList list{scratch, 0};
    uint64_t key = positionKey;
    {
        const EnPassantKept kept(*this);
        generateLegal(sideToMove, list, key);
    }
    for (int i = 0; i < list.size; ++i)
        if (moveText(scratch[i]) == text) {
            move = scratch[i];
            return true;
        }
    return false;
}

InputError GenMoves::playMoveWord(const std::string& text, Move* played) {
    Move move;
    if (!findLegalMove(text, move)) {
        // Text the reader cannot take is refused as it reads; a word of two square names (and a
        // letter) is no legal move here; any other text is unreadable.
        const int read = readMoveText(text, move);
        const bool moveWord = fromSquareOf(text) >= 0 && toSquareOf(text) >= 0;
        return moveTextError(text, read < 0 ? read : moveWord ? MOVE_TEXT_ILLEGAL : MOVE_TEXT_UNREADABLE, move.from);
    }
    if (enPassantSquare != -1) positionKey ^= RANDOM_ENPASSANT[enPassantSquare];
    enPassantSquare = -1;
    makeMove(move, positionKey, true);
    sideToMove = uint8_t(move.side ^ 1);
    if (played) *played = move;
    return InputError{};
}
