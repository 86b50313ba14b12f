/*
 * Turns FEN text into a position and back, and derives the key and the material from the
 * bitboards. loadFen lets checkFen judge the text before it touches a member, then fills the
 * bitboards first, because the material count, the en-passant test and the key all read them.
 * toFen writes the four fields that loadFen reads. The en-passant field names the square passed
 * over while enPassantSquare holds the pawn's own square, so both directions convert.
 */
#include "board/ChessBoard.h"

#include <cstdio>
#include <sstream>

const std::string START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

ChessBoard::ChessBoard() : fenString(START_FEN) { ChessBoard::loadFen(fenString); }

InputError ChessBoard::checkFen(const std::string& fenText) const {
    const std::string& fen = fenText.empty() ? fenString : fenText;
    std::istringstream fields(fen);
    std::string placement, side;
    fields >> placement >> side;
    // The placement is read from a8 (63) downwards; no square past the 64th is ever filled.
    int entries = 0;
    for (char c : placement) {
        if (c == '/') continue;
        const bool piece = c != '-' && PIECE_OF_LETTER[static_cast<unsigned char>(c)] != 255;
        if (!piece && (c < '0' || c > '9')) return InputError{InputError::Kind::FEN_CHARACTER, fen, c};
        entries += piece ? 1 : c - '0';
        if (entries > 64) break;
    }
    if (entries != 64 || (side != "w" && side != "b")) return InputError{InputError::Kind::FEN_FORMAT, fen};
    return InputError{};
}

int ChessBoard::loadFen(const std::string& fenText) {
    // The check vouches for what the placement loop below takes for granted: each letter has a
    // board index under 12, and the squares add up to 64, so 63 - entries stays on the board.
    if (checkFen(fenText)) return FEN_REFUSED;
    const std::string& fen = fenText.empty() ? fenString : fenText;
    std::istringstream fields(fen);
    std::string placement, side, castling, enPassant;
    fields >> placement >> side >> castling >> enPassant;

    for (auto& b : pieceBoards) b = 0;
    int entries = 0;  // squares filled so far, from a8 (63) downwards
    // The first piece after eight filled squares goes to 63 - 8 = 55, which is a7; a digit only
    // advances the count.
    for (char c : placement) {
        if (c == '/') continue;
        if (c >= '0' && c <= '9')
            entries += c - '0';
        else
            pieceBoards[PIECE_OF_LETTER[static_cast<unsigned char>(c)]] |= SQUARE_BIT[63 - entries++];
    }
    material = countMaterial();
    sideToMove = side == "w" ? WHITE : BLACK;

    castlingRights = 0;
    for (char c : castling) {
        if (c == 'K') castlingRights |= CASTLE_K;
        if (c == 'Q') castlingRights |= CASTLE_Q;
        if (c == 'k') castlingRights |= CASTLE_k;
        if (c == 'q') castlingRights |= CASTLE_q;
    }

    // A square that no double step can have passed would let a capture take a pawn that is not
    // there, so it reads as none.
    const int named = squareIndex(enPassant);
    // Needs the boards and sideToMove set above. With white to move, "e6" is 43 and gives the
    // black pawn on e5, 35.
    enPassantSquare = sideToMove == WHITE ? doubleStepPawn<WHITE>(named) : doubleStepPawn<BLACK>(named);

    positionKey = computeKey();
    return sideToMove;
}

// The opponent's pawn that has just stepped two squares past target, or -1 when the board
// cannot show that: target off the side's capture rank, occupied, no such pawn in front of it,
// or the pawn's start square occupied.
template <int side>
int ChessBoard::doubleStepPawn(int target) const {
    constexpr int them = side ^ 1;
    constexpr int forward = side == WHITE ? 8 : -8;
    constexpr int targetRank = side == WHITE ? 5 : 2;
    // The sign is tested before RANK_OF is indexed, and the rank test keeps pawn and start on the
    // board: for white, targets 40 to 47 give pawns on 32 to 39 and starts on 48 to 55.
    if (target < 0 || RANK_OF[target] != targetRank) return -1;
    const int pawn = target - forward, start = target + forward;
    const Bitboard occupied = allPieceBits();
    if ((occupied & (SQUARE_BIT[target] | SQUARE_BIT[start])) || !(pieceBoards[PAWN + them] & SQUARE_BIT[pawn]))
        return -1;
    return pawn;
}

