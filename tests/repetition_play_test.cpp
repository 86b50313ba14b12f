// A won position whose quickest-looking line repeats the game: the engine must see the draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "board/GenMoves.h"

namespace {

std::string field(const std::string& line, const std::string& name) {
    std::istringstream in(line);
    for (std::string word; in >> word;)
        if (word == name) return (in >> word) ? word : "";
    return "";
}

// Black is a queen and a rook up. Qc1-c2+ forces Ka2-a1, which brings back the position after
// b2b4 for the third time: a draw the opponent claims, however the line goes on to mate. The
// same queen check from a fresh position is a sound mate. An empty `avoid` accepts any move.
TEST(Play, NoMateClaimedThroughAThirdRepetition) {
    const char* const fen = "1r4k1/p4ppp/8/8/7P/P7/1Pq5/K7 w - - 0 36";
    struct Case {
        const char* position;
        std::vector<std::string> moves;
        const char* avoid;
    } cases[] = {
        {fen, {"b2b4", "c2c1", "a1a2", "c1c2", "a2a1", "c2c1", "a1a2"}, "c1c2"},
        // The position after b2b4 given as FEN with the square behind the pawn named.
        {"1r4k1/p4ppp/8/8/1P5P/P7/2q5/K7 b - b3 0 36", {"c2c1", "a1a2", "c1c2", "a2a1", "c2c1", "a1a2"}, "c1c2"},
        {fen, {"b2b4", "c2c1", "a1a2"}, ""},
    };
    for (const Case& c : cases) {
        EngineProcess engine;
        engine.send("uci");
        ASSERT_FALSE(engine.readUntil("uciok").empty());
        std::string position = std::string("position fen ") + c.position + " moves";
        for (const std::string& m : c.moves) position += " " + m;
        engine.send(position);
        engine.send("go infinite");
        // Deep enough that the repetition, two plies down, is inside every iteration's tree.
        std::vector<std::string> lines;
        while (auto line = engine.readLine(60000)) {
            lines.push_back(*line);
            if (line->rfind("bestmove", 0) == 0 ||
                (line->rfind("info ", 0) == 0 && std::stoi(field(*line, "depth")) >= 6))
                break;
        }
        engine.send("stop");
        if (lines.empty() || lines.back().rfind("bestmove", 0) != 0) {
            auto rest = engine.readUntil("bestmove");
            lines.insert(lines.end(), rest.begin(), rest.end());
        }
        ASSERT_TRUE(!lines.empty() && lines.back().rfind("bestmove", 0) == 0) << position;
        std::string info;
        for (const std::string& line : lines)
            if (line.rfind("info ", 0) == 0) info = line;
        const std::string best = field(lines.back(), "bestmove");

        GenMoves board;
        board.loadFen(c.position);
        playMoves(board, c.moves);
        std::vector<std::string> legal;
        for (const Move& m : legalMoves(board, board.sideToMove)) legal.push_back(moveText(m));
        EXPECT_NE(std::find(legal.begin(), legal.end(), best), legal.end()) << position << ": " << best;
        EXPECT_NE(best, c.avoid) << position << "\n" << info;
        EXPECT_EQ(field(info, "score"), "mate") << position << "\n" << info;  // the win is still found
    }
}

}  // namespace
