// Searching under a GUI: go and its clocks, stop, ponder, isready, options, book moves, over pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "board/GenMoves.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An engine in UCI mode with its book off (a book file in the working directory must not matter).
struct Engine : EngineProcess {
    Engine() {
        send("uci");
        EXPECT_FALSE(readUntil("uciok").empty());
        send("setoption name ownbook value false");
    }
    std::string bestMove(const std::vector<std::string>& lines) {
        if (lines.empty()) return "";
        std::istringstream words(lines.back());
        std::string first, move, ponder, reply, rest;
        words >> first >> move;
        const bool wellFormed = first == "bestmove" && !move.empty() &&
                                (!(words >> ponder) || (ponder == "ponder" && (words >> reply) && !(words >> rest)));
        return wellFormed ? move : "<" + lines.back() + ">";
    }
};

// The legal moves of a position, as text.
std::vector<std::string> legalMoveTexts(const std::string& fen, const std::vector<std::string>& moves) {
    GenMoves board;
    board.loadFen(fen);
    playMoves(board, moves);
    std::vector<std::string> texts;
    for (const Move& m : legalMoves(board, board.sideToMove)) texts.push_back(moveText(m));
    return texts;
}

bool isLegal(const std::string& move, const std::string& fen, const std::vector<std::string>& moves = {}) {
    auto legal = legalMoveTexts(fen, moves);
    return std::find(legal.begin(), legal.end(), move) != legal.end();
}

bool isNumber(const std::string& word, bool signedNumber) {
    size_t at = signedNumber && !word.empty() && word[0] == '-' ? 1 : 0;
    if (at == word.size()) return false;
    for (; at < word.size(); ++at)
        if (word[at] < '0' || word[at] > '9') return false;
    return true;
}

bool isMoveText(const std::string& word) {
    return (word.size() == 4 || (word.size() == 5 && std::string("qrbn").find(word[4]) != std::string::npos)) &&
           word[0] >= 'a' && word[0] <= 'h' && word[1] >= '1' && word[1] <= '8' && word[2] >= 'a' && word[2] <= 'h' &&
           word[3] >= '1' && word[3] <= '8';
}

// "info score cp|mate N depth N nodes N time N pv MOVE... " with the closing blank.
bool isInfoLine(const std::string& line) {
    std::istringstream in(line);
    std::string w[11];
    for (auto& word : w)
        if (!(in >> word)) return false;
    if (w[0] != "info" || w[1] != "score" || (w[2] != "cp" && w[2] != "mate") || !isNumber(w[3], true) ||
        w[4] != "depth" || !isNumber(w[5], false) || w[6] != "nodes" || !isNumber(w[7], false) || w[8] != "time" ||
        !isNumber(w[9], false) || w[10] != "pv" || line.back() != ' ')
        return false;
    std::string move;
    int moves = 0;
    while (in >> move) {
        if (!isMoveText(move)) return false;
        ++moves;
    }
    return moves > 0;
}

TEST(Play, GoAnswersLegalMovesAfterInfoLines) {
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
        "4k3/8/8/8/8/8/4p3/4K3 b - -",
    };
    for (const char* fen : fens) {
        Engine engine;
        engine.send(std::string("position fen ") + fen);
        engine.send("go movetime 300");
        auto lines = engine.readUntil("bestmove");
        ASSERT_FALSE(lines.empty()) << fen;
        int infos = 0;
        for (const std::string& line : lines)
            if (line.rfind("info", 0) == 0) {
                ++infos;
                EXPECT_TRUE(isInfoLine(line)) << line;
            }
        EXPECT_GE(infos, 2) << fen;
        EXPECT_TRUE(isLegal(engine.bestMove(lines), fen)) << fen << " " << lines.back();
    }
}

