// The repetition record around a pawn's double step: what counts as the same position again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "board/GenMoves.h"

namespace {

// White king a1, black queen c2; white to move plays b2b4, then both sides shuffle king and queen.
const char* const QUEEN_CHECKS = "1r4k1/p4ppp/8/8/7P/P7/1Pq5/K7 w - - 0 36";
const char* const QUEEN_CHECKS_CAPTURER = "1r4k1/p4ppp/8/8/2p4P/P7/1Pq5/K7 w - - 0 36";  // black pawn c4
const std::vector<std::string> SHUFFLE = {"c2c1", "a1a2", "c1c2", "a2a1"};

// The board as "position fen ... moves ..." leaves it: the position's key first, then each move.
void setUp(GenMoves& board, const std::string& fen, const std::vector<std::string>& moves) {
    board.loadFen(fen);
    board.pushKey(board.positionKey);
    playMoves(board, moves);
}

std::vector<std::string> shuffled(std::vector<std::string> moves, int times) {
    for (int i = 0; i < times; ++i) moves.insert(moves.end(), SHUFFLE.begin(), SHUFFLE.end());
    return moves;
}

// After b2b4 no black pawn stands beside b4, so the position is the same as when the shuffle comes
// back to it; with a pawn on c4 the capture en passant makes the first one a different position.
TEST(Repetition, DoubleStepCountsAsTheSamePositionUnlessItCanBeTaken) {
    struct Case {
        const char* fen;
        std::vector<std::string> moves;
        bool drawn;
    } cases[] = {
        {QUEEN_CHECKS, shuffled({"b2b4"}, 1), false},
        {QUEEN_CHECKS, shuffled({"b2b4"}, 2), true},  // after b2b4, then twice after a2a1
        {QUEEN_CHECKS_CAPTURER, shuffled({"b2b4"}, 2), false},
        {QUEEN_CHECKS_CAPTURER, shuffled({"b2b4"}, 3), true},
        // The same positions given as a FEN that names the square behind the pawn.
        {"1r4k1/p4ppp/8/8/1P5P/P7/2q5/K7 b - b3 0 36", shuffled({}, 2), true},
        {"1r4k1/p4ppp/8/8/1Pp4P/P7/2q5/K7 b - b3 0 36", shuffled({}, 2), false},
    };
    for (const Case& c : cases) {
        GenMoves board;
        setUp(board, c.fen, c.moves);
        EXPECT_EQ(board.isRepetition(board.positionKey), c.drawn) << c.fen << " after " << c.moves.size();
        EXPECT_EQ(board.positionKey, board.computeKey()) << c.fen;
    }
}

// The key has no side-to-move term: a placement seen before with the other side to move is not
// the same position. Kg1 and Kf1 shuffle against a rook; the bishop line is a true threefold.
TEST(Repetition, OnlyPositionsWithTheSameSideToMoveCount) {
    const char* const fen = "k7/8/8/8/3r4/8/8/1B4K1 w - - 0 1";
    const std::vector<std::string> kings = {"g1f1", "d4d5", "f1g1", "d5d4", "g1f1", "d4d5", "f1f2", "d5d4"};
    auto then = [](std::vector<std::string> moves, const char* move) {
        moves.push_back(move);
        return moves;
    };
    struct Case {
        std::vector<std::string> moves;
        bool drawn;
    } cases[] = {
        {then(kings, "f2g1"), false},  // Kg1 with Black to move: new; with White to move: twice
        {then(kings, "f2f1"), true},   // Kf1 with Black to move for the third time
        {{"b1c2", "d4d5", "c2b1", "d5d4", "b1c2", "d4d5", "c2d3", "d5d4", "d3c2"}, true},
    };
    for (const Case& c : cases) {
        GenMoves board;
        setUp(board, fen, c.moves);
        EXPECT_EQ(board.isRepetition(board.positionKey), c.drawn) << c.moves.back();
    }
}

// The record after a double step, as the search makes and takes back moves with its own key.
TEST(Repetition, DoubleStepEntryIsTakenBackWithItsMarker) {
    GenMoves board;
    setUp(board, QUEEN_CHECKS, shuffled({"b2b4"}, 1));
    const int count = board.keyHistoryCount;
    const uint64_t placementKey = board.keyHistory[count - 1];  // after a2a1: no en-passant state
    board.loadFen(QUEEN_CHECKS);
    board.keyHistoryCount = 0;
    Move push;
    board.parseMoveText("b2b4", push);
    const uint64_t saved = board.positionKey;
    uint64_t key = saved;
    board.makeMove(push, key, true);
    ASSERT_EQ(board.keyHistoryCount, 2);
    EXPECT_EQ(board.keyHistory[0], 0u);
    EXPECT_EQ(board.keyHistory[1], placementKey);
    EXPECT_EQ(key, placementKey ^ RANDOM_ENPASSANT[board.enPassantSquare]);  // the board's key keeps it
    board.unmakeMove(push, saved, key, true);
    EXPECT_EQ(board.keyHistoryCount, 0);
    EXPECT_EQ(key, board.computeKey());
}

}  // namespace
