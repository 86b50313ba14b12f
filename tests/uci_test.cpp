// The engine over pipes, as a GUI or a terminal user drives it: start-up, the loop and perft.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char* KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";

TEST(StartUp, BannerThenUciModeUntilQuit) {
    RunResult r = runEngine("", "quit\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.rfind("Tarvelin 1.0 JA UCI (ex Moravelle) by Havrinel Drossmit\n", 0), 0u) << r.output;
    EXPECT_TRUE(contains(r.output, " version compiled ")) << r.output;
    EXPECT_TRUE(contains(r.output, "-bit version compiled ")) << r.output;
}

TEST(StartUp, EndOfInputEndsTheLoop) {
    RunResult r = runEngine("", "isready\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.output, "readyok\n"));
}

// The engine's own input buffer: a line far longer than one read, a CR LF end, and a last line
// without its end of line.
TEST(StartUp, LongLinesAndALastLineWithoutItsEnd) {
    std::string longLine(3 * 1024 * 1024 + 17, 'x');
    RunResult r = runEngine("", longLine + "\r\nisready\nisready");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.output, "Unknown command: " + longLine + "\nreadyok\nreadyok\n"));
}

TEST(StartUp, UsageLinesAndExitStatuses) {
    const std::string usage = "use: -perft [-d depth] [-c nCpu] [-h hash size (Mb)] [-f \"fen position\"]\n";
    for (const char* args :
         {"-perft -d 0", "-perft -d 65", "-perft -c 0", "-perft -c 33", "-perft -h 32769", "-perft -h -1",
          "-perft -d abc", "-pfoo", "-perft -d 4294967298", "-perft -c 4294967300", "-perft -h 4294967297",
          "-perft -d 3x", "-perft -d ''", "-perft -c 2.5", "-perft -h 99999999999999999999999",
          // An option without its value: getopt's word on standard error, then the usage line.
          "-perft -d 2>/dev/null", "-perft -d 2 -d 2>/dev/null", "-perft -c 2>/dev/null", "-perft -f 2>/dev/null"}) {
        RunResult r = runEngine(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_TRUE(r.output.size() >= usage.size() &&
                    r.output.compare(r.output.size() - usage.size(), usage.size(), usage) == 0)
            << args << "\n"
            << r.output;
    }
    // An option given twice keeps its last value, and only that one is checked.
    for (const char* args : {"-perft -d 99 -d 2", "-perft -d 2 -c 0 -c 2", "-perft -h -1 -h 1 -d 2", "-perft -d x -d 2",
                             "-perft -c y -c 1 -d 2"}) {
        RunResult r = runEngine(args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.output;
        EXPECT_TRUE(contains(r.output, "Perft moves: 400 in ")) << args << "\n" << r.output;
    }
    for (const char* args : {"-perft -d 2 -d 99", "-perft -d 2 -d x"}) {
        RunResult r = runEngine(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_TRUE(contains(r.output, usage)) << args << "\n" << r.output;
    }
    // No option argument: getopt complains on standard error and UCI mode follows.
    RunResult bare = runEngine("-p 2>/dev/null", "uci\nquit\n");
    EXPECT_EQ(bare.status, 0);
    EXPECT_TRUE(contains(bare.output, "uciok"));
}

// What packaging scripts and help2man ask: one answer, status 0, no banner and no UCI mode after it
// (the input is left open, so an engine that waited for commands would not end).
TEST(StartUp, HelpAndVersion) {
    for (const char* option : {"--help", "--version"}) {
        EngineProcess engine(option);
        std::vector<std::string> lines;
        while (auto line = engine.readLine(5000)) lines.push_back(*line);
        EXPECT_EQ(engine.waitExit(5000), 0) << option;
        ASSERT_FALSE(lines.empty()) << option;
        if (std::string(option) == "--version") {
            EXPECT_EQ(lines, std::vector<std::string>{"Tarvelin " TARVELIN_VERSION}) << option;
        } else {
            EXPECT_EQ(lines.size(), 5u);
            for (const std::string& line : lines) EXPECT_EQ(line.rfind("use: ", 0), 0u) << line;
            EXPECT_NE(std::find(lines.begin(), lines.end(),
                                "use: -perft [-d depth] [-c nCpu] [-h hash size (Mb)] [-f \"fen position\"]"),
                      lines.end());
            EXPECT_NE(std::find(lines.begin(), lines.end(), "use: bench [depth 1 to 61]"), lines.end());
        }
    }
    // The engine's name carries the same version.
    RunResult r = runEngine("", "uci\nquit\n");
    EXPECT_TRUE(contains(r.output, "\nid name Tarvelin " TARVELIN_VERSION " JA\n")) << r.output;
}

TEST(StartUp, PerftFromTheCommandLine) {
    RunResult r = runEngine("-perft");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(
        contains(r.output, " -perft -d 1 -c 1 -h 0 -f \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\"\n"))
        << r.output;
    EXPECT_TRUE(contains(r.output, "\n\nPerft moves: 20 in 0 seconds\n")) << r.output;

    RunResult kiwipete = runEngine(std::string("-perft -d 4 -c 4 -h 16 -f \"") + KIWIPETE + "\"");
    EXPECT_EQ(kiwipete.status, 0);
    EXPECT_TRUE(contains(kiwipete.output, "Perft moves: 4085603 in ")) << kiwipete.output;
    // The -perft -b order runs perft: b is unknown to the perft options.
    RunResult order = runEngine("-perft -b -d 2 2>/dev/null");
    EXPECT_TRUE(contains(order.output, "Perft moves: 400 in ")) << order.output;
}

TEST(StartUp, UnallocatableTableCountsWithoutIt) {
    RunResult r = runEngine("-perft -d 3 -h 32768");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.output, "Perft moves: 8902 in ")) << r.output;
}

struct MeasuredRun {
    std::string output;
    int status = -1;
    long peakResidentKb = -1;
};

// Runs the engine with the arguments to its end, with the peak of its resident memory.
MeasuredRun runMeasured(const std::string& args) {
    MeasuredRun run;
    int fromChild[2];
    if (pipe(fromChild) != 0) return run;
    const std::string command = "exec " + engineCommand() + " " + args + " </dev/null";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fromChild[1], 1);
        close(fromChild[0]);
        close(fromChild[1]);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fromChild[1]);
    char chunk[4096];
    for (ssize_t n; (n = read(fromChild[0], chunk, sizeof chunk)) > 0;) run.output.append(chunk, size_t(n));
    close(fromChild[0]);
    int status = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.peakResidentKb = usage.ru_maxrss;  // kilobytes on Linux
    }
    return run;
}

