// The real pipeline: Debian's polyglot dumps the gnuchess opening book for both
// colours with the commands "make_book" prints, the engine builds "tarvelin_book.bin" from the
// dumps, and the built book plays legal book moves.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "board/GenMoves.h"
#include "book/OpenBook.h"

namespace fs = std::filesystem;

namespace {

std::string findPolyglot() {
    if (const char* path = std::getenv("PATH")) {
        std::istringstream dirs(path);
        std::string dir;
        while (std::getline(dirs, dir, ':'))
            if (!dir.empty() && access((dir + "/polyglot").c_str(), X_OK) == 0) return dir + "/polyglot";
    }
    // Debian installs it among the games, which are not always on the path.
    for (const char* candidate : {"/usr/games/polyglot", "/usr/local/games/polyglot"})
        if (access(candidate, X_OK) == 0) return candidate;
    return std::string();
}

std::string findGnuchessBook() {
    for (const char* candidate : {"/usr/share/games/gnuchess/book.bin", "/usr/share/gnuchess/book.bin"})
        if (fs::exists(candidate)) return candidate;
    return std::string();
}

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The lines of one colour of a loaded book, as moveHistory bytes (square numbers).
std::vector<std::string> linesOf(const OpenBook& book, int colour) {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < book.moveLines[colour]; ++i) {
        std::string line;
        for (int32_t at = book.lineStart[colour][i]; at < book.size && book.data[at] != 0; ++at)
            line.push_back(char(book.data[at] - BOOK_CHAR_OFFSET));
        lines.push_back(line);
    }
    return lines;
}

int countBraceLines(const std::string& name) {
    std::ifstream in(name);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) count += line.find('{') != std::string::npos;
    return count;
}

std::string moveName(const std::string& history, size_t ply) {
    return std::string(SQUARE_NAME[int(history[2 * ply])].text) + SQUARE_NAME[int(history[2 * ply + 1])].text;
}

// The pipeline runs once: for the whole test program, or, under ctest, in the fixture's setup (the
// first test, with TARVELIN_PIPELINE_SETUP set), which leaves its files in TARVELIN_PIPELINE_DIR
// for the other tests' processes.
class BookPipeline : public testing::Test {
protected:
    static inline std::string skipReason;
    static inline std::string workDir;
    static inline bool ownDir = false;  // made here, removed at the end
    static inline std::string buildOutput;
    static inline double buildSeconds = 0;
    static inline int dumpedLines[2] = {0, 0};

    static std::string skipFile() { return workDir + "/skipped"; }

    static void SetUpTestSuite() {
        const char* sharedDir = std::getenv("TARVELIN_PIPELINE_DIR");
        if (sharedDir && *sharedDir) {
            workDir = sharedDir;
            if (!std::getenv("TARVELIN_PIPELINE_SETUP")) return useSetup();
            std::error_code ignored;
            fs::remove_all(workDir, ignored);
            if (!fs::create_directories(workDir, ignored)) {
                skipReason = "cannot make " + workDir;
                return;
            }
        } else {
            std::string pattern = (fs::temp_directory_path() / "tarvelin_pipeline_XXXXXX").string();
            if (!mkdtemp(pattern.data())) {
                skipReason = "no temporary directory";
                return;
            }
            workDir = pattern;
            ownDir = true;
        }
        runPipeline();
        if (!skipReason.empty()) writeFile(skipFile(), skipReason);
    }

    // What the fixture's setup left: the dumps and the book, or why it skipped.
    static void useSetup() {
        if (fs::exists(skipFile())) {
            skipReason = readFile(skipFile());
        } else if (!fs::exists(workDir + "/tarvelin_book.bin")) {
            skipReason = "the pipeline's setup left no book in " + workDir;
        } else {
            dumpedLines[WHITE] = countBraceLines(workDir + "/white");
            dumpedLines[BLACK] = countBraceLines(workDir + "/black");
        }
    }

