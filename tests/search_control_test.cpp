// Driving a search the way GUIs and match runners do: every command sequence gets its answers,
// analysis and pondering answer only when told, and the process always ends cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace {

bool startsWith(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Every line the engine prints within the time, which each new line does not extend.
std::vector<std::string> linesWithin(EngineProcess& engine, int ms) {
    std::vector<std::string> lines;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        auto line = engine.readLine(int(left.count()));
        if (!line) break;
        lines.push_back(*line);
    }
    return lines;
}

int countStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& line : lines) n += startsWith(line, prefix);
    return n;
}

// One step of a session: a line to send, and the line whose start must come back within the
// bound (empty: nothing awaited), with how many "bestmove" lines come up to and with it.
struct Step {
    const char* send;
    const char* await;
    int bestMoves;
    int pauseMs;
};

struct Session {
    const char* name;
    bool uciMode;
    std::vector<Step> steps;
};

TEST(Control, EverySequenceIsAnsweredAndEndsCleanly) {
    const Session sessions[] = {
        {"position during go infinite",
         true,
         {{"position startpos", "", 0, 0},
          {"go infinite", "", 0, 500},
          {"position startpos moves e2e4", "bestmove", 1, 0},
          {"stop", "", 0, 0},
          {"isready", "readyok", 0, 0}}},
        {"position during go ponder",
         true,
         {{"position startpos moves e2e4 e7e5", "", 0, 0},
          {"go ponder wtime 60000 btime 60000", "", 0, 500},
          {"position startpos moves e2e4 e7e5 g1f3", "bestmove", 1, 0},
          {"go movetime 200", "bestmove", 1, 0},
          {"isready", "readyok", 0, 0}}},
        {"a second go during go infinite",
         true,
         {{"position startpos", "", 0, 0},
          {"go infinite", "", 0, 300},
          {"go movetime 200", "bestmove", 1, 0},
          {"", "bestmove", 1, 0},
          {"isready", "readyok", 0, 0}}},
        {"negative and empty clocks",
         true,
         {{"position startpos moves e2e4", "", 0, 0},
          {"go wtime -40 btime 0", "bestmove", 1, 0},
          {"go wtime -5 btime 0", "bestmove", 1, 0},
          {"go btime -2147483648 wtime -2147483648 binc -1", "bestmove", 1, 0},
          {"go wtime 0 btime 0", "bestmove", 1, 0},
          {"isready", "readyok", 0, 0}}},
        {"an increment far above the clock",
         true,
         {{"position startpos moves e2e4", "", 0, 0},
          {"go wtime 100 btime 100 winc 10000 binc 10000", "bestmove", 1, 0},
          {"isready", "readyok", 0, 0}}},
        {"stop at once, many times",
         true,
         {{"position startpos moves d2d4", "", 0, 0},
          {"go infinite", "", 0, 0},
          {"stop", "bestmove", 1, 0},
          {"go infinite", "", 0, 0},
          {"stop", "bestmove", 1, 0},
          {"go ponder", "", 0, 0},
          {"stop", "bestmove", 1, 0},
          {"ponderhit", "", 0, 0},
          {"stop", "", 0, 0},
          {"isready", "readyok", 0, 0}}},
        {"a second go in console mode prints the board after the first search",
         false,
         {{"position startpos", "", 0, 0},
          {"go movetime 300", "", 0, 0},
          {"go movetime 300", "bestmove", 1, 0},
          {"", "bestmove", 1, 0},
          {"isready", "readyok", 0, 0}}},
    };
    for (const Session& session : sessions) {
        SCOPED_TRACE(session.name);
        EngineProcess engine("", "/");
        if (session.uciMode) {
            engine.send("uci");
            ASSERT_FALSE(engine.readUntil("uciok").empty());
        }
        engine.send("setoption name ownbook value false");  // every go searches
        for (const Step& step : session.steps) {
            if (*step.send) engine.send(step.send);
            if (step.pauseMs) pause(step.pauseMs);
            if (!*step.await) continue;
            auto lines = engine.readUntil(step.await, 20000);
            ASSERT_FALSE(lines.empty()) << "no " << step.await << " after " << step.send;
            EXPECT_EQ(countStarting(lines, "bestmove"), step.bestMoves) << step.send;
        }
        engine.send("quit");
        EXPECT_EQ(engine.waitExit(10000), 0);
    }
}

// Analysis and pondering: info lines while the search runs, no bestmove before the word that
// releases it, then exactly one.
struct HoldCase {
    const char* name;
    const char* position;
    const char* go;
    const char* release;
    bool expectInfo;  // a book move has no info line
    bool searchEnds;  // the search reaches its last iteration long before the release
};

