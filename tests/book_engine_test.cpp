// The engine with book files in its working directory, over pipes: a book that names moves the
// position does not allow, and "make_book" failing, limited, killed, or run beside a reader.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "board/GenMoves.h"
#include "book/OpenBook.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> list;
    for (std::string word; in >> word;) list.push_back(word);
    return list;
}

bool isLegalAfter(const std::string& move, const std::string& moves) {
    GenMoves board;
    board.loadFen(std::string());
    playMoves(board, words(moves));
    for (const Move& m : legalMoves(board, board.sideToMove))
        if (moveText(m) == move) return true;
    return false;
}

// The Windows build runs under wine, where neither the file-size limit nor a named pipe reach it
// as they reach a Linux process.

// A started engine in UCI mode, its book read from the folder.
std::unique_ptr<EngineProcess> startEngine(const std::string& dir) {
    auto engine = std::make_unique<EngineProcess>("", dir);
    engine->send("uci");
    EXPECT_FALSE(engine->readUntil("uciok", 30000).empty()) << "no uciok";
    return engine;
}

// The lines of one "go", up to its bestmove (none when it never came).
std::vector<std::string> go(EngineProcess& engine, const std::string& moves) {
    engine.send("position startpos" + (moves.empty() ? std::string() : " moves " + moves));
    engine.send("go wtime 2000 btime 2000");
    return engine.readUntil("bestmove", 30000);
}

std::string bestMoveOf(const std::vector<std::string>& lines) {
    if (lines.empty()) return "<no bestmove>";
    const std::vector<std::string> last = words(lines.back());
    return last.size() >= 2 ? last[1] : "<" + lines.back() + ">";
}

// The outcome of "make_book": what follows "create book..." on its line.
std::string makeBook(EngineProcess& engine) {
    engine.send("make_book");
    const std::vector<std::string> lines = engine.readUntil("create book...", 120000);
    return lines.empty() ? "<no outcome>" : lines.back().substr(std::strlen("create book..."));
}

// A book with lines of its own, so that its moves show it is still the one played.
std::string oldBook() { return bookText({"b1a3 g7g6"}, {"g2g3 g7g6"}); }

// The engine plays the old book's move at once, without searching.
void expectOldBookPlays(EngineProcess& engine) {
    const std::vector<std::string> lines = go(engine, "");
    EXPECT_EQ(bestMoveOf(lines), "b1a3");
    EXPECT_TRUE(isBookAnswer(lines)) << "a book move comes without a search";
}

// The file holds exactly these bytes (a failure names the sizes, not the bytes).
testing::AssertionResult holds(const std::string& name, const std::string& bytes) {
    const std::string actual = readFile(name);
    if (actual == bytes) return testing::AssertionSuccess();
    return testing::AssertionFailure() << name << " holds other bytes: " << actual.size() << " instead of "
                                       << bytes.size();
}

std::vector<std::string> partialFilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("tarvelin_book.bin.", 0) == 0) names.push_back(name);
    }
    return names;
}