// The exclusive-or of a random number for each piece on its square, for the en-passant pawn's
// square and for each castling right held, bits 4 to 7 being the CASTLE_ flags; sideToMove adds
// nothing to it.
uint64_t ChessBoard::computeKey() const {
    uint64_t key = 0;
    for (int p = 0; p < 12; ++p)
        for (Bitboard b = pieceBoards[p]; b; b &= b - 1) key ^= RANDOM_PIECE[p][bitScanForward(b)];
    if (enPassantSquare >= 0 && enPassantSquare < 64) key ^= RANDOM_ENPASSANT[enPassantSquare];
    for (int b = 4; b < 8; ++b)
        if (castlingRights & (1 << b)) key ^= RANDOM_CASTLE[b];
    return key;
}

std::string ChessBoard::toFen() const {
    static constexpr int ORDER[12] = {BLACK_PAWN, BLACK_KING, BLACK_ROOK, BLACK_KNIGHT, BLACK_BISHOP, BLACK_QUEEN,
                                      WHITE_PAWN, WHITE_KING, WHITE_ROOK, WHITE_KNIGHT, WHITE_BISHOP, WHITE_QUEEN};
    std::string fen;
    for (int rank = 8; rank >= 1; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            Bitboard b = SQUARE_BIT[squareOf(file, rank)];
            int piece = NO_PIECE;
            for (int p : ORDER)
                if (pieceBoards[p] & b) {
                    piece = p;
                    break;
                }
            if (piece == NO_PIECE) {
                ++empty;
                continue;
            }
            // A run of empty squares is written before the piece that ends it, or after the loop
            // when it reaches the h-file.
            if (empty) fen += char('0' + empty);
            empty = 0;
            fen += PIECE_LETTERS[piece];
        }
        if (empty) fen += char('0' + empty);
        if (rank > 1) fen += '/';
    }
    fen += sideToMove == WHITE ? " w " : " b ";
    if (!castlingRights) fen += '-';
    if (castlingRights & CASTLE_K) fen += 'K';
    if (castlingRights & CASTLE_Q) fen += 'Q';
    if (castlingRights & CASTLE_k) fen += 'k';
    if (castlingRights & CASTLE_q) fen += 'q';
    if (enPassantSquare == -1) {
        fen += " -";
    } else {
        // The square passed over lies behind the pawn as it moved: 35 (e5) with white to move
        // gives 43, e6, which loadFen turns back into 35.
        int behind = sideToMove == WHITE ? enPassantSquare + 8 : enPassantSquare - 8;
        fen += ' ';
        fen += behind >= 0 && behind < 64 ? SQUARE_NAME[behind].text : "-";
    }
    return fen;
}

void ChessBoard::display() const {
    static const char* HEADER = "     a   b   c   d   e   f   g   h";
    static const char* SEPARATOR = "   ---------------------------------";
    static constexpr int ORDER[12] = {WHITE_PAWN, WHITE_KING, WHITE_ROOK, WHITE_KNIGHT, WHITE_BISHOP, WHITE_QUEEN,
                                      BLACK_PAWN, BLACK_KING, BLACK_ROOK, BLACK_KNIGHT, BLACK_BISHOP, BLACK_QUEEN};
    auto line = [](const std::string& text) {
        std::fputs(text.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    line("");
    std::fputs(HEADER, stdout);
    for (int rank = 8; rank >= 1; --rank) {
        // Ends the line left open by the header or by the previous rank's row, both written
        // without a newline.
        line("");
        line(SEPARATOR);
        std::string row(" ");
        row += char('0' + rank);
        row += " | ";
        for (int file = 0; file < 8; ++file) {
            int s = squareOf(file, rank);
            char c = ((file + rank) % 2 == 0) ? ' ' : '.';  // a8 (file 0, rank 8) is light
            for (int p : ORDER)
                if (pieceBoards[p] & SQUARE_BIT[s]) {
                    c = PIECE_LETTERS[p];
                    break;
                }
            row += c;
            row += " | ";
        }
        std::fputs(row.c_str(), stdout);
    }
    line("");
    line(SEPARATOR);
    line(HEADER);
    line("");
    line("");
    line(toFen());
    line("");
}

// The entries of MATERIAL_OF carry their sign, so one sum serves both colours: a white rook
// against a black knight gives 520 - 330 = 190.
int32_t ChessBoard::countMaterial() const {
    int32_t sum = 0;
    for (int p = 0; p < 12; ++p) sum += MATERIAL_OF[p] * bitCount(pieceBoards[p]);
    return sum;
}
