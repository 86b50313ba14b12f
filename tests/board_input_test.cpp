// Input that reaches the board from outside: en-passant squares in FEN text and the move words
// of "position ... moves". Nothing read may leave the position in a state no game can reach.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "TestSupport.h"
#include "board/GenMoves.h"
#include "perft/Perft.h"
#include "protocol/BadInput.h"

namespace {

// Everything of a board that a move word or a legality question could disturb.
struct Snapshot {
    std::vector<Bitboard> pieces;
    uint64_t key;
    int32_t enPassant;
    uint8_t rights, side;
    std::vector<uint64_t> keys;
    int32_t listIndex;
    std::vector<unsigned char> lists;

    explicit Snapshot(const GenMoves& b)
        : pieces(std::begin(b.pieceBoards), std::end(b.pieceBoards)),
          key(b.positionKey),
          enPassant(b.enPassantSquare),
          rights(b.castlingRights),
          side(b.sideToMove),
          keys(b.keyHistory, b.keyHistory + b.keyHistoryCount),
          listIndex(b.listIndex) {
        for (int i = 0; i < LIST_DEPTH; ++i) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(b.listStack[i].moves);
            lists.insert(lists.end(), bytes, bytes + LIST_CAPACITY * sizeof(Move));
            const auto* size = reinterpret_cast<const unsigned char*>(&b.listStack[i].size);
            lists.insert(lists.end(), size, size + sizeof b.listStack[i].size);
        }
    }
    bool operator==(const Snapshot&) const = default;
};

// Death tests read standard error; the engine writes its messages to standard output.
void withOutputOnStderr() {
    std::fflush(stdout);
    dup2(2, 1);
}

uint64_t perftCount(const std::string& fen, int depth) {
    testing::internal::CaptureStdout();
    Perft perft(fen, depth, 1, 0);
    testing::internal::GetCapturedStdout();
    return perft.totalNodes.load();
}

TEST(FenEnPassant, KeptOnlyWhereADoubleStepCanHaveJustHappened) {
    struct Case {
        const char* fen;
        const char* written;
        int enPassant;
    } cases[] = {
        {"4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1", "4k3/8/8/3Pp3/8/8/8/4K3 w - e6", 35},
        {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "4k3/8/8/8/3pP3/8/8/4K3 b - e3", 27},
        {"4k3/8/8/pP6/8/8/8/4K3 w - a6", "4k3/8/8/pP6/8/8/8/4K3 w - a6", 39},
        {"4k3/8/8/8/6pP/8/8/4K3 b - h3", "4k3/8/8/8/6pP/8/8/4K3 b - h3", 24},
        // No capturer is needed: a double step always leaves the square, as a made move does.
        {"4k3/8/8/4p3/8/8/8/4K3 w - e6", "4k3/8/8/4p3/8/8/8/4K3 w - e6", 35},
        // No pawn in front of the square, or not the opponent's.
        {"4k3/8/8/3P4/8/8/8/4K3 w - e6 0 1", "4k3/8/8/3P4/8/8/8/4K3 w - -", -1},
        {"4r1k1/8/8/3P4/8/8/8/4K3 w - e6 0 1", "4r1k1/8/8/3P4/8/8/8/4K3 w - -", -1},
        {"4k3/8/8/3PP3/8/8/8/4K3 w - e6", "4k3/8/8/3PP3/8/8/8/4K3 w - -", -1},
        {"4k3/8/8/3Pn3/8/8/8/4K3 w - e6", "4k3/8/8/3Pn3/8/8/8/4K3 w - -", -1},
        {"4k3/8/8/8/3p4/8/8/4K3 b - e3 0 1", "4k3/8/8/8/3p4/8/8/4K3 b - -", -1},
        // The square or the pawn's start square occupied.
        {"4k3/8/4n3/3Pp3/8/8/8/4K3 w - e6", "4k3/8/4n3/3Pp3/8/8/8/4K3 w - -", -1},
        {"4k3/4p3/8/3Pp3/8/8/8/4K3 w - e6", "4k3/4p3/8/3Pp3/8/8/8/4K3 w - -", -1},
        {"4k3/8/8/8/3pP3/8/4P3/4K3 b - e3", "4k3/8/8/8/3pP3/8/4P3/4K3 b - -", -1},
        // A square on the other side's rank, or on no rank a double step passes.
        {"4k3/8/8/8/3pP3/8/8/4K3 b - e6", "4k3/8/8/8/3pP3/8/8/4K3 b - -", -1},
        {"4k3/8/8/3Pp3/8/8/8/4K3 w - e3", "4k3/8/8/3Pp3/8/8/8/4K3 w - -", -1},
        {"4k3/8/8/8/8/8/2P1P3/4K3 w - d3", "4k3/8/8/8/8/8/2P1P3/4K3 w - -", -1},
        {"4k3/8/8/3Pp3/8/8/8/4K3 w - e5", "4k3/8/8/3Pp3/8/8/8/4K3 w - -", -1},
        {"4k3/8/8/8/8/8/8/4K3 b - h8", "4k3/8/8/8/8/8/8/4K3 b - -", -1},
        {"4k3/8/8/3Pp3/8/8/8/4K3 w - e", "4k3/8/8/3Pp3/8/8/8/4K3 w - -", -1},
    };
    for (const Case& c : cases) {
        GenMoves board;
        board.loadFen(c.fen);
        EXPECT_EQ(board.toFen(), c.written) << c.fen;
        EXPECT_EQ(board.enPassantSquare, c.enPassant) << c.fen;
        EXPECT_EQ(board.positionKey, board.computeKey()) << c.fen;
    }
}