const char* const WHITE_INPUT = "1. e4 e5 2. Nf3 {1%}\n";
const char* const BLACK_INPUT = "1. d4 d5 {1%}\n";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Book moves are played only when legal. (The driver's check of the book move against the legal
// moves makes this pass.)

TEST(EngineBook, GoAnswersALegalMoveWhateverTheBookSays) {
    const std::string book = zero("WHITE") + zero(lineBytes("d2d4 d7d5 e2e5")) +
                             zero(lineBytes("e2e4 e7e5 e1e2 e8e7 e2e1 e7e8 g1f3 g8f6 f1e2 f8e7 e1g1")) +
                             zero(lineBytes("c2c4 c7c5") + "\xc8\x14") + zero("BLACK") + zero(lineBytes("e2e4 e6e5")) +
                             zero(lineBytes("d2d4 d7d5 c2c4").substr(0, 5));
    const struct {
        const char* moves;
        const char* bookSays;
    } cases[] = {
        {"d2d4 d7d5", "e2e5, three ranks for a pawn"},
        {"e2e4 e7e5 e1e2 e8e7 e2e1 e7e8 g1f3 g8f6 f1e2 f8e7", "e1g1, castling after the king moved"},
        {"e2e4", "e6e5, from an empty square"},
        {"c2c4 c7c5", "squares past h1 and a8"},
        {"d2d4", "half a move"},
    };
    TempDir dir;
    writeFile(dir.file("tarvelin_book.bin"), book);
    for (const auto& c : cases) {
        auto engine = startEngine(dir.path);
        const std::string move = bestMoveOf(go(*engine, c.moves));
        EXPECT_TRUE(isLegalAfter(move, c.moves))
            << "after " << c.moves << " the book says " << c.bookSays << "; the engine answered " << move;
        engine->send("isready");
        EXPECT_FALSE(engine->readUntil("readyok").empty()) << "the engine stopped after " << c.moves;
        engine->send("quit");
        EXPECT_EQ(engine->waitExit(), 0);
    }
}

TEST(EngineBook, EmptyLinesNeitherRefuseTheBookNorHideItsLines) {
    // Runs of zero bytes are empty lines: they count, so the book is valid, and hold no move, so
    // white's first move is searched while black's one line after 1.e4 is played.
    const std::string empties(100000, '\0');
    TempDir dir;
    writeFile(dir.file("tarvelin_book.bin"),
              zero("WHITE") + empties + zero("BLACK") + empties + zero(lineBytes("e2e4 c7c5")) + empties);
    EngineProcess engine("", dir.path);
    engine.send("uci");
    const std::vector<std::string> start = engine.readUntil("uciok", 30000);
    ASSERT_FALSE(start.empty()) << "no uciok";
    for (const std::string& line : start) EXPECT_EQ(line.find("open book"), std::string::npos) << line;
    const std::vector<std::string> first = go(engine, "");
    EXPECT_FALSE(isBookAnswer(first));
    EXPECT_TRUE(isLegalAfter(bestMoveOf(first), "")) << bestMoveOf(first);
    const std::vector<std::string> reply = go(engine, "e2e4");
    EXPECT_TRUE(isBookAnswer(reply));
    EXPECT_EQ(bestMoveOf(reply), "c7c5");
    engine.send("quit");
    EXPECT_EQ(engine.waitExit(), 0);
}

// ---------------------------------------------------------------------------------------------
// The book's choice is drawn anew in every game and every run.

namespace {

// 400 four-ply lines, one for each first move of white and reply of black, each line in both
// sections: a game the engine plays from the book on both sides follows one line, and all are
// alike likely.
std::string broadBook() {
    std::vector<std::string> lines;
    GenMoves board;
    auto firstLegal = [&](const std::string& moves) {
        board.loadFen(std::string());
        playMoves(board, words(moves));
        return moveText(legalMoves(board, board.sideToMove).front());
    };
    board.loadFen(std::string());
    for (const Move& white : legalMoves(board, WHITE)) {
        const std::string first = moveText(white);
        GenMoves reply;
        reply.loadFen(std::string());
        playMoves(reply, {first});
        for (const Move& black : legalMoves(reply, BLACK)) {
            std::string line = first + " " + moveText(black);
            for (int ply = 2; ply < 4; ++ply) {
                const std::string next = firstLegal(line);
                line += " ";
                line += next;
            }
            lines.push_back(line);
        }
    }
    return bookText(lines, lines);
}

// The book move of one "go" after the moves, or a note of what came instead.
std::string bookMoveAfter(EngineProcess& engine, const std::string& moves) {
    const std::vector<std::string> lines = go(engine, moves);
    return isBookAnswer(lines) ? bestMoveOf(lines) : "<searched: " + bestMoveOf(lines) + ">";
}

}  // namespace

TEST(EngineBook, GamesOfOneProcessOpenWithVariedMoves) {
    // 20 first moves alike likely: fewer than 3 of them in 20 games has a chance below 1e-17.
    TempDir dir;
    writeFile(dir.file("tarvelin_book.bin"), broadBook());
    auto engine = startEngine(dir.path);
    std::set<std::string> firsts;
    std::string played;
    for (int game = 0; game < 20; ++game) {
        engine->send("ucinewgame");
        const std::string move = bookMoveAfter(*engine, "");
        ASSERT_TRUE(isLegalAfter(move, "")) << "game " << game << ": " << move;
        firsts.insert(move);
        played += " " + move;
    }
    EXPECT_GE(firsts.size(), 3u) << "first moves:" << played;
    engine->send("quit");
    EXPECT_EQ(engine->waitExit(), 0);
}

TEST(EngineBook, QuickRestartsOpenWithVariedLines) {
    // 12 runs in quick succession each play four plies from the book, both sides: 400 lines alike
    // likely, so fewer than 5 different ones has a chance below 1e-14.
    TempDir dir;
    writeFile(dir.file("tarvelin_book.bin"), broadBook());
    std::set<std::string> openings;
    std::string played;
    for (int run = 0; run < 12; ++run) {
        auto engine = startEngine(dir.path);
        std::string moves;
        for (int ply = 0; ply < 4; ++ply) {
            const std::string move = bookMoveAfter(*engine, moves);
            ASSERT_TRUE(isLegalAfter(move, moves)) << "run " << run << " after \"" << moves << "\": " << move;
            if (ply > 0) moves += " ";
            moves += move;
        }
        openings.insert(moves);
        played += "\n  " + moves;
        engine->send("quit");
        EXPECT_EQ(engine->waitExit(), 0);
    }
    EXPECT_GE(openings.size(), 5u) << "openings:" << played;
}

// ---------------------------------------------------------------------------------------------
// The engine plays the book it loaded, whatever another program does to the file meanwhile.

TEST(EngineBook, ABookFileChangedInPlacePlaysOnFromTheLoadedBook) {
    // Some 20 KB of book, all of whose white lines open 1.Na3: every page of it is read by a probe
    // from the initial position. The changes are made in place, as ": >" and "cp" make them.
    const std::string loaded = bookText(std::vector<std::string>(3000, "b1a3 g7g6 g1f3"), {"b1a3 g7g6"});
    const struct {
        const char* change;
        std::string bytes;
    } cases[] = {
        {"truncated to nothing", ""},
        {"overwritten by a shorter book", bookText({"e2e4 e7e5"}, {"e2e4 e7e5"})},
        {"overwritten by another book of the same size",
         bookText(std::vector<std::string>(3000, "e2e4 g7g6 g1f3"), {"e2e4 g7g6"})},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir.file("tarvelin_book.bin"), loaded);
        auto engine = startEngine(dir.path);
        engine->send("isready");
        ASSERT_FALSE(engine->readUntil("readyok").empty()) << c.change;
        writeFile(dir.file("tarvelin_book.bin"), c.bytes);
        ASSERT_TRUE(holds(dir.file("tarvelin_book.bin"), c.bytes)) << c.change;

        for (int game = 0; game < 2; ++game) {
            // A new game does not read the file again either.
            if (game == 1) engine->send("ucinewgame");
            engine->send("position startpos");
            engine->send("go movetime 200");
            const std::vector<std::string> lines = engine->readUntil("bestmove");
            EXPECT_EQ(bestMoveOf(lines), "b1a3") << c.change << ", game " << game;
            EXPECT_TRUE(isBookAnswer(lines)) << c.change << ": a book move comes without a search";
        }
        engine->send("isready");
        EXPECT_FALSE(engine->readUntil("readyok").empty()) << c.change << ": the engine ended";
        engine->send("quit");
        EXPECT_EQ(engine->waitExit(), 0) << c.change;
    }
}