    static void runPipeline() {
        const std::string polyglot = findPolyglot();
        const std::string gnuchessBook = findGnuchessBook();
        if (polyglot.empty()) {
            skipReason = "polyglot is not installed (Debian package polyglot)";
            return;
        }
        if (gnuchessBook.empty()) {
            skipReason = "the gnuchess opening book is not installed (Debian package gnuchess-book)";
            return;
        }
        // The dump commands exactly as "make_book" prints them, with the book's path.
        for (const char* colour : {"white", "black"}) {
            const std::string command = "cd " + shellQuote(workDir) + " && " + shellQuote(polyglot) +
                                        " dump-book -bin " + shellQuote(gnuchessBook) + " -color " + colour + " -out " +
                                        colour + " > /dev/null 2>&1";
            const int status = std::system(command.c_str());
            if (status != 0 || !fs::exists(workDir + "/" + colour)) {
                skipReason = "polyglot dump-book failed for " + std::string(colour);
                return;
            }
        }
        dumpedLines[WHITE] = countBraceLines(workDir + "/white");
        dumpedLines[BLACK] = countBraceLines(workDir + "/black");
        const auto start = std::chrono::steady_clock::now();
        const RunResult result = runEngine("", "make_book\nquit\n", 600000, workDir);
        buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        buildOutput = result.output;
    }

    static void TearDownTestSuite() {
        std::error_code ignored;
        if (ownDir) fs::remove_all(workDir, ignored);
    }

    void SetUp() override {
        if (skipReason.empty()) return;
        // CI must prove the pipeline; a machine without the tools may skip it.
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << "the book pipeline cannot run under CI: " << skipReason;
        GTEST_SKIP() << skipReason;
    }

    std::string bookFile() const { return workDir + "/tarvelin_book.bin"; }
};

TEST_F(BookPipeline, MakeBookBuildsTheFileFromTheDumps) {
    EXPECT_NE(buildOutput.find("create open book:\n"), std::string::npos) << buildOutput;
    EXPECT_NE(buildOutput.find("\tpolyglot dump-book -bin book.bin -color white -out white\n"), std::string::npos);
    EXPECT_NE(buildOutput.find("create book...ok\n"), std::string::npos) << buildOutput;
    EXPECT_EQ(buildOutput.find("error"), std::string::npos) << buildOutput;
    ASSERT_TRUE(fs::exists(bookFile()));
    std::printf("dumped lines: %d white, %d black; make_book took %.2f s\n", dumpedLines[WHITE], dumpedLines[BLACK],
                buildSeconds);

    OpenBook book;
    book.fileName = bookFile();
    ASSERT_TRUE(book.load());
    EXPECT_TRUE(book.fromFile);
    std::printf("book lines: %d white, %d black, %d bytes\n", book.lineCount[WHITE], book.lineCount[BLACK], book.size);
    // Nearly every dumped line makes it: only lines with promotions or mates and the lines whose
    // moves the builder cannot resolve are left out.
    EXPECT_GT(book.lineCount[WHITE], dumpedLines[WHITE] * 9 / 10);
    EXPECT_GT(book.lineCount[BLACK], dumpedLines[BLACK] * 9 / 10);
    EXPECT_LE(book.lineCount[WHITE], dumpedLines[WHITE]);
    EXPECT_LE(book.lineCount[BLACK], dumpedLines[BLACK]);
    // The text starts with the white marker and is made of square bytes, zero bytes and markers.
    ASSERT_GE(book.size, 12);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(book.data), 6), std::string("WHITE\0", 6));
}

TEST_F(BookPipeline, EveryBookLineReplaysAsLegalMoves) {
    OpenBook book;
    book.fileName = bookFile();
    ASSERT_TRUE(book.load());
    GenMoves board;
    board.legalOnly = true;
    for (int colour : {WHITE, BLACK}) {
        int checked = 0;
        for (const std::string& line : linesOf(book, colour)) {
            ASSERT_EQ(line.size() % 2, 0u);
            board.loadFen(std::string());
            for (size_t ply = 0; 2 * ply < line.size(); ++ply) {
                ASSERT_TRUE(playLegal(board, ply % 2 == 0 ? WHITE : BLACK, line[2 * ply], line[2 * ply + 1]))
                    << (colour == WHITE ? "white" : "black") << " line, ply " << ply << " " << moveName(line, ply);
            }
            ++checked;
        }
        // The builder writes no line without a move from these dumps: every line is kept.
        EXPECT_EQ(checked, book.lineCount[colour]);
    }
}