// The perft table takes memory as its entries are written, not a page of the system's for each
// entry: a large table that the tree fills little costs little more than none.
struct TableMemoryCase {
    std::string args;
    const char* hashMb;
    const char* leaves;
};

void checkPerftTableMemory(const std::vector<TableMemoryCase>& cases) {
    for (const TableMemoryCase& c : cases) {
        const std::string withTable = c.args + " -h " + c.hashMb;
        const MeasuredRun without = runMeasured(c.args + " -h 0");
        const MeasuredRun with = runMeasured(withTable);
        for (const MeasuredRun* run : {&without, &with}) {
            EXPECT_EQ(run->status, 0) << c.args;
            EXPECT_TRUE(contains(run->output, std::string("Perft moves: ") + c.leaves + " in ")) << c.args << "\n"
                                                                                                 << run->output;
        }
        ASSERT_GT(without.peakResidentKb, 0) << c.args;
        // Each entry is at most 56 bytes; a few MB of entries, in a table some times larger.
        EXPECT_LT(with.peakResidentKb - without.peakResidentKb, 64 * 1024)
            << withTable << ": " << with.peakResidentKb << " KB against " << without.peakResidentKb
            << " KB without a table";
    }
}

TEST(StartUp, PerftTableMemoryFollowsTheEntriesWritten) {
    checkPerftTableMemory({
        // A few hundred entries in a table of 32 GB (or none, where it cannot be had).
        {"-perft -d 4 -c 1", "32768", "197281"},
        // Counts of a few million leaves in tables of 4 GB.
        {"-perft -d 5 -c 1", "4096", "4865609"},
        {std::string("-perft -d 4 -c 4 -f \"") + KIWIPETE + "\"", "4096", "4085603"},
    });
}