// ---------------------------------------------------------------------------------------------
// "make_book" keeps the old book unless the new one is whole.

TEST(EngineMakeBook, MissingOrEmptyInputKeepsTheOldBook) {
    const struct {
        const char* white;  // nullptr: no such file
        const char* black;
        const char* outcome;
    } cases[] = {
        {nullptr, BLACK_INPUT, "error file not found: white"},
        {WHITE_INPUT, nullptr, "error file not found: black"},
        {"", BLACK_INPUT, "error no book lines in file: white"},
        {WHITE_INPUT, "", "error no book lines in file: black"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir.file("tarvelin_book.bin"), oldBook());
        if (c.white) writeFile(dir.file("white"), c.white);
        if (c.black) writeFile(dir.file("black"), c.black);
        auto engine = startEngine(dir.path);
        EXPECT_EQ(makeBook(*engine), c.outcome);
        engine->send("isready");
        const std::vector<std::string> lines = engine->readUntil("readyok");
        EXPECT_EQ(lines, std::vector<std::string>{"readyok"}) << "nothing after the one error line, no ok";
        EXPECT_TRUE(holds(dir.file("tarvelin_book.bin"), oldBook())) << c.outcome;
        EXPECT_TRUE(partialFilesIn(dir.path).empty()) << c.outcome;
        expectOldBookPlays(*engine);
        engine->send("quit");
        EXPECT_EQ(engine->waitExit(), 0);
    }
}