TEST(Control, AnalysisAndPonderingAnswerOnlyWhenTold) {
    const HoldCase cases[] = {
        {"analysis in a book position", "position startpos moves e2e4", "go infinite", "stop", true, false},
        {"pondering a book move, ponderhit", "position startpos", "go ponder wtime 60000 btime 60000", "ponderhit",
         false, true},
        {"pondering a book move, stop", "position startpos", "go ponder wtime 60000 btime 60000", "stop", false, true},
        {"analysis of a short mate", "position fen 7k/5K2/8/8/8/8/8/6R1 w - - 0 1", "go infinite", "stop", true, true},
        {"pondering a short mate, ponderhit", "position fen 7k/5K2/8/8/8/8/8/6R1 w - - 0 1",
         "go ponder wtime 10000 btime 10000", "ponderhit", true, true},
        {"analysis of a mated side", "position fen k7/2Q5/1K6/8/8/8/8/8 b - - 0 1", "go infinite", "stop", false, true},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        EngineProcess engine("", "/");  // the built-in book
        engine.send("uci");
        ASSERT_FALSE(engine.readUntil("uciok").empty());
        engine.send("ucinewgame");
        engine.send(c.position);
        engine.send(c.go);
        std::vector<std::string> seen;
        if (c.searchEnds && c.expectInfo) {
            seen = engine.readUntil("info score mate 1 depth 61 ", 60000);
            ASSERT_FALSE(seen.empty()) << "the search never reached its last iteration";
        } else if (c.expectInfo) {
            // A slow build on a busy machine may take a while for its first iteration.
            seen = engine.readUntil("info ", 20000);
        }
        auto more = linesWithin(engine, 1000);
        seen.insert(seen.end(), more.begin(), more.end());
        EXPECT_EQ(countStarting(seen, "bestmove"), 0) << seen.back();
        if (c.expectInfo) {
            EXPECT_GT(countStarting(seen, "info "), 0);
        }
        engine.send(c.release);
        auto answer = engine.readUntil("bestmove", 10000);
        ASSERT_FALSE(answer.empty());
        engine.send("isready");
        auto after = engine.readUntil("readyok", 10000);
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(countStarting(after, "bestmove"), 0) << "a second bestmove";
        engine.send("quit");
        EXPECT_EQ(engine.waitExit(10000), 0);
    }
}

// Timed play keeps the book: the first move comes at once, without info lines.
TEST(Control, TimedPlayStillAnswersFromTheBook) {
    EngineProcess engine("", "/");
    engine.send("uci");
    ASSERT_FALSE(engine.readUntil("uciok").empty());
    engine.send("position startpos");
    engine.send("go wtime 60000 btime 60000");
    auto lines = engine.readUntil("bestmove");
    ASSERT_TRUE(isBookAnswer(lines));
    engine.send("quit");
    EXPECT_EQ(engine.waitExit(10000), 0);
}

// The table's ageing costs no pass over it: searches at a large Hash keep their time.
void shortSearchesAtHash(const std::string& hashMb) {
    EngineProcess engine("", "/");
    engine.send("uci");
    ASSERT_FALSE(engine.readUntil("uciok").empty());
    engine.send("setoption name ownbook value false");
    engine.send("setoption name Hash value " + hashMb);
    engine.send("isready");
    ASSERT_FALSE(engine.readUntil("readyok", 60000).empty());
    for (const char* position : {"position startpos moves e2e4", "position startpos moves d2d4 d7d5",
                                 "position startpos moves c2c4 e7e5 b1c3"}) {
        engine.send(position);
        engine.send("go movetime 100");
        ASSERT_FALSE(engine.readUntil("bestmove", 2000).empty()) << position;
    }
    engine.send("quit");
    EXPECT_EQ(engine.waitExit(20000), 0);
}

// Labelled large-memory, which the ThreadSanitizer build leaves out (its shadow of 4 GB would be
// several times that).
TEST(Control, ShortSearchesAtALargeHash) { shortSearchesAtHash("4096"); }

TEST(Control, ShortSearchesAtAHalfGigabyteHash) { shortSearchesAtHash("512"); }

// The address space the engine takes when idle, in kB, from /proc; 0 when it cannot be read.
long idleAddressSpace() {
    EngineProcess engine;
    engine.send("isready");
    if (engine.readUntil("readyok").empty()) return 0;
    std::ifstream status("/proc/" + std::to_string(engine.processId()) + "/status");
    long kb = 0;
    for (std::string key; status >> key;)
        if (key == "VmSize:") status >> kb;
    engine.send("quit");
    engine.waitExit();
    return kb;
}