// Tens of thousands of entries in tables of 4 GB, from counts of a hundred million leaves and more;
// labelled heavy, left out of the sanitizer builds.
TEST(StartUp, PerftTableMemoryFollowsTheEntriesOfDeepCounts) {
    checkPerftTableMemory({
        {"-perft -d 6 -c 1", "4096", "119060324"},
        {std::string("-perft -d 5 -c 4 -f \"") + KIWIPETE + "\"", "4096", "193690690"},
    });
}

TEST(Loop, UciReplyAndCaseOfCommands) {
    RunResult r = runEngine("", "UCI\nsetoption name Ponder value false\nUci\nquit\n");
    const std::string reply =
        "id name Tarvelin 1.0 JA\nid author Havrinel Drossmit\n"
        "option name Hash type spin default 64 min 1 max 16384\n"
        "option name Nullmove type check default true\noption name Clear Hash type button\n";
    EXPECT_TRUE(contains(r.output, reply + "option name Ponder type check default true\nuciok\n")) << r.output;
    EXPECT_TRUE(contains(r.output, reply + "option name Ponder type check default false\nuciok\n")) << r.output;
}

TEST(Loop, UnknownCommandsAndEmptyLines) {
    RunResult r = runEngine("", "foo bar\n\nisready now\nmake_book_x\nquit\n");
    EXPECT_TRUE(contains(r.output, "Unknown command: foo bar\n"));
    EXPECT_TRUE(contains(r.output, "Unknown command: \n"));
    EXPECT_TRUE(contains(r.output, "readyok\n"));
    EXPECT_TRUE(contains(r.output, "Unknown command: make_book_x\n"));
}

TEST(Loop, PositionAndDisplay) {
    struct Case {
        const char* command;
        const char* fen;
    } cases[] = {
        {"position startpos", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"},
        {"position STARTPOS moves e2e4 e7e5 g1f3 ", "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq -"},
        {"position fen 4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1 moves e1g1", "4k3/8/8/8/8/8/8/R4RK1 b - -"},
        {"position fen rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 moves d4e3",
         "rnbqkbnr/ppp1pppp/8/8/8/4p3/PPPP1PPP/RNBQKBNR w KQkq -"},
        {"position fen 8/P7/8/8/8/8/8/k6K w - - moves a7a8n", "N7/8/8/8/8/8/8/k6K b - -"},
        {"position fen 8/8/8/8/8/8/8/8 w - -", "8/8/8/8/8/8/8/8 w - -"},
    };
    for (const Case& c : cases) {
        RunResult r = runEngine("", std::string(c.command) + "\ndisplay\nquit\n");
        EXPECT_EQ(r.status, 0) << c.command;
        EXPECT_TRUE(contains(r.output, std::string("\n") + c.fen + "\n\n")) << c.command << "\n" << r.output;
    }
    // In UCI mode "display" prints nothing.
    RunResult quiet = runEngine("", "uci\nposition startpos\ndisplay\nquit\n");
    EXPECT_FALSE(contains(quiet.output, "---------")) << quiet.output;
}

TEST(Loop, LongGamesAreAccepted) {
    std::string moves;
    const char* cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (int ply = 0; ply < 1000; ++ply) moves += std::string(" ") + cycle[ply % 4];
    RunResult r = runEngine("", "position startpos moves" + moves + "\ndisplay\nquit\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.output, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n")) << r.output;
}

