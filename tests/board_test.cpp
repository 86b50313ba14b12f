// Tables, FEN, display, generation order, make/unmake, repetition and move text.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "board/GenMoves.h"

namespace {

// Searches SQUARE_NAME from the start for the name. Squares are numbered from h1 = 0 towards the a
// file and then up the ranks, so e4 is 3 * 8 + 3 = 27 and a8 is 63. An unknown name gives -1, and
// callers index tables with the result directly, so pass real square names.
int sq(const char* name) {
    for (int s = 0; s < 64; ++s)
        if (std::string(name) == SQUARE_NAME[s].text) return s;
    return -1;
}

// Builds a bitboard by OR, so a name given twice counts once and an empty list gives 0.
Bitboard squares(std::initializer_list<const char*> names) {
    Bitboard b = 0;
    for (const char* n : names) b |= SQUARE_BIT[sq(n)];
    return b;
}

// Returns the generated moves as text in list order, captures before quiet moves. Whether the
// moves are pseudo-legal or legal depends on the board's legalOnly flag, which the caller sets
// first. With captures set, a board that had an en-passant square comes back without it, because
// generating captures consumes it.
std::vector<std::string> generated(GenMoves& board, bool captures, bool quiets) {
    // A copy, because generateCaptures takes the key by reference and removes the en-passant term
    // from it.
    uint64_t key = board.positionKey;
    const int side = board.sideToMove;
    board.openList();
    if (captures) board.generateCaptures(side, board.sidePieces(side ^ 1), key);
    if (quiets) board.generateMoves(side, board.allPieceBits());
    std::vector<std::string> texts;
    for (int i = 0; i < board.currentList().size; ++i) texts.push_back(moveText(board.currentList().moves[i]));
    // The texts are built before this call, while the current list is still the one just filled;
    // each openList needs its closeList.
    board.closeList();
    return texts;
}

TEST(Tables, ExamplesFromTheirRules) {
    // Points the rows fix. ENPASSANT_CAPTURERS is indexed by the capturing side and the square of
    // the pawn that stepped twice, so white has capturers beside e5 but black has none there. The
    // line and diagonal masks leave out their own square. BETWEEN gives all bits set for squares
    // with no straight path between them or nothing in between, so a test of that mask against the
    // occupied squares cannot pass as an empty path.
    struct Case {
        const char* what;
        Bitboard actual, expected;
    } cases[] = {
        {"knight h1", KNIGHT_ATTACKS[sq("h1")], squares({"f2", "g3"})},
        {"king h1", KING_ATTACKS[sq("h1")], squares({"g1", "h2", "g2"})},
        {"white pawn h1", PAWN_ATTACKS[WHITE][sq("h1")], squares({"g2"})},
        {"black pawn h2", PAWN_ATTACKS[BLACK][sq("h2")], squares({"g1"})},
        {"black pawn e1", PAWN_ATTACKS[BLACK][sq("e1")], 0},
        {"white pawn e8", PAWN_ATTACKS[WHITE][sq("e8")], 0},
        {"ep white e5", ENPASSANT_CAPTURERS[WHITE][sq("e5")], squares({"d5", "f5"})},
        {"ep white h5", ENPASSANT_CAPTURERS[WHITE][sq("h5")], squares({"g5"})},
        {"ep black e5", ENPASSANT_CAPTURERS[BLACK][sq("e5")], 0},
        {"ep black e4", ENPASSANT_CAPTURERS[BLACK][sq("e4")], squares({"d4", "f4"})},
        {"rook lines a1", ROOK_LINES[sq("a1")] & SQUARE_BIT[sq("a1")], 0},
        {"diagonal a1h8 of b2", DIAGONAL_A1H8_MASK[sq("b2")], squares({"a1", "c3", "d4", "e5", "f6", "g7", "h8"})},
        {"diagonal h1a8 of b2", DIAGONAL_H1A8_MASK[sq("b2")], squares({"a3", "c1"})},
        {"between a1 h1", BETWEEN[sq("a1")][sq("h1")], squares({"b1", "c1", "d1", "e1", "f1", "g1"})},
        {"between e2 e5", BETWEEN[sq("e2")][sq("e5")], squares({"e3", "e4"})},
        {"between adjacent", BETWEEN[sq("a1")][sq("b1")], ~Bitboard(0)},
        {"between diagonal", BETWEEN[sq("a1")][sq("c3")], ~Bitboard(0)},
        {"between same", BETWEEN[sq("d4")][sq("d4")], ~Bitboard(0)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;

    // The end of a ray is its last square on the board. From h1 direction 0 climbs by 9 a step to
    // a8, index 63; from a1 it cannot step at all, so the end is a1 itself.
    EXPECT_EQ(RAY_END[0][sq("h1")], sq("a8"));
    EXPECT_EQ(RAY_END[0][sq("a1")], sq("a1"));
    EXPECT_EQ(RAY_END[2][sq("a1")], sq("h8"));
    EXPECT_EQ(RAY_END[7][sq("e4")], sq("h4"));
    EXPECT_STREQ(SQUARE_NAME[0].text, "h1");
    EXPECT_STREQ(SQUARE_NAME[7].text, "a1");
    EXPECT_STREQ(SQUARE_NAME[35].text, "e5");
    EXPECT_STREQ(SQUARE_NAME[63].text, "a8");
    // An empty bitboard has no lowest bit, and -1 reports that; the result must be checked before
    // it is used as an index.
    EXPECT_EQ(bitScanForward(0), -1);
    EXPECT_EQ(bitScanForward(SQUARE_BIT[63]), 63);
    // The constant sets the two outermost bits, h1 and a8; with e4 and d5 that makes 4, so both
    // halves of the 64-bit word are counted.
    EXPECT_EQ(bitCount(0x8000000000000001ULL | squares({"e4", "d5"})), 4);
    EXPECT_EQ(PIECE_OF_LETTER['Q'], WHITE_QUEEN);
    // 255 marks a character that is no piece letter.
    EXPECT_EQ(PIECE_OF_LETTER['-'], 255);
}

// The walk along one ray and the reach along whole lines, against a walk square by square to
// RAY_END, on boards of every density.
TEST(Tables, BothFormsOfTheRayWalkAgreeWithAStepByStepWalk) {
    // The reference answer: it collects squares until the first occupied one and includes that
    // one, since a slider attacks the piece that stops it.
    auto walk = [](int s, int d, Bitboard occupied) {
        Bitboard reach = 0;
        const int step = DIRECTION_STEP[d], end = RAY_END[d][s];
        // The comparison follows the sign of the step. From e4 (27) in direction 7 the end is h4
        // (24), so t runs 26, 25, 24. When s is already the end of its ray the body never runs and
        // the reach is 0.
        for (int t = s + step; step > 0 ? t <= end : t >= end; t += step) {
            reach |= SQUARE_BIT[t];
            if (occupied & SQUARE_BIT[t]) break;
        }
        return reach;
    };
    // A fixed seed, so a failing round comes back the same on the next run.
    uint64_t state = 0x5EED;
    for (int round = 0; round < 2000; ++round) {
        // Sparse, middling and crowded boards.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        Bitboard occupied = state;
        // Each further random word ANDed in about halves the number of occupied squares: roughly
        // 32, 16 and 8 for round % 3 of 0, 1 and 2.
        for (int thin = round % 3; thin > 0; --thin) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            occupied &= state;
        }
        for (int s = 0; s < 64; ++s) {
            Bitboard diagonal = 0, straight = 0;
            // Directions 0 to 3 are the diagonals and 4 to 7 the ranks and files, so the walks are
            // gathered into two unions for the whole-line functions checked below.
            for (int d = 0; d < 8; ++d) {
                const Bitboard expected = walk(s, d, occupied);
                ASSERT_EQ(rayReach(d, s, occupied), expected) << s << " " << d << " " << occupied;
                const int first = firstOnRay(d, s, occupied);
                if (expected & occupied) {
                    // The walk stops at its first blocker, so expected & occupied holds exactly
                    // one bit and can be compared with the bit of a single square.
                    ASSERT_EQ(SQUARE_BIT[first], expected & occupied) << s << " " << d << " " << occupied;
                } else {
                    // On a ray without a blocker no particular square is required. The index must
                    // still be within the table and must not name an occupied square of this ray,
                    // so callers have to test the result against the ray and the occupied squares.
                    ASSERT_FALSE(tables::RAY_MASK[d][s] & SQUARE_BIT[first] & occupied) << s << " " << d;
                }
                (d < 4 ? diagonal : straight) |= expected;
            }
            ASSERT_EQ(sliderAttacks<true>(s, occupied), diagonal) << s << " " << occupied;
            ASSERT_EQ(sliderAttacks<false>(s, occupied), straight) << s << " " << occupied;
        }
    }
}

// Keys are XORs of these numbers. Two equal values would cancel each other, and a zero would make
// its feature invisible in the key. All three groups go into one set, so a clash between groups
// shows too: 768 + 64 + 4 = 836 distinct values are expected.
TEST(Tables, KeyRandomsAreDistinct) {
    std::set<uint64_t> seen;
    for (auto& piece : RANDOM_PIECE)
        for (uint64_t v : piece) seen.insert(v);
    for (uint64_t v : RANDOM_ENPASSANT) seen.insert(v);
    // Entries 4 to 7 are the ones checked, the same positions as the bits of full castling rights,
    // 0xF0.
    for (int b = 4; b < 8; ++b) seen.insert(RANDOM_CASTLE[b]);
    EXPECT_EQ(seen.size(), 12u * 64 + 64 + 4);
    EXPECT_EQ(seen.count(0), 0u);
}

// The written form is a normal form: move counters are dropped, rights come out in the order KQkq,
// "44" becomes 8 and absent fields become "-". Empty text stands for the start position.
TEST(Fen, ReadsAndWritesBack) {
    struct Case {
        const char* fen;
        const char* written;
        // The square of the pawn that stepped twice, not the square it passed over: FEN e6 is
        // stored as 35, which is e5, and e3 as 27, which is e4. No right is -1.
        int enPassant;
        uint8_t rights;
    } cases[] = {
        {"", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", -1, 0xF0},
        {"rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2",
         "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6", 35, 0xF0},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3",
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3", 27, 0xF0},
        {"4k3/8/8/8/8/8/8/4K3 w", "4k3/8/8/8/8/8/8/4K3 w - -", -1, 0},
        {"r3k2r/8/8/8/8/8/8/R3K2R b qkQK -", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", -1, 0xF0},
        {"4k3/8/8/8/44/8/8/4K3 w - -", "4k3/8/8/8/8/8/8/4K3 w - -", -1, 0},
        // A square on the wrong edge names no pawn that could have advanced.
        {"4k3/8/8/8/8/8/8/4K3 w - a1", "4k3/8/8/8/8/8/8/4K3 w - -", -1, 0},
    };
    for (const Case& c : cases) {
        ChessBoard board;
        board.loadFen(c.fen);
        EXPECT_EQ(board.toFen(), c.written) << c.fen;
        EXPECT_EQ(board.enPassantSquare, c.enPassant) << c.fen;
        EXPECT_EQ(board.castlingRights, c.rights) << c.fen;
        EXPECT_EQ(board.positionKey, board.computeKey()) << c.fen;
    }
    ChessBoard board;
    board.loadFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    ChessBoard noEnPassant;
    noEnPassant.loadFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -");
    // The two positions differ in the en-passant field alone, so the XOR of their keys leaves just
    // that term, looked up by the pawn's square e4.
    EXPECT_EQ(board.positionKey ^ noEnPassant.positionKey, RANDOM_ENPASSANT[27]);

    ChessBoard empty;
    // loadFen returns the side to move. With no pieces, rights or en-passant square the key is 0,
    // so white to move adds no term of its own.
    EXPECT_EQ(empty.loadFen("8/8/8/8/8/8/8/8 w - -"), WHITE);
    EXPECT_EQ(empty.positionKey, 0u);
    EXPECT_EQ(empty.castlingRights, 0);
}

// A refused text must be rejected before anything is written. The first text fills 63 squares, and
// the one with a 9 asks for 65.
TEST(Fen, MalformedTextIsRefusedAndLeavesTheBoard) {
    // The messages themselves are checked end to end, where standard output can be read.
    using Kind = InputError::Kind;
    const struct {
        const char* fen;
        Kind kind;
        // The offending character, set for FEN_CHARACTER; a FEN_FORMAT error leaves it 0.
        char character;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq -", Kind::FEN_FORMAT, 0},
        {"rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", Kind::FEN_CHARACTER, 'x'},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq -", Kind::FEN_FORMAT, 0},
        {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", Kind::FEN_FORMAT, 0},
        // Past the 64th square the count is the fault, whatever follows.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR1x w KQkq -", Kind::FEN_FORMAT, 0},
    };
    for (const auto& c : cases) {
        GenMoves board;
        // The board starts from a position unlike the default one, with black to move and one
        // recorded key, so a partial load or a cleared record would be noticed.
        board.loadFen("4k3/8/8/8/8/8/8/4K3 b - -");
        board.pushKey(board.positionKey);
        EXPECT_EQ(board.loadFen(c.fen), ChessBoard::FEN_REFUSED) << c.fen;
        EXPECT_EQ(board.toFen(), "4k3/8/8/8/8/8/8/4K3 b - -") << c.fen;
        EXPECT_EQ(board.keyHistoryCount, 1) << c.fen;
        // checkFen gives the reason for the refusal without loading. The error carries the whole
        // text as given, whichever character was at fault.
        const InputError refused = board.checkFen(c.fen);
        EXPECT_EQ(refused.kind, c.kind) << c.fen;
        EXPECT_EQ(refused.character, c.character) << c.fen;
        EXPECT_EQ(refused.text, c.fen);
    }
    // An InputError tests true when something was refused; empty text is accepted because it means
    // the start position.
    EXPECT_FALSE(ChessBoard().checkFen(""));
}

TEST(Display, DiagramAndFen) {
    ChessBoard board;
    testing::internal::CaptureStdout();
    board.display();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string sep = "   ---------------------------------";
    const std::string header = "     a   b   c   d   e   f   g   h";
    // Dots mark the empty dark squares, which is why rank 6 begins with a blank and rank 5 with a
    // dot. The board was never given a FEN, so this also shows that a new board holds the start
    // position.
    const std::string expected =
        "\n" + header + "\n" + sep + "\n 8 | r | n | b | q | k | b | n | r | \n" + sep +
        "\n 7 | p | p | p | p | p | p | p | p | \n" + sep + "\n 6 |   | . |   | . |   | . |   | . | \n" + sep +
        "\n 5 | . |   | . |   | . |   | . |   | \n" + sep + "\n 4 |   | . |   | . |   | . |   | . | \n" + sep +
        "\n 3 | . |   | . |   | . |   | . |   | \n" + sep + "\n 2 | P | P | P | P | P | P | P | P | \n" + sep +
        "\n 1 | R | N | B | Q | K | B | N | R | \n" + sep + "\n" + header + "\n\n\n" +
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n\n";
    EXPECT_EQ(out, expected);
    // In UCI mode standard output carries the protocol, so this display call must print nothing at
    // all.
    board.setUciMode(true);
    testing::internal::CaptureStdout();
    board.displayUnlessUci();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Generation, StartPositionOrder) {
    GenMoves board;
    EXPECT_TRUE(generated(board, true, false).empty());
    // The exact order is fixed here, so a generator change that merely reorders moves fails. All
    // double pawn steps come first, then the single steps, then the knights, each group running
    // from the h file to the a file.
    const std::vector<std::string> expected = {"h2h4", "g2g4", "f2f4", "e2e4", "d2d4", "c2c4", "b2b4",
                                               "a2a4", "h2h3", "g2g3", "f2f3", "e2e3", "d2d3", "c2c3",
                                               "b2b3", "a2a3", "g1h3", "g1f3", "b1c3", "b1a3"};
    EXPECT_EQ(generated(board, false, true), expected);
    // The list is opened by hand because generated returns text and drops the scores; quiet moves
    // leave the generator with score 0.
    board.openList();
    board.generateMoves(WHITE, board.allPieceBits());
    for (int i = 0; i < board.currentList().size; ++i) EXPECT_EQ(board.currentList().moves[i].score, 0);
    board.closeList();
}

// Without legalOnly a pawn reaching the last rank yields the queen promotion alone; with it, all
// four pieces are generated, queen first. Castles are checked for attacked squares even without
// legalOnly.
TEST(Generation, PromotionsEnPassantCastlesAndKingCapture) {
    GenMoves board;
    board.loadFen("4k3/1P6/8/8/8/8/8/4K3 w - -");
    auto quiets = generated(board, false, true);
    EXPECT_EQ(std::count(quiets.begin(), quiets.end(), "b7b8q"), 1);
    EXPECT_EQ(std::count_if(quiets.begin(), quiets.end(), [](auto& t) { return t.rfind("b7b8", 0) == 0; }), 1);
    board.legalOnly = true;
    quiets = generated(board, false, true);
    std::vector<std::string> promotions;
    for (auto& t : quiets)
        if (t.rfind("b7b8", 0) == 0) promotions.push_back(t);
    EXPECT_EQ(promotions, (std::vector<std::string>{"b7b8q", "b7b8n", "b7b8b", "b7b8r"}));

    // Capturing promotions: the under-promotion order depends on the direction of the capture.
    struct Capture {
        const char* fen;
        std::vector<std::string> expected;
    };
    // The order follows the index step. From b7 (54) to c8 (61) is +7 and puts the rook before the
    // bishop; to a8 (63) is +9 and puts the bishop first. Black mirrors this: b2 (14) to a1 (7) is
    // -7, to c1 (5) is -9.
    const Capture captures[] = {
        {"n1n1k3/1P6/8/8/8/8/1p6/N1N1K3 w - -",
         {"b7c8q", "b7c8n", "b7c8r", "b7c8b", "b7a8q", "b7a8n", "b7a8b", "b7a8r"}},
        {"n1n1k3/1P6/8/8/8/8/1p6/N1N1K3 b - -",
         {"b2a1q", "b2a1n", "b2a1r", "b2a1b", "b2c1q", "b2c1n", "b2c1b", "b2c1r"}},
    };
    for (const Capture& c : captures) {
        GenMoves perft;
        // loadFen answers with the side to move, black being zero, so its result is turned
        // straight into the side.
        perft.sideToMove = uint8_t(perft.loadFen(c.fen) ? WHITE : BLACK);
        perft.legalOnly = true;
        std::vector<std::string> pawnCaptures;
        // No other piece of the side to move starts on the b file, so the first letter picks out
        // the pawn's captures.
        for (auto& t : generated(perft, true, false))
            if (t[0] == 'b') pawnCaptures.push_back(t);
        EXPECT_EQ(pawnCaptures, c.expected) << c.fen;
    }

    // Black to move, white pawn just arrived on e4, black pawn on d4.
    GenMoves ep;
    ep.loadFen("4k3/8/8/8/3pP3/8/8/4K3 b - e3");
    uint64_t key = ep.positionKey;
    const uint64_t before = key;
    ep.openList();
    ep.generateCaptures(BLACK, ep.sidePieces(WHITE), key);
    ASSERT_EQ(ep.currentList().size, 1);
    const Move& m = ep.currentList().moves[0];
    EXPECT_EQ(moveText(m), "d4e3");
    EXPECT_EQ(m.kind(), KIND_EN_PASSANT);
    EXPECT_EQ(m.captured, WHITE_PAWN);
    // Generating captures uses up the right: the board's square is cleared and its term is taken
    // out of the key passed in. Code that needs the right afterwards has to save it beforehand.
    EXPECT_EQ(ep.enPassantSquare, -1);
    EXPECT_EQ(before ^ key, RANDOM_ENPASSANT[sq("e4")]);
    ep.closeList();

    struct CastleCase {
        const char* fen;
        // Castling needs the right, the rook in its corner and a king path free of attack. In the
        // second row the right is Q but the rook stands on h1, so neither castle appears. On the
        // queen side the king crosses d1 and c1, so an attack on b1 does no harm.
        bool kingSide, queenSide;
    } castles[] = {
        {"4k3/8/8/8/8/8/8/R3K2R w KQ -", true, true},   {"4k3/8/8/8/8/8/8/4K2R w Q -", false, false},
        {"5rk1/8/8/8/8/8/8/4K2R w K -", false, false},   // f1 attacked
        {"1r2k3/8/8/8/8/8/8/R3K3 w Q -", false, true},   // b1 may be attacked
        {"2r1k3/8/8/8/8/8/8/R3K3 w Q -", false, false},  // c1 attacked
        {"r3k2r/8/8/8/8/8/8/4K3 b kq -", true, true},
    };
    for (const CastleCase& c : castles) {
        GenMoves b;
        b.loadFen(c.fen);
        auto moves = generated(b, false, true);
        const bool white = b.sideToMove == WHITE;
        // A castle is written as the king's two-square move, so it can be looked up by text.
        EXPECT_EQ(std::count(moves.begin(), moves.end(), white ? "e1g1" : "e8g8"), c.kingSide ? 1 : 0) << c.fen;
        EXPECT_EQ(std::count(moves.begin(), moves.end(), white ? "e1c1" : "e8c8"), c.queenSide ? 1 : 0) << c.fen;
    }

    GenMoves capture;
    capture.loadFen("4k3/8/8/8/8/8/8/R3K3 w - -");
    // The black king is moved by hand from e8 to a8, in line with the rook on a1. This goes round
    // loadFen, so the stored key no longer fits and is computed afresh below.
    capture.pieceBoards[BLACK_KING] = SQUARE_BIT[sq("a8")];
    uint64_t k = capture.computeKey();
    capture.openList();
    // A true result reports that the enemy king can be taken, meaning the side that just moved
    // left it attacked. That capture is the last entry on the list, with the score 32000.
    EXPECT_TRUE(capture.generateCaptures(WHITE, capture.sidePieces(BLACK), k));
    // This refers to the open list itself, so it is read before closeList.
    const MoveList& list = capture.currentList();
    ASSERT_GE(list.size, 1);
    EXPECT_EQ(list.moves[list.size - 1].score, 32000);
    EXPECT_EQ(list.moves[list.size - 1].captured, BLACK_KING);
    capture.closeList();
}

TEST(Generation, CaptureScores) {
    GenMoves board;
    // Pawn takes queen, queen takes pawn, knight takes knight, bishop takes knight, knight takes bishop.
    board.loadFen("4k3/8/8/3q4/4P3/8/8/4K3 w - -");
    board.openList();
    uint64_t key = board.positionKey;
    board.generateCaptures(WHITE, board.sidePieces(BLACK), key);
    ASSERT_EQ(board.currentList().size, 1);
    // Taking a queen with a pawn scores far above taking a pawn with a queen, 1760 against 100, so
    // sorting by score puts the better exchange first.
    EXPECT_EQ(board.currentList().moves[0].score, 1760);
    board.closeList();
    board.loadFen("4k3/8/8/4p3/8/8/8/4Q1K1 w - -");
    board.openList();
    // The local key still belonged to the earlier position and must be reloaded after loadFen.
    key = board.positionKey;
    board.generateCaptures(WHITE, board.sidePieces(BLACK), key);
    ASSERT_EQ(board.currentList().size, 1);
    EXPECT_EQ(board.currentList().moves[0].score, 100);
    board.closeList();
}

// Every generated move, made and taken back, restores the board exactly.
TEST(MakeUnmake, RestoresEverything) {
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/Pp2P3/2N2Q1p/1PPBBPPP/R3K2R b KQkq a3",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    };
    for (const char* fen : fens) {
        GenMoves board;
        board.loadFen(fen);
        const int side = board.sideToMove;
        uint64_t key = board.positionKey;
        board.openList();
        // Captures are generated before any move is made: this clears the en-passant square and
        // removes its term from key. From here key is the base that each make and unmake must come
        // back to, and the square expected after each unmake is -1.
        board.generateCaptures(side, board.sidePieces(side ^ 1), key);
        board.generateMoves(side, board.allPieceBits());
        // Copied before the loop as the reference for each move, so an error left by one move
        // shows at that move's own checks.
        Bitboard boards[12];
        std::copy(std::begin(board.pieceBoards), std::end(board.pieceBoards), boards);
        const uint8_t rights = board.castlingRights;
        const int32_t material = board.material;
        EXPECT_EQ(material, board.countMaterial()) << fen;
        for (int i = 0; i < board.currentList().size; ++i) {
            const Move m = board.currentList().moves[i];
            // makeMove updates the key it is given, so each move starts from a fresh copy.
            uint64_t k = key;
            board.makeMove(m, k, true);
            // The key and the material kept incrementally equal those computed afresh.
            EXPECT_EQ(k, board.computeKey()) << fen << " " << moveText(m);
            EXPECT_EQ(board.material, board.countMaterial()) << fen << " " << moveText(m);
            // The key is restored from the saved value, not worked back. The entries the move
            // added to the key record must go too, including the marker of a capture or pawn move,
            // so the count returns to 0.
            board.unmakeMove(m, key, k, true);
            EXPECT_EQ(k, key);
            EXPECT_EQ(board.material, material);
            EXPECT_TRUE(std::equal(std::begin(boards), std::end(boards), board.pieceBoards)) << moveText(m);
            EXPECT_EQ(board.castlingRights, rights);
            EXPECT_EQ(board.enPassantSquare, -1);
            EXPECT_EQ(board.keyHistoryCount, 0);
        }
        board.closeList();
    }
}

// A right is lost when a rook leaves its corner and also when one is captured there. Rook takes
// rook does both at once: h1h8 removes K and k and leaves Qq. The two knight moves start next to
// corners without touching them and must keep all four rights.
TEST(MakeUnmake, RookCapturedOnItsCornerLosesTheRight) {
    struct Case {
        const char* fen;
        const char* move;
        const char* after;
    } cases[] = {
        {"r3k2r/8/8/8/8/8/6B1/R3K2R w KQkq -", "g2a8", "B3k2r/8/8/8/8/8/8/R3K2R b KQk -"},
        {"r3k2r/8/8/8/8/8/6n1/R3K2R b KQkq -", "g2h4", "r3k2r/8/8/8/7n/8/8/R3K2R w KQkq -"},
        {"r3k2r/8/8/8/8/8/1n6/R3K2R b KQkq -", "b2a4", "r3k2r/8/8/8/n7/8/8/R3K2R w KQkq -"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "h1h8", "r3k2R/8/8/8/8/8/8/R3K3 b Qq -"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "a8a1", "4k2r/8/8/8/8/8/8/r3K2R w Kk -"},
    };
    for (const Case& c : cases) {
        GenMoves board;
        board.loadFen(c.fen);
        playMoves(board, {c.move});
        EXPECT_EQ(board.toFen(), c.after) << c.fen << " " << c.move;
        EXPECT_EQ(board.positionKey, board.computeKey());
    }
}

TEST(Repetition, ThirdOccurrenceAndLongReversibleRuns) {
    const std::vector<std::string> cycle = {"g1f3", "g8f6", "f3g1", "f6g8"};
    GenMoves board;
    // Making a move records the position after it, so the starting position enters the record only
    // if it is pushed by hand.
    board.pushKey(board.positionKey);
    playMoves(board, cycle);
    playMoves(board, cycle);
    // The start position's key is now in the record three times: its own entry and after each cycle.
    EXPECT_TRUE(board.isRepetition(board.positionKey));

    GenMoves fresh;
    playMoves(fresh, cycle);
    playMoves(fresh, cycle);
    // Each cycle ends on the start position and adds one match, here after 4 and 8 moves. Three
    // are needed, so the answer turns true after the third cycle.
    EXPECT_FALSE(fresh.isRepetition(fresh.positionKey));  // two matches
    playMoves(fresh, cycle);
    EXPECT_TRUE(fresh.isRepetition(fresh.positionKey));

    GenMoves markers;
    Move king;
    markers.loadFen("4k3/8/8/8/8/8/4P3/4K3 w - -");
    markers.parseMoveText("e1d1", king);
    // The board's own key is passed, so it is advanced in place. A quiet king move adds one entry
    // and no marker.
    markers.makeMove(king, markers.positionKey, true);
    EXPECT_EQ(markers.keyHistoryCount, 1);
    Move pawn;
    markers.parseMoveText("e2e4", pawn);
    const uint64_t saved = markers.positionKey;
    uint64_t key = saved;
    markers.makeMove(pawn, key, true);
    // A pawn move cannot be reversed, so it adds a zero marker and then its key: 1 + 2 = 3
    // entries. Unmaking it removes both.
    EXPECT_EQ(markers.keyHistoryCount, 3);
    EXPECT_EQ(markers.keyHistory[1], 0u);
    markers.unmakeMove(pawn, saved, key, true);
    EXPECT_EQ(markers.keyHistoryCount, 1);

    GenMoves run;
    // Counting starts at 1 because 0 is the marker. The key asked about, 12345, is never pushed,
    // so a true answer can come only from the length of the run: 98 entries are not enough, 99
    // are, and a marker ends the run.
    for (uint64_t i = 1; i <= 98; ++i) run.pushKey(i);
    EXPECT_FALSE(run.isRepetition(12345));
    run.pushKey(99);
    EXPECT_TRUE(run.isRepetition(12345));
    run.pushKey(0);
    EXPECT_FALSE(run.isRepetition(12345));
}

// A game far longer than the record keeps playing, and repetitions are still seen.
TEST(Repetition, LongGameNeverOverflowsTheRecord) {
    GenMoves board;
    const std::vector<std::string> cycle = {"g1f3", "g8f6", "f3g1", "f6g8"};
    // 250 rounds of four knight moves are 1000 recorded moves without a marker, so nothing in the
    // play itself would let the record start again.
    for (int round = 0; round < 250; ++round) {
        playMoves(board, cycle);
        ASSERT_LE(board.keyHistoryCount, KEY_HISTORY_CAPACITY);
    }
    EXPECT_EQ(board.positionKey, board.computeKey());
    EXPECT_TRUE(board.isRepetition(board.positionKey));
}

// The two answers to whether an en-passant right counts, side by side: a pawn beside the pawn that
// stepped twice, and a legal capture that uses it. The second leaves the board as it was.
TEST(EnPassant, PawnBesideAndLegalCapture) {
    const struct {
        const char* fen;
        // beside looks at where the pawns stand; capturable also requires the capture to be legal.
        // They part where the capture would expose the own king.
        bool beside, capturable;
    } cases[] = {
        {"4k3/8/8/3Pp3/8/8/8/4K3 w - e6", true, true},
        {"4k3/8/8/8/3pP3/8/8/4K3 b - e3", true, true},
        {"4k3/8/8/4p3/8/8/8/4K3 w - e6", false, false},  // no white pawn to take
        {"4k3/8/8/4p3/3P4/8/8/4K3 w - -", false, false},
        // The d5 pawn is pinned to its king c6 by the bishop e4.
        {"4k3/8/2K5/3Pp3/4b3/8/8/8 w - e6", true, false},
        // Both pawns leave the fifth rank: the rook a5 would see the king f5.
        {"4k3/8/8/r2PpK2/8/8/8/8 w - e6", true, false},
        {"8/8/8/8/k2pP2R/8/8/4K3 b - e3", true, false},
        // A pawn of the side that stepped, beside its own pawn, takes nothing.
        {"4k3/8/8/3pp3/8/8/8/4K3 w - e6", false, false},
    };
    for (const auto& c : cases) {
        GenMoves board;
        board.loadFen(c.fen);
        // Saved before the questions, so a trace left by trying the capture would show in the text
        // or the key.
        const std::string fen = board.toFen();
        const uint64_t key = board.positionKey;
        EXPECT_EQ(enPassantPawnBeside(board), c.beside) << c.fen;
        EXPECT_EQ(enPassantCapturable(board), c.capturable) << c.fen;
        EXPECT_EQ(board.toFen(), fen) << c.fen;
        EXPECT_EQ(board.positionKey, key) << c.fen;
        // The en-passant part of the key, or 0 without a square. XOR with it removes the right, so
        // each function must return the key unchanged when its condition holds and the key without
        // the term when it does not.
        const uint64_t term = board.enPassantSquare >= 0 ? RANDOM_ENPASSANT[board.enPassantSquare] : 0;
        EXPECT_EQ(keyWithPawnBesideEnPassant(board, key), c.beside ? key : key ^ term) << c.fen;
        EXPECT_EQ(keyWithCapturableEnPassant(board), c.capturable ? key : key ^ term) << c.fen;
    }
}

TEST(Board, OccupantOfASquareAgreesWithTheBoardScan) {
    for (const char* fen :
         {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
          "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
          "QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQ2/8/8/8/k6K w - -", "8/5pk1/6p1/3R4/5P2/6KP/r7/8 w - -"}) {
        GenMoves board;
        board.loadFen(fen);
        for (int s = 0; s < 64; ++s) {
            // The two lookups, one by square index and one by square bit, are compared only where
            // the side has a piece; nothing is required of them on other squares.
            if (board.sidePieces(WHITE) & SQUARE_BIT[s]) {
                EXPECT_EQ(board.pieceOfSideOn<WHITE>(s), board.pieceOfSideAt<WHITE>(SQUARE_BIT[s])) << fen << " " << s;
            }
            if (board.sidePieces(BLACK) & SQUARE_BIT[s]) {
                EXPECT_EQ(board.pieceOfSideOn<BLACK>(s), board.pieceOfSideAt<BLACK>(SQUARE_BIT[s])) << fen << " " << s;
            }
        }
    }
}

// The record's quick answers must agree with a plain walk through any mix of pushes, pops,
// markers, counts reset from outside and compactions, with keys that share filter buckets.
TEST(Repetition, AnswersAgreeWithAPlainWalk) {
    // The plain rule, newest entry first. A marker ends the walk before anything is counted. Every
    // second entry is compared, as the sides alternate: for a start key at entries 0, 4 and 8 of
    // nine, seen is 9, 5 and 1, all odd. The third match or the 99th entry without a marker
    // answers true.
    auto walk = [](const GenMoves& b, uint64_t key) {
        int matches = 0;
        for (int i = b.keyHistoryCount - 1, seen = 1; i >= 0; --i, ++seen) {
            if (b.keyHistory[i] == 0) return false;
            if (seen % 2 == 1 && b.keyHistory[i] == key && ++matches == 3) return true;
            if (seen == 99) return true;
        }
        return false;
    };
    GenMoves board;
    uint32_t state = 12345;
    // Returns a number from 0 to n - 1, so n must not be 0. The low 8 bits are dropped because
    // they repeat quickly in this kind of generator.
    auto next = [&state](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    // Keys 1..4 and their twins 1024 apart fall in the same buckets.
    auto someKey = [&] { return uint64_t(1 + next(4)) + 1024 * next(2); };
    int trues = 0;
    for (int step = 0; step < 40000; ++step) {
        const uint32_t action = next(100);
        const int phase = (step / 2000) % 3;  // phases that grow the record, shrink it or hold it
        const uint32_t pushBelow = phase == 0 ? 75 : phase == 1 ? 35 : 52;
        // popKey is called only with a real key on top, never on an empty record or a marker; in
        // those cases the step pushes instead.
        const bool canPop = board.keyHistoryCount > 0 && board.keyHistory[board.keyHistoryCount - 1] != 0;
        if (action == 99) {
            // Cuts the record to any length from 0 to its present one without popKey, so the quick
            // answers must cope with entries that vanished unannounced. The + 1 also keeps the
            // argument above 0 when the record is empty.
            board.keyHistoryCount = int32_t(next(uint32_t(board.keyHistoryCount) + 1));
        } else if (action == 98 && next(8) == 0) {
            board.clearKeyHistory();
        } else if (action < pushBelow || !canPop) {
            // Markers are rare in the holding phase, 1 in 150 pushes against 1 in 12, so that runs
            // grow long enough to reach the 99-entry rule.
            if (next(phase == 2 ? 150 : 12) == 0) board.pushKey(0);
            board.pushKey(someKey());
        } else {
            board.popKey();
        }
        // Two keys likely to be in the record and one, 777, that is never pushed and so can be
        // true through the run length alone.
        for (uint64_t key : {someKey(), someKey(), uint64_t(777)}) {
            ASSERT_EQ(board.isRepetition(key), walk(board, key)) << "step " << step << " key " << key;
            trues += walk(board, key);
        }
    }
    // Guards against a run in which nearly all answers were false and agreement would prove
    // little.
    EXPECT_GT(trues, 1000);
}

TEST(Generation, CrowdedBoardsNeverOverflowAList) {
    // 30 white queens: far more moves than any game position has.
    GenMoves board;
    board.loadFen("QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQ2/8/8/8/k6K w - -");
    uint64_t key = board.positionKey;
    board.openList();
    board.generateCaptures(WHITE, board.sidePieces(BLACK), key);
    board.generateMoves(WHITE, board.allPieceBits());
    // Both generators write to the same list, so its capacity has to hold for their sum.
    EXPECT_LE(board.currentList().size, LIST_CAPACITY);
    board.closeList();

    // The most crowded known position: 218 legal moves, all of them kept.
    GenMoves record;
    record.loadFen("R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - -");
    record.legalOnly = true;
    // Captures and quiet moves together; a list that stopped too early would give fewer than 218.
    EXPECT_EQ(generated(record, true, true).size(), 218u);
}

TEST(MoveText, ParsesAndWrites) {
    GenMoves board;
    Move m;
    // parseMoveText returns the side of the piece on the start square, whoever is to move: e8c8
    // further down gives BLACK although the FEN says white.
    EXPECT_EQ(board.parseMoveText("e2e4", m), WHITE);
    EXPECT_EQ(m.from, 11);
    EXPECT_EQ(m.to, 27);
    EXPECT_EQ(m.movingPiece, WHITE_PAWN);
    EXPECT_EQ(m.captured, NO_PIECE);
    EXPECT_EQ(m.kind(), KIND_STANDARD);
    board.makeMove(m, board.positionKey, true);
    EXPECT_EQ(board.enPassantSquare, 27);

    playMoves(board, {"a7a6", "e4e5", "d7d5"});
    board.parseMoveText("e5d6", m);
    EXPECT_EQ(m.kind(), KIND_EN_PASSANT);
    EXPECT_EQ(m.captured, BLACK_PAWN);
    board.makeMove(m, board.positionKey, true);
    // The captured pawn stood on d5, beside the start square, and not on the destination d6; it
    // must be cleared from there.
    EXPECT_FALSE(board.pieceBoards[BLACK_PAWN] & SQUARE_BIT[sq("d5")]);
    EXPECT_EQ(board.positionKey, board.computeKey());

    GenMoves castles;
    castles.loadFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
    EXPECT_EQ(castles.parseMoveText("e1g1", m), WHITE);
    EXPECT_EQ(m.type, CASTLE_KING_SIDE);
    EXPECT_EQ(castles.parseMoveText("e8c8", m), BLACK);
    EXPECT_EQ(m.type, CASTLE_QUEEN_SIDE);
    EXPECT_EQ(moveText(m), "e8c8");
    castles.loadFen("r3k2r/8/8/8/8/8/8/R4K1R w kq -");
    // The same text as a castle, but with a queen on e1. The moving piece decides the kind, not
    // the squares. The king on f1 stands in the way and the text is still read, so reading a move
    // does not test that it can be played.
    castles.pieceBoards[WHITE_QUEEN] = SQUARE_BIT[sq("e1")];
    EXPECT_EQ(castles.parseMoveText("e1g1", m), WHITE);
    EXPECT_EQ(m.kind(), KIND_STANDARD);
    EXPECT_EQ(m.movingPiece, WHITE_QUEEN);

    GenMoves promotions;
    promotions.loadFen("4k3/4P3/8/8/8/8/4p3/K7 w - -");
    promotions.parseMoveText("e7e8q", m);
    EXPECT_EQ(m.kind(), KIND_PROMOTION);
    EXPECT_EQ(m.promotion, WHITE_QUEEN);
    promotions.parseMoveText("e2e1q", m);
    // The letter is lower case for both sides; the colour of the promoted piece comes from the
    // pawn.
    EXPECT_EQ(m.promotion, BLACK_QUEEN);
    promotions.parseMoveText("e7e8n", m);
    EXPECT_EQ(moveText(m), "e7e8n");

    EXPECT_EQ(squareIndex("a8"), 63);
    testing::internal::CaptureStdout();
    EXPECT_EQ(squareIndex("i9"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the caller says what it could not read";
}

// A board without kings is counted and searched for moves without reading outside a table.
TEST(Generation, BoardsWithoutKings) {
    for (const char* fen : {"8/8/8/8/8/8/8/8 w - -", "8/8/8/3q4/8/8/8/4K3 b - -", "4k3/8/8/8/8/8/4P3/8 w - -"}) {
        GenMoves board;
        board.loadFen(fen);
        board.legalOnly = true;
        const std::vector<std::string> legalOnly = generated(board, true, true);
        board.legalOnly = false;
        // Nothing of a side without its king is pinned: its legal moves are all its moves.
        if (!board.pieceBoards[KING + board.sideToMove]) {
            // The lists may be compared whole because no pawn here is about to promote; otherwise
            // legalOnly would add the under-promotions.
            EXPECT_EQ(legalOnly, generated(board, true, true)) << fen;
        }
        // A side without a king counts as not in check. bitScanForward gives -1 for the empty king
        // board, which must not be used as an index.
        EXPECT_FALSE(board.kingInCheck<WHITE>());
        EXPECT_FALSE(board.kingInCheck<BLACK>());
    }
}

// A knight pinned to its king has no legal move; the board is left as it was. The book builder
// finds a SAN word's piece among these moves.
TEST(Pins, PinnedPiecesHaveNoLegalMove) {
    const struct {
        const char* fen;
        const char* knight;
        // Pinned means the knight stands alone between the king and a slider on that line. The
        // bishop on a4 pins c2 with the king on d1 but not on e1, and the bishop on b1 shields c1
        // from the rook on a1.
        bool pinned;
    } cases[] = {
        {"4r1k1/8/8/8/8/8/4N3/4K3 w - -", "e2", true}, {"6k1/8/8/8/b7/8/2N5/4K3 w - -", "c2", false},
        {"6k1/8/8/8/b7/8/2N5/3K4 w - -", "c2", true},  {"6k1/8/8/8/8/8/8/r1N1K3 w - -", "c1", true},
        {"6k1/8/8/8/8/8/8/rbN1K3 w - -", "c1", false},
    };
    for (const auto& c : cases) {
        GenMoves board;
        board.loadFen(c.fen);
        const std::vector<Move> legal = legalMoves(board, WHITE);
        // An unpinned knight has a free move in each of these positions, so having no legal move
        // from its square shows the pin.
        const bool moves =
            std::any_of(legal.begin(), legal.end(), [&](const Move& m) { return m.from == sq(c.knight); });
        EXPECT_EQ(moves, !c.pinned) << c.fen;
        EXPECT_EQ(bitCount(board.pieceBoards[WHITE_KNIGHT]), 1);
        EXPECT_EQ(board.toFen(), c.fen);
    }
}

}  // namespace
