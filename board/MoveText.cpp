#include "board/MoveText.h"

#include <cctype>

#include "platform/Assert.h"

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