TEST(Play, MateScoresAndMovelessRoots) {
    struct Case {
        const char* fen;
        const char* score;  // the score field of the last info line, "" when none is expected
        const char* best;   // expected bestmove, "" for any legal move
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", "mate 1", "a1a8"},
        {"r5k1/5ppp/8/8/8/8/5PPP/6K1 b - -", "mate 1", "a8a1"},
        {"k7/8/1QK5/8/8/8/8/8 b - -", "", "0000"},   // stalemated
        {"k7/1Q6/2K5/8/8/8/8/8 b - -", "", "0000"},  // checkmated
        {"8/8/8/8/8/8/8/8 w - -", "", "0000"},       // no king at all
        {"4k3/8/8/8/8/8/8/8 w - -", "", "0000"},     // no white piece
    };
    for (const Case& c : cases) {
        Engine engine;
        engine.send(std::string("position fen ") + c.fen);
        engine.send("go movetime 500");
        auto lines = engine.readUntil("bestmove", 15000);
        ASSERT_FALSE(lines.empty()) << c.fen;
        const std::string best = engine.bestMove(lines);
        if (*c.best) {
            EXPECT_EQ(best, c.best) << c.fen;
        }
        if (std::string(c.best) != "0000") {
            EXPECT_TRUE(isLegal(best, c.fen)) << c.fen << " " << best;
        }
        if (*c.score) {
            ASSERT_GE(lines.size(), 2u);
            EXPECT_TRUE(contains(lines[lines.size() - 2], std::string("score ") + c.score)) << lines[lines.size() - 2];
        }
    }
    // A forced mate further away is still a mate score, not a centipawn one.
    Engine deeper;
    deeper.send("position fen 6k1/5ppp/8/8/8/8/1Q6/1R4K1 w - -");
    deeper.send("go movetime 1000");
    auto lines = deeper.readUntil("bestmove", 15000);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(contains(lines[lines.size() - 2], "score mate ")) << lines[lines.size() - 2];
}

TEST(Play, StopPonderAndPonderhit) {
    Engine engine;
    engine.send("position startpos moves e2e4 e7e5");
    engine.send("go ponder wtime 60000 btime 60000 winc 1000 binc 1000");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    engine.send("stop");
    auto lines = engine.readUntil("bestmove", 5000);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(isLegal(engine.bestMove(lines), START_FEN, {"e2e4", "e7e5"}));

    engine.send("position startpos moves e2e4 e7e5");
    engine.send("go ponder wtime 60000 btime 60000 winc 1000 binc 1000");
    engine.send("ponderhit");
    // The budget from the ponderhit on is 1600 ms: the move comes well within the clock.
    lines = engine.readUntil("bestmove", 10000);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(isLegal(engine.bestMove(lines), START_FEN, {"e2e4", "e7e5"}));
}

TEST(Play, CommandsDuringASearch) {
    Engine engine;
    // isready ends the search and is answered.
    engine.send("position startpos");
    engine.send("go infinite");
    engine.send("isready");
    auto lines = engine.readUntil("readyok", 5000);
    ASSERT_FALSE(lines.empty());
    bool sawBest = false;
    for (auto& l : lines) sawBest |= l.rfind("bestmove", 0) == 0;
    EXPECT_TRUE(sawBest);

    // A stop that arrives at once still gets a legal move.
    engine.send("position startpos moves d2d4");
    engine.send("go infinite");
    engine.send("stop");
    lines = engine.readUntil("bestmove", 5000);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(isLegal(engine.bestMove(lines), START_FEN, {"d2d4"}));

    // Two go in a row: two answers; the second waits for the first.
    engine.send("position startpos");
    engine.send("go movetime 200");
    engine.send("go movetime 200");
    EXPECT_FALSE(engine.readUntil("bestmove", 5000).empty());
    EXPECT_FALSE(engine.readUntil("bestmove", 5000).empty());

    // "position" waits for the search; options and perft stop it first.
    engine.send("go movetime 300");
    engine.send("position startpos moves g1f3");
    engine.send("setoption name Hash value 0");
    engine.send("perft depth 2");
    engine.send("go movetime 200");
    lines = engine.readUntil("Perft moves: 400", 10000);
    ASSERT_FALSE(lines.empty());
    lines = engine.readUntil("bestmove", 5000);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(isLegal(engine.bestMove(lines), START_FEN, {"g1f3"}));

    // quit during a search ends the process cleanly.
    engine.send("go infinite");
    engine.send("quit");
    EXPECT_EQ(engine.waitExit(5000), 0);
}

TEST(Play, EndOfInputDuringASearch) {
    EngineProcess engine;
    engine.send("position startpos");
    engine.send("go infinite");
    engine.closeInput();
    EXPECT_EQ(engine.waitExit(5000), 0);
}