TEST(EngineMakeBook, WholeBookIsOkAndPlayedAfterwards) {
    TempDir dir;
    writeFile(dir.file("tarvelin_book.bin"), oldBook());
    writeFile(dir.file("white"), WHITE_INPUT);
    writeFile(dir.file("black"), BLACK_INPUT);
    auto engine = startEngine(dir.path);
    EXPECT_EQ(makeBook(*engine), "ok");
    EXPECT_TRUE(holds(dir.file("tarvelin_book.bin"), bookText({"e2e4 e7e5 g1f3"}, {"d2d4 d7d5"})));
    EXPECT_TRUE(partialFilesIn(dir.path).empty());
    EXPECT_EQ(bestMoveOf(go(*engine, "")), "e2e4");
    engine->send("quit");
    EXPECT_EQ(engine->waitExit(), 0);
}

TEST(EngineMakeBook, FileSizeLimitFailsTheWriteNotTheEngine) {
    if (engineUnderWine()) GTEST_SKIP() << "the file-size limit of a Linux process";
    TempDir dir;
    writeFile(dir.file("tarvelin_book.bin"), oldBook());
    std::string white;
    for (int i = 0; i < 2000; ++i) white += "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 {1%}\n";  // some 26 KB of book
    writeFile(dir.file("white"), white);
    writeFile(dir.file("black"), BLACK_INPUT);
    // The engine inherits a limit of 8 KB per file, as under "ulimit -f 16".
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const rlimit limit{8192, before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    auto engine = std::make_unique<EngineProcess>("", dir.path);
    setrlimit(RLIMIT_FSIZE, &before);
    engine->send("uci");
    ASSERT_FALSE(engine->readUntil("uciok").empty());

    EXPECT_EQ(makeBook(*engine), "file error writing tarvelin_book.bin: " + std::string(std::strerror(EFBIG)));
    engine->send("isready");
    EXPECT_FALSE(engine->readUntil("readyok").empty()) << "the engine ended";
    EXPECT_TRUE(holds(dir.file("tarvelin_book.bin"), oldBook()));
    EXPECT_TRUE(partialFilesIn(dir.path).empty());
    expectOldBookPlays(*engine);
    engine->send("quit");
    EXPECT_EQ(engine->waitExit(), 0);
}

TEST(EngineMakeBook, KilledWhileWritingLeavesTheOldBook) {
    if (engineUnderWine()) GTEST_SKIP() << "a named pipe as the input of a Linux process";
    // The white input is a named pipe: the build reads what the test feeds it and waits for more,
    // so the kill comes while the new book is half written, every time.
    TempDir dir;
    writeFile(dir.file("tarvelin_book.bin"), oldBook());
    writeFile(dir.file("black"), BLACK_INPUT);
    ASSERT_EQ(mkfifo(dir.file("white").c_str(), 0600), 0) << std::strerror(errno);
    auto engine = startEngine(dir.path);
    engine->send("make_book");

    // The pipe opens once the build reads it.
    int feed = -1;
    for (int tries = 0; tries < 1000 && feed < 0; ++tries) {
        feed = open(dir.file("white").c_str(), O_WRONLY | O_NONBLOCK);
        if (feed < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(feed, 0) << "the build never opened its input";
    fcntl(feed, F_SETFL, fcntl(feed, F_GETFL) & ~O_NONBLOCK);
    // Lines until the partial book has bytes on the disk.
    const std::string lines = [] {
        std::string text;
        for (int i = 0; i < 100; ++i) text += "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 {1%}\n";
        return text;
    }();
    bool partialOnDisk = false, oldBookTouched = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!partialOnDisk && !oldBookTouched && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(write(feed, lines.data(), lines.size()), ssize_t(lines.size())) << "the build stopped reading";
        for (int wait = 0; wait < 20 && !partialOnDisk; ++wait) {
            for (const std::string& name : partialFilesIn(dir.path))
                partialOnDisk = partialOnDisk || fs::file_size(dir.file(name)) > 0;
            if (!partialOnDisk) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        oldBookTouched = !holds(dir.file("tarvelin_book.bin"), oldBook());
    }
    EXPECT_FALSE(oldBookTouched) << "the old book changed while the new one was built";
    ASSERT_TRUE(partialOnDisk || oldBookTouched) << "no partial book beside the old one";
    engine.reset();  // SIGKILL
    close(feed);

    EXPECT_TRUE(holds(dir.file("tarvelin_book.bin"), oldBook()));
    auto next = startEngine(dir.path);
    expectOldBookPlays(*next);
    next->send("quit");
    EXPECT_EQ(next->waitExit(), 0);
}

TEST(EngineMakeBook, AnEngineReadingTheBookPlaysOnWhileAnotherReplacesIt) {
    // The reader's book spans many pages and its one line for 1.g3 lies at the end, far past the
    // end of the new book.
    TempDir dir;
    std::vector<std::string> black(3000, "d2d4 d7d5 c2c4 e7e6 b1c3 g8f6");
    black.push_back("g2g3 g7g6");
    const std::string big = bookText({"b1a3"}, black);
    writeFile(dir.file("tarvelin_book.bin"), big);
    writeFile(dir.file("white"), WHITE_INPUT);
    writeFile(dir.file("black"), BLACK_INPUT);
    auto reader = startEngine(dir.path);
    reader->send("isready");
    ASSERT_FALSE(reader->readUntil("readyok").empty());

    auto writer = startEngine(dir.path);
    const std::string outcome = makeBook(*writer);
    const std::string newBook = bookText({"e2e4 e7e5 g1f3"}, {"d2d4 d7d5"});
    if (engineUnderWine() && outcome.rfind("file error replacing tarvelin_book.bin", 0) == 0) {
        // Windows refuses to replace a file that another process has open: the build fails
        // cleanly and the old book stays.
        EXPECT_TRUE(holds(dir.file("tarvelin_book.bin"), big));
    } else {
        EXPECT_EQ(outcome, "ok");
        EXPECT_TRUE(holds(dir.file("tarvelin_book.bin"), newBook));
    }

    const std::vector<std::string> lines = go(*reader, "g2g3");
    EXPECT_EQ(bestMoveOf(lines), "g7g6") << "the reader plays from the book it loaded";
    EXPECT_TRUE(isBookAnswer(lines));
    EXPECT_EQ(bestMoveOf(go(*reader, "")), "b1a3");
    // The writer loads its book again after the build.
    EXPECT_EQ(bestMoveOf(go(*writer, "")), readFile(dir.file("tarvelin_book.bin")) == newBook ? "e2e4" : "b1a3");
    for (auto* engine : {reader.get(), writer.get()}) {
        engine->send("quit");
        EXPECT_EQ(engine->waitExit(), 0);
    }
}
