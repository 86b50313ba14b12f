// Input that reaches the board from outside: en-passant squares in FEN text and move text.
// Nothing read may leave the position in a state no game can reach.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "TestSupport.h"
#include "board/GenMoves.h"
#include "perft/Perft.h"

namespace {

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

// Texts the reader cannot take for a move stop the program as bad input, without an assertion report.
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
        EXPECT_EXIT((withOutputOnStderr(), board.parseMoveText(c.text, move)), testing::ExitedWithCode(1),
                    testing::Eq(c.message))
            << c.text;
    }
}

}  // namespace