TEST(Play, GoParametersThatAreNotNumbers) {
    for (const char* go :
         {"go wtime abc", "go movetime", "go movetime x btime 100", "go depth", "go nodes 5 infinite"}) {
        Engine engine;
        engine.send("position startpos");
        engine.send(go);
        // Each of these thinks for seconds or forever: a stop after a moment ends it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        engine.send("stop");
        auto lines = engine.readUntil("bestmove", 10000);
        ASSERT_FALSE(lines.empty()) << go;
        EXPECT_TRUE(isLegal(engine.bestMove(lines), START_FEN)) << go;
    }
}

// The limits of fixed-depth and fixed-node matches, analysis GUIs and puzzle tools: each ends the
// search where it says, on its own or with a clock.
TEST(Play, DepthNodesAndMateEndTheSearch) {
    const std::string mateInOne = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";
    struct Case {
        std::string fen;
        const char* go;
        int lastDepth;       // of the last info line; 0: any
        uint64_t mostNodes;  // of all the info lines together; 0: any
        const char* move;    // the bestmove; "": any legal one
    } cases[] = {
        {mateInOne, "go depth 1", 1, 0, "a1a8"},     {mateInOne, "go nodes 5000", 0, 5000, "a1a8"},
        {mateInOne, "go mate 1", 1, 0, "a1a8"},      {mateInOne, "go mate 1 wtime 60000 btime 60000", 1, 0, "a1a8"},
        {START_FEN, "go depth 3", 3, 0, ""},         {START_FEN, "go depth 4 wtime 600000 btime 600000", 4, 0, ""},
        {START_FEN, "go nodes 30000", 0, 30000, ""}, {START_FEN, "go nodes 30000 movetime 60000", 0, 30000, ""},
    };
    for (const Case& c : cases) {
        Engine engine;
        engine.send("position fen " + c.fen);
        engine.send(c.go);
        const std::vector<std::string> lines = engine.readUntil("bestmove");
        ASSERT_FALSE(lines.empty()) << c.go;
        uint64_t nodes = 0;
        std::string lastInfo;
        for (const std::string& line : lines) {
            if (line.rfind("info score", 0) != 0) continue;
            std::istringstream words(line.substr(line.find(" nodes ") + 7));
            uint64_t count = 0;
            words >> count;
            nodes += count;
            lastInfo = line;
        }
        ASSERT_FALSE(lastInfo.empty()) << c.go;
        if (c.lastDepth) {
            EXPECT_TRUE(contains(lastInfo, " depth " + std::to_string(c.lastDepth) + " ")) << c.go;
        }
        // The limit is polled as the clock is, every 1024 main or quiescence nodes.
        if (c.mostNodes) {
            EXPECT_LE(nodes, c.mostNodes + 2048) << c.go;
        }
        const std::string move = engine.bestMove(lines);
        EXPECT_TRUE(*c.move ? move == c.move : isLegal(move, c.fen)) << c.go << ": " << move;
    }
}

TEST(Play, PonderOptionAndOptionErrors) {
    Engine engine;
    engine.send("setoption name Hash");
    engine.send("setoption name Foo value 1");
    engine.send("setoption name Ponder value false");
    engine.send("position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -");
    engine.send("go movetime 300");
    auto lines = engine.readUntil("bestmove");
    ASSERT_FALSE(lines.empty());
    EXPECT_FALSE(contains(lines.back(), " ponder ")) << lines.back();
    int unknown = 0;
    for (auto& l : lines) unknown += l.rfind("Unknown command: setoption name ", 0) == 0;
    EXPECT_EQ(unknown, 2);
}

TEST(Play, BookMovesFromTheStartPosition) {
    EngineProcess engine("", "/");  // a folder without a book file: the built-in lines
    engine.send("uci");
    engine.readUntil("uciok");
    engine.send("ucinewgame");
    engine.send("position startpos");
    engine.send("go wtime 60000 btime 60000");
    auto lines = engine.readUntil("bestmove");
    ASSERT_TRUE(isBookAnswer(lines)) << "a book move comes without a search";
    const std::string first = lines.back().substr(9);
    EXPECT_TRUE(isLegal(first, START_FEN)) << first;
}

TEST(Play, ScoreCommand) {
    RunResult r = runEngine("", "score\nposition startpos moves e2e4\nscore\nquit\n");
    EXPECT_TRUE(contains(r.output, "Score: 5\n")) << r.output;
}

}  // namespace