TEST(Loop, BadFenAndBadMovesStopWithStatusOne) {
    struct Case {
        const char* input;
        const char* message;
    } cases[] = {
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq -",
         "Bad FEN position format rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - \n"},
        {"position fen rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
         "Bad FEN position format (x) rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - \n"},
        {"position fen 4k3/8/8/8/8/8/8/4K3 x - -", "Bad FEN position format 4k3/8/8/8/8/8/8/4K3 x - - \n"},
        {"position startpos moves z9e4", "z9e4\n"},
        {"position startpos moves e2z4", "e2z4\n"},
        {"position startpos moves e3e4", "fenStr: e3e4 from: 19\n"},
        {"position fen 8/P7/8/8/8/8/8/k6K w - - moves a7a8x", "Bad promotion in move a7a8x\n"},
        {"position startpos moves e2e4 0000", "0000\n"},
        {"position startpos moves O-O", "O-O\n"},
        // Well-formed words that are no legal move of their position.
        {"position startpos moves e2e5",
         "Illegal move e2e5 in position rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"},
        {"position startpos moves f1a6",
         "Illegal move f1a6 in position rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"},
        {"position startpos moves a1a2",
         "Illegal move a1a2 in position rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"},
        {"position startpos moves e7e5",
         "Illegal move e7e5 in position rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"},
        {"position startpos moves e2e4 e7e5 e1g1",
         "Illegal move e1g1 in position rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6\n"},
        {"position fen r3k2r/8/8/8/8/8/8/R3K2R w kq - moves e1g1",
         "Illegal move e1g1 in position r3k2r/8/8/8/8/8/8/R3K2R w kq -\n"},
        {"position fen 4k3/8/8/8/8/8/5r2/4K2R w K - moves e1g1",
         "Illegal move e1g1 in position 4k3/8/8/8/8/8/5r2/4K2R w K -\n"},
        {"position startpos moves g1f3q",
         "Illegal move g1f3q in position rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"},
        {"position fen 4k3/P7/8/8/8/8/8/4K3 w - - moves a7a8",
         "Illegal move a7a8 in position 4k3/P7/8/8/8/8/8/4K3 w - -\n"},
        {"position fen 4r1k1/8/8/3P4/8/8/8/4K3 w - e6 0 1 moves d5e6",
         "Illegal move d5e6 in position 4r1k1/8/8/3P4/8/8/8/4K3 w - -\n"},
        {"position startpos moves 1", "1\n"},
    };
    for (const Case& c : cases) {
        RunResult r = runEngine("", std::string(c.input) + "\nquit\n");
        EXPECT_EQ(r.status, 1) << c.input;
        EXPECT_TRUE(contains(r.output, c.message)) << c.input << "\n" << r.output;
        // Bad input is no internal fault: no assertion report.
        EXPECT_FALSE(contains(r.output, "assert error")) << c.input << "\n" << r.output;
    }
    // Every kind of legal move still plays, and the board shows it.
    RunResult legal = runEngine("",
                                "position fen r3k2r/1P6/8/3pP3/8/8/8/R3K2R w KQkq d6 0 1 moves e5d6 e8g8 e1c1 "
                                "f8f1 d1f1 a8a2 b7b8n\ndisplay\nquit\n");
    EXPECT_EQ(legal.status, 0) << legal.output;
    EXPECT_TRUE(contains(legal.output, "1N4k1/8/3P4/8/8/8/r7/2K2R1R b - -")) << legal.output;
}

TEST(Loop, PerftCommand) {
    RunResult usage = runEngine("", "perft\nperft fen 8/8/8/8/8/8/8/8 w - - depth\nquit\n");
    const std::string line = "use: perft depth d [nCpu n] [hash_size mb] [fen fen_string]\n";
    EXPECT_TRUE(contains(usage.output, line + line)) << usage.output;
    EXPECT_FALSE(contains(usage.output, "Perft moves")) << usage.output;

    RunResult r = runEngine("", std::string("perft depth 3 ncpu 2 hash_size 4 fen ") + KIWIPETE + "\nquit\n");
    EXPECT_TRUE(contains(r.output, std::string("perft depth 3 nCpu 2 hash_size 4 fen ") + KIWIPETE + " \n"))
        << r.output;
    EXPECT_TRUE(contains(r.output, "Perft moves: 97862 in ")) << r.output;

    // A bare keyword reads an empty value: depth 2 of the start position, not the position set up.
    RunResult defaults = runEngine("", "position fen 4k3/8/8/8/8/8/8/4K3 w - -\nperft depth\nquit\n");
    EXPECT_TRUE(contains(defaults.output, "Perft moves: 400 in ")) << defaults.output;
}

TEST(Loop, BoardsWithoutKingsNeverCrash) {
    RunResult r = runEngine("",
                            "position fen 8/8/8/8/8/8/8/8 w - -\ndisplay\nperft depth 3 fen 8/8/8/3q4/8/8/8/8 b - -\n"
                            "position fen 8/8/8/3Q4/8/8/8/8 w - -\nscore\ngo movetime 100\nquit\n");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "Perft moves: 0 in ")) << r.output;
}

}  // namespace