// Counts from an independent program's perft.
TEST(FenEnPassant, PerftCountsOfDoubtfulSquares) {
    struct Case {
        const char* fen;
        uint64_t counts[5];
    } cases[] = {
        {"4k3/8/8/3P4/8/8/8/4K3 w - e6 0 1", {6, 29, 218, 1274, 9906}},
        {"4r1k1/8/8/3P4/8/8/8/4K3 w - e6 0 1", {4, 68, 374, 6353, 41337}},
        {"4k3/4p3/8/3Pp3/8/8/8/4K3 w - e6 0 1", {6, 37, 280, 1924, 14693}},
        {"4k3/8/4n3/3Pp3/8/8/8/4K3 w - e6 0 1", {7, 87, 649, 7616, 55100}},
        {"4k3/8/8/8/3p4/8/8/4K3 b - e3 0 1", {6, 29, 218, 1274, 9906}},
        {"4k3/8/8/8/3pP3/8/8/4K3 b - e6 0 1", {6, 35, 259, 1719, 12610}},
        {"4k3/8/8/8/8/8/2P1P3/4K3 w - d3 0 1", {8, 40, 330, 2238, 19228}},
        // Squares a double step did pass, for contrast; in the last the capture would expose the king.
        {"4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1", {7, 38, 276, 1799, 13215}},
        {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", {7, 38, 276, 1799, 13215}},
        {"8/8/8/8/k2Pp2Q/8/8/3K4 b - d3 0 1", {6, 136, 863, 20471, 117741}},
    };
    for (const Case& c : cases)
        for (int d = 1; d <= 5; ++d) EXPECT_EQ(perftCount(c.fen, d), c.counts[d - 1]) << c.fen << " depth " << d;
}

// The message of a word that reads as a move but is none of the position's legal moves.
const char ILLEGAL[] = "Illegal move";

struct BadWord {
    const char* fen;
    std::vector<std::string> before;  // legal words played first
    const char* word;
    const char* message = nullptr;  // the reader's own message or ILLEGAL; the word alone when none
};

const BadWord BAD_WORDS[] = {
    {"", {}, "e2e5", ILLEGAL},
    {"", {}, "f1a6", ILLEGAL},
    {"", {}, "a1a2", ILLEGAL},
    {"", {}, "e7e5", ILLEGAL},
    {"", {}, "g1f3q", ILLEGAL},
    {"", {}, "e2e4q", ILLEGAL},
    {"", {}, "1"},
    {"", {}, "e2"},
    {"", {}, "z9e4"},
    {"", {}, ""},
    {"", {}, "O-O"},
    {"", {}, "O-O-O"},
    {"", {}, "E2E4"},
    {"", {}, "e2e4e", "Bad promotion in move e2e4e\n"},
    {"", {}, "e2e4qq", ILLEGAL},
    {"", {}, "e3e4", "fenStr: e3e4 from: 19\n"},
    {"", {}, "e2e4 ", "Bad promotion in move e2e4 \n"},
    {"", {"e2e4"}, "0000"},
    {"", {"e2e4"}, "e2e4", "fenStr: e2e4 from: 11\n"},
    // The en-passant chance lasts one move only.
    {"", {"e2e4", "a7a6", "e4e5", "d7d5", "h2h3", "h7h6"}, "e5d6", ILLEGAL},
    // A diagonal pawn step onto an empty square with no pawn passed by.
    {"4r1k1/8/8/3P4/8/8/8/4K3 w - e6 0 1", {}, "d5e6", ILLEGAL},
    // Castling without the right, through an attacked square, out of check.
    {"r3k2r/8/8/8/8/8/8/R3K2R w kq -", {}, "e1g1", ILLEGAL},
    {"r3k2r/8/8/8/8/8/8/R3K2R w kq -", {}, "e1c1", ILLEGAL},
    {"5rk1/8/8/8/8/8/8/R3K2R w KQ -", {}, "e1g1", ILLEGAL},
    {"3r2k1/8/8/8/8/8/8/R3K2R w KQ -", {}, "e1c1", ILLEGAL},
    {"4r1k1/8/8/8/8/8/8/R3K2R w KQ -", {}, "e1g1", ILLEGAL},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", {}, "O-O"},
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", {}, "e1g1", ILLEGAL},
    // Leaving the own king attacked.
    {"4k3/4r3/8/8/8/8/4N3/4K3 w - -", {}, "e2c3", ILLEGAL},
    {"4k3/4r3/8/8/8/8/8/3K4 w - -", {}, "d1e1", ILLEGAL},
    // Promotions need their letter, lower case, of a piece a pawn may become.
    {"k7/4P3/8/8/8/8/8/4K3 w - -", {}, "e7e8", ILLEGAL},
    {"k7/4P3/8/8/8/8/8/4K3 w - -", {}, "e7e8Q", ILLEGAL},
    {"k7/4P3/8/8/8/8/8/4K3 w - -", {}, "e7e8k", "Bad promotion in move e7e8k\n"},
    {"k7/4P3/8/8/8/8/8/4K3 w - -", {}, "e7e8p", "Bad promotion in move e7e8p\n"},
    {"k7/4P3/8/8/8/8/8/4K3 w - -", {}, "e7e8x", "Bad promotion in move e7e8x\n"},
    {"4k3/8/8/8/8/8/p7/4K3 b - -", {}, "a2a1", ILLEGAL},
    {"4k3/8/8/8/8/8/p7/4K3 b - -", {}, "a2a1Q", "Bad promotion in move a2a1Q\n"},
};

std::unique_ptr<GenMoves> boardBefore(const BadWord& c) {
    auto board = std::make_unique<GenMoves>();
    board->loadFen(c.fen);
    for (const std::string& word : c.before) board->playMoveWord(word);
    return board;
}

// A word that is no legal move is not found and changes nothing, not even the open lists.
TEST(MoveWords, IllegalWordsAreNotFoundAndChangeNothing) {
    for (const BadWord& c : BAD_WORDS) {
        const auto board = boardBefore(c);
        const int side = board->sideToMove;
        // A list in use, as at a search's root.
        uint64_t key = board->positionKey;
        board->openList();
        {
            const EnPassantKept kept(*board);
            board->generateCaptures(side, board->sidePieces(side ^ 1), key);
        }
        board->generateMoves(side, board->allPieceBits());
        const Snapshot before(*board);
        Move move{};
        EXPECT_FALSE(board->findLegalMove(c.word, move)) << c.fen << " " << c.word;
        EXPECT_TRUE(Snapshot(*board) == before) << c.fen << " " << c.word;
        board->closeList();
    }
}

// The board refuses the word and stays as it was; the program's entry stops with the message.
TEST(MoveWords, IllegalWordsStopWithTheWordAndStatus1) {
    for (const BadWord& c : BAD_WORDS) {
        const auto board = boardBefore(c);
        board->uciMode = true;
        const Snapshot before(*board);
        const InputError refused = board->playMoveWord(c.word);
        EXPECT_TRUE(refused) << c.fen << " " << c.word;
        EXPECT_TRUE(Snapshot(*board) == before) << c.fen << " " << c.word;
        const std::string message = c.message == ILLEGAL
                                        ? std::string(ILLEGAL) + " " + c.word + " in position " + board->toFen() + "\n"
                                    : c.message ? c.message
                                                : std::string(c.word) + "\n";
        EXPECT_EXIT((withOutputOnStderr(), stopOnBadInput(*board, refused)), testing::ExitedWithCode(1),
                    testing::Eq(message))
            << c.fen << " " << c.word;
    }
}

// Texts the reader cannot take for a move are refused; they stop the program as bad input, without
// an assertion report.
TEST(MoveReader, UnreadableTextStopsWithoutAnAssertion) {
    struct Case {
        const char* fen;
        const char* text;
        const char* message;
    } cases[] = {
        {"", "O-O", "O-O\n"},
        {"", "O-O-O", "O-O-O\n"},
        {"", "", "\n"},
        {"", "-", "-\n"},
        {"", "0000", "0000\n"},
        {"", "z9e4", "z9e4\n"},
        {"", "e2", "e2\n"},
        {"", "e3e4", "fenStr: e3e4 from: 19\n"},
        {"", "e2e4x", "Bad promotion in move e2e4x\n"},
        {"4k3/8/8/8/8/8/8/8 b - -", "O-O", "O-O\n"},
    };
    for (const Case& c : cases) {
        GenMoves board;
        board.loadFen(c.fen);
        board.uciMode = true;
        Move move;
        InputError refused;
        EXPECT_EQ(board.parseMoveText(c.text, move, &refused), GenMoves::MOVE_REFUSED) << c.text;
        EXPECT_EXIT((withOutputOnStderr(), stopOnBadInput(board, refused)), testing::ExitedWithCode(1),
                    testing::Eq(c.message))
            << c.text;
    }
}

// Every legal move, written as moveText writes it, is found as that move and played as makeMove
// plays it after the text path has consumed the en-passant state.
TEST(MoveWords, EveryLegalMoveRoundTrips) {
    const char* fens[] = {
        "",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/Pp2P3/2N2Q1p/1PPBBPPP/R3K2R b KQkq a3",
        "4k3/8/8/3Pp3/8/8/8/4K3 w - e6",
        "1n2k3/P7/8/8/8/8/8/4K3 w - -",
        "4k3/8/8/8/8/8/p7/1N2K3 b - -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
        "8/8/8/8/k2Pp2Q/8/8/3K4 b - d3",
    };
    std::set<std::string> seen;
    for (const char* fen : fens) {
        GenMoves reference;
        reference.loadFen(fen);
        for (const Move& m : legalMoves(reference, reference.sideToMove)) {
            const std::string text = moveText(m);
            seen.insert(text);
            GenMoves board;
            board.loadFen(fen);
            const Snapshot before(board);
            Move found{};
            ASSERT_TRUE(board.findLegalMove(text, found)) << fen << " " << text;
            EXPECT_TRUE(Snapshot(board) == before) << fen << " " << text;
            EXPECT_EQ(moveText(found), text);
            EXPECT_EQ(found.type, m.type) << fen << " " << text;
            EXPECT_EQ(found.captured, m.captured) << fen << " " << text;
            board.playMoveWord(text);

            GenMoves made;
            made.loadFen(fen);
            if (made.enPassantSquare != -1) made.positionKey ^= RANDOM_ENPASSANT[made.enPassantSquare];
            made.enPassantSquare = -1;
            made.makeMove(m, made.positionKey, true);
            made.sideToMove ^= 1;
            EXPECT_TRUE(Snapshot(board) == Snapshot(made)) << fen << " " << text;
            EXPECT_EQ(board.positionKey, board.computeKey()) << fen << " " << text;
        }
    }
    for (const char* text : {"e1g1", "e1c1", "e8g8", "e8c8", "d5e6", "b4a3", "a7a8q", "a7a8r", "a7a8b", "a7a8n",
                             "a7b8q", "a7b8r", "a7b8b", "a7b8n", "a2a1q", "a2a1r", "a2a1b", "a2a1n", "a2b1n"})
        EXPECT_TRUE(seen.count(text)) << text;
}

// A game replayed word by word, castles and en passant of both colours included.
TEST(MoveWords, AGameReplays) {
    GenMoves board;
    board.loadFen("");
    for (const char* word : {"e2e4", "g8f6", "e4e5", "d7d5", "e5d6", "e7e6", "d2d4", "f8d6", "c1e3", "e8g8",
                             "d1d2", "b7b5", "b1a3", "b5b4", "e1c1", "a7a5", "c2c4", "b4c3", "d2c3", "c7c5"})
        board.playMoveWord(word);
    EXPECT_EQ(board.toFen(), "rnbq1rk1/5ppp/3bpn2/p1p5/3P4/N1Q1B3/PP3PPP/2KR1BNR w - c6");
    EXPECT_EQ(board.positionKey, board.computeKey());
    // One entry per move, and a marker before each of the 16 pawn moves, captures and castles.
    EXPECT_EQ(board.keyHistoryCount, 20 + 16);
}

}  // namespace