TEST_F(BookPipeline, ProbeFollowsItsLinesWithLegalMoves) {
    OpenBook book;
    book.fileName = bookFile();
    ASSERT_TRUE(book.load());
    GenMoves board;
    board.legalOnly = true;
    for (int side : {WHITE, BLACK}) {
        const std::vector<std::string> lines = linesOf(book, side);
        std::set<std::string> all(lines.begin(), lines.end());
        // From each of a sample of lines' openings, follow probe's answers to the end of a line.
        for (int walk = 0; walk < 200; ++walk) {
            std::string history;
            if (side == BLACK) {
                // White's first move from a book line, then black's book answers.
                const std::string& line = lines[size_t(walk) * lines.size() / 200];
                history = line.substr(0, 2);
            }
            board.loadFen(std::string());
            if (side == BLACK) {
                ASSERT_TRUE(playLegal(board, WHITE, history[0], history[1]));
            }
            for (int ply = int(history.size() / 2); ply < 200; ++ply) {
                const std::string move = book.probe(side, history);
                if (move.empty()) break;
                ASSERT_EQ(move.size(), 4u);
                const int from = squareNamed(move.substr(0, 2)), to = squareNamed(move.substr(2, 2));
                ASSERT_TRUE(playLegal(board, ply % 2 == 0 ? WHITE : BLACK, from, to)) << "ply " << ply << " " << move;
                history.push_back(char(from));
                history.push_back(char(to));
            }
            // The walk ended on a whole book line (or at a line's prefix that ends a line).
            bool prefixOfSome = false;
            for (auto it = all.lower_bound(history); it != all.end() && it->compare(0, history.size(), history) == 0;
                 ++it)
                prefixOfSome = true;
            EXPECT_TRUE(prefixOfSome);
        }
    }
}

// The engine's "go" from the book: run with the built file in the working directory.
TEST_F(BookPipeline, GoAnswersAtOnceWithBookMoves) {
    OpenBook book;
    book.fileName = bookFile();
    ASSERT_TRUE(book.load());
    const std::vector<std::string> lines[2] = {linesOf(book, BLACK), linesOf(book, WHITE)};

    // Next moves of the lines of a colour that continue a history; ended: some such line ends there.
    auto continuations = [&](int colour, const std::string& history, bool& ended) {
        std::set<std::string> next;
        ended = false;
        for (const std::string& line : lines[colour]) {
            if (line.size() < history.size() || line.compare(0, history.size(), history) != 0) continue;
            if (line.size() < history.size() + 2)
                ended = true;
            else
                next.insert(line.substr(history.size(), 2));
        }
        return next;
    };

    EngineProcess engine("", workDir);
    engine.send("uci");
    ASSERT_FALSE(engine.readUntil("uciok").empty());
    std::mt19937 random(12345);
    int bookAnswers = 0;
    for (int engineSide : {WHITE, BLACK}) {
        for (int game = 0; game < 4; ++game) {
            std::string history, movesText;
            GenMoves board;
            board.legalOnly = true;
            board.loadFen(std::string());
            for (int ply = 0; ply < 40; ++ply) {
                const int toMove = ply % 2 == 0 ? WHITE : BLACK;
                bool ended = false;
                const std::set<std::string> next = continuations(engineSide, history, ended);
                if (next.empty()) break;
                std::string move;
                if (toMove == engineSide) {
                    if (ended) break;  // the first matching line may end here: the engine may leave the book
                    engine.send("position startpos" + (movesText.empty() ? std::string() : " moves" + movesText));
                    engine.send("go wtime 300000 btime 300000");
                    const auto output = engine.readUntil("bestmove", 30000);
                    ASSERT_FALSE(output.empty()) << "no bestmove";
                    std::istringstream words(output.back());
                    std::string word;
                    words >> word >> move;
                    ASSERT_EQ(move.size(), 4u) << output.back();
                    const std::string squares{char(squareNamed(move.substr(0, 2))),
                                              char(squareNamed(move.substr(2, 2)))};
                    EXPECT_TRUE(next.count(squares)) << "ply " << ply << ": " << move << " is no book move here";
                    EXPECT_TRUE(isBookAnswer(output)) << "a book move is answered at once, without a search";
                    ++bookAnswers;
                } else {
                    auto it = next.begin();
                    std::advance(it, long(random() % next.size()));
                    move = std::string(SQUARE_NAME[int((*it)[0])].text) + SQUARE_NAME[int((*it)[1])].text;
                }
                const int from = squareNamed(move.substr(0, 2)), to = squareNamed(move.substr(2, 2));
                ASSERT_TRUE(playLegal(board, toMove, from, to)) << "ply " << ply << " " << move;
                history.push_back(char(from));
                history.push_back(char(to));
                movesText += " " + move;
            }
            EXPECT_GE(history.size(), 2u);
        }
    }
    // Every game gives the engine at least its first book move; most give several.
    EXPECT_GE(bookAnswers, 8);
    std::printf("book moves answered by \"go\": %d\n", bookAnswers);
    engine.send("quit");
    EXPECT_EQ(engine.waitExit(), 0);
}

}  // namespace