// Under an address-space limit that leaves no room for the default table, the engine starts with
// the largest halving of it that the system gives, as "setoption name Hash" does, and plays; so
// does the bench. It used to die at once with the table's assertion report.
TEST(Control, AnAddressSpaceBelowTheDefaultTableStillStarts) {
    const long idle = idleAddressSpace();
    if (engineUnderEmulator() || idle <= 0 || idle > 4000000) GTEST_SKIP() << "no address-space limit to set";
    // The idle engine holds the default table of 62500 kB: take most of that away.
    const std::string limit = "ulimit -v " + std::to_string(idle - 40000);
    {
        EngineProcess engine("", "", limit);
        engine.send("uci");
        ASSERT_FALSE(engine.readUntil("uciok").empty()) << limit;
        engine.send("position fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R2QKB1R w KQ - 0 9");
        engine.send("go movetime 200");
        const std::vector<std::string> lines = engine.readUntil("bestmove", 10000);
        ASSERT_FALSE(lines.empty());
        EXPECT_GT(countStarting(lines, "info score"), 0);
        engine.send("quit");
        EXPECT_EQ(engine.waitExit(10000), 0);
    }
    EngineProcess bench("bench 3", "", limit);
    std::vector<std::string> lines = linesWithin(bench, 60000);
    EXPECT_EQ(bench.waitExit(10000), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(" nodes "), std::string::npos) << lines.back();
}

// With no room for a search thread the engine searches on its command thread, and still reads
// every command that comes meanwhile: analysis and pondering end when told.
TEST(Control, WithoutASearchThreadEveryCommandIsStillRead) {
    const long idle = idleAddressSpace();
    // The sanitizers reserve terabytes, an emulator more than a Linux process: no limit to set there.
    if (engineUnderEmulator() || idle <= 0 || idle > 4000000) GTEST_SKIP() << "no address-space limit to set";
    // Room for the engine, not for a thread's stack (at least 2 MB).
    const std::string limit = "ulimit -v " + std::to_string(idle + 1024);
    const std::string fen = "position fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R2QKB1R w KQ - 0 9";
    struct Case {
        std::vector<std::string> before;  // sent right after go
        const char* release;              // sent after a while, with the answer it brings
        const char* answer;
    } cases[] = {
        {{"go infinite"}, "stop", "bestmove"},
        {{"go ponder wtime 1000 btime 1000"}, "ponderhit", "bestmove"},
        {{"go infinite"}, "isready", "bestmove"},
        {{"go infinite", "uci"}, "quit", "bestmove"},
        // A mate found by itself: the answer still waits for stop.
        {{"position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "go infinite"}, "stop", "bestmove a1a8"},
    };
    for (const Case& c : cases) {
        EngineProcess engine("", "", limit);
        engine.send("uci");
        ASSERT_FALSE(engine.readUntil("uciok").empty());
        engine.send(fen);
        for (const std::string& line : c.before) engine.send(line);
        pause(300);
        engine.send(c.release);
        const std::vector<std::string> lines = engine.readUntil(c.answer, 10000);
        ASSERT_FALSE(lines.empty()) << c.release << ": no " << c.answer;
        if (std::string(c.release) != "quit") {
            engine.send("isready");
            EXPECT_FALSE(engine.readUntil("readyok", 10000).empty()) << c.release;
            engine.send("quit");
        }
        EXPECT_EQ(engine.waitExit(10000), 0) << c.release;
    }
}

// Where the engine has no room for a long line, the line is dropped with a message and the
// engine goes on, a running search (here on the command thread) to its bestmove.
TEST(Control, ALineTooLongForTheMemoryLeftIsDropped) {
    const long idle = idleAddressSpace();
    if (engineUnderEmulator() || idle <= 0 || idle > 4000000) GTEST_SKIP() << "no address-space limit to set";
    const std::string limit = "ulimit -v " + std::to_string(idle + 5000);
    const std::string longLine(2000000, 'x');
    for (bool searching : {false, true}) {
        EngineProcess engine("", "", limit);
        engine.send("position startpos moves e2e4");
        if (searching) engine.send("go infinite");
        engine.send(longLine);
        if (searching) {
            engine.send("stop");
            EXPECT_FALSE(engine.readUntil("bestmove", 10000).empty()) << "the search's answer";
        }
        engine.send("isready");
        const std::vector<std::string> lines = engine.readUntil("readyok", 10000);
        ASSERT_FALSE(lines.empty()) << "searching " << searching;
        EXPECT_EQ(countStarting(lines, "Line of 2000000 bytes dropped: too long for the memory left"), 1);
        engine.send("quit");
        EXPECT_EQ(engine.waitExit(10000), 0);
    }
}

}  // namespace
