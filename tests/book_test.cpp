// The opening book reader and the book builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"
#include "board/GenMoves.h"
#include "book/BuiltInBook.h"
#include "book/OpenBook.h"

namespace fs = std::filesystem;

namespace {

// moveHistory form: the from and to square numbers of each move.
std::string history(const std::string& moves) {
    std::string h = lineBytes(moves);
    for (char& c : h) c = char(c - BOOK_CHAR_OFFSET);
    return h;
}

// Loads a book from a file with the given bytes; the printed output is returned in printed.
bool loadBytes(OpenBook& book, const TempDir& dir, const std::string& bytes, std::string& printed) {
    book.fileName = dir.file("tarvelin_book.bin");
    writeFile(book.fileName, bytes);
    testing::internal::CaptureStdout();
    const bool loaded = book.load();
    std::fflush(stdout);
    printed = testing::internal::GetCapturedStdout();
    return loaded;
}

// Builds a book from the two input texts (an absent text: the file is not written).
struct Built {
    bool made = false;
    std::string bytes;
    std::string printed;
};
Built build(const TempDir& dir, const std::string* white, const std::string* black) {
    if (white) writeFile(dir.file("white"), *white);
    if (black) writeFile(dir.file("black"), *black);
    OpenBook book;
    book.fileName = dir.file("tarvelin_book.bin");
    testing::internal::CaptureStdout();
    Built result;
    result.made = book.makeBook(dir.file("white"), dir.file("black"));
    std::fflush(stdout);
    result.printed = testing::internal::GetCapturedStdout();
    result.bytes = readFile(book.fileName);
    return result;
}
Built build(const TempDir& dir, const std::string& white, const std::string& black) {
    return build(dir, &white, &black);
}

// The lines of the built-in text, split at its byte-1 ends, with the marker as colour switch.
struct BuiltInLine {
    int colour;
    std::string bytes;
};
std::vector<BuiltInLine> builtInLines() {
    std::vector<BuiltInLine> lines;
    const std::string text(book::BUILT_IN_BOOK.data(), book::BUILT_IN_BOOK.size());
    int colour = -1;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\1', at);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(at, end - at);
        if (part == "WHITE")
            colour = WHITE;
        else if (part == "BLACK")
            colour = BLACK;
        else
            lines.push_back({colour, part});
        at = end + 1;
    }
    return lines;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The built-in text.

TEST(BuiltInBook, LayoutIs314BytesWithFiveWhiteAndNineBlackLines) {
    ASSERT_EQ(book::BUILT_IN_BOOK.size(), 314u);
    const std::string text(book::BUILT_IN_BOOK.data(), book::BUILT_IN_BOOK.size());
    EXPECT_EQ(text.find('\0'), std::string::npos) << "zero bytes are stored as byte 1";
    EXPECT_EQ(text.substr(0, 6), std::string("WHITE\1"));
    EXPECT_EQ(text.back(), '\1');
    const auto lines = builtInLines();
    int white = 0, black = 0, whitePlies = 0;
    for (const auto& line : lines) {
        ASSERT_EQ(line.bytes.size() % 2, 0u);
        const int plies = int(line.bytes.size() / 2);
        for (char c : line.bytes) {
            EXPECT_GE(static_cast<unsigned char>(c), 35);
            EXPECT_LE(static_cast<unsigned char>(c), 98);
        }
        if (line.colour == WHITE) {
            ++white;
            whitePlies += plies;
            EXPECT_GE(plies, 9);
            EXPECT_LE(plies, 18);
        } else {
            ASSERT_EQ(line.colour, BLACK);
            ++black;
            EXPECT_EQ(plies, 10);
        }
    }
    EXPECT_EQ(white, 5);
    EXPECT_EQ(black, 9);
    EXPECT_EQ(whitePlies, 54);
}

TEST(BuiltInBook, EveryLineIsLegalFromTheStartPosition) {
    GenMoves board;
    board.legalOnly = true;
    for (const auto& line : builtInLines()) {
        board.loadFen(std::string());
        int side = WHITE;
        for (size_t i = 0; i < line.bytes.size(); i += 2, side ^= 1) {
            const int from = static_cast<unsigned char>(line.bytes[i]) - BOOK_CHAR_OFFSET;
            const int to = static_cast<unsigned char>(line.bytes[i + 1]) - BOOK_CHAR_OFFSET;
            ASSERT_TRUE(playLegal(board, side, from, to))
                << "ply " << i / 2 << " " << SQUARE_NAME[from].text << SQUARE_NAME[to].text << " of a "
                << (line.colour == WHITE ? "white" : "black") << " line";
        }
    }
}

TEST(BuiltInBook, FirstLineIsTheSourceText) {
    EXPECT_EQ(std::string(book::BUILT_IN_BOOK.data() + 6, 28), lineBytes(book::BUILT_IN_WHITE_LINES[0]));
}

// ---------------------------------------------------------------------------------------------
// Loading.

TEST(OpenBookLoad, ConstructorReadsNothing) {
    OpenBook book;
    EXPECT_EQ(book.fileName, "tarvelin_book.bin");
    EXPECT_EQ(book.data, nullptr);
    EXPECT_EQ(book.lineCount[0], 0);
    EXPECT_EQ(book.lineCount[1], 0);
    EXPECT_EQ(book.probe(WHITE, ""), "");
}

TEST(OpenBookLoad, NoFileUsesTheBuiltInLinesSilently) {
    TempDir dir;
    OpenBook book;
    book.fileName = dir.file("tarvelin_book.bin");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(book.load());
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(book.fromFile);
    EXPECT_EQ(book.size, 314);
    EXPECT_EQ(book.lineCount[WHITE], 5);
    EXPECT_EQ(book.lineCount[BLACK], 9);
    EXPECT_EQ(book.moveLines[WHITE], 5);
    EXPECT_EQ(book.moveLines[BLACK], 9);
    ASSERT_EQ(book.builtInText.size(), 314u);
    EXPECT_EQ(book.builtInText.find('\1'), std::string::npos);
    EXPECT_EQ(book.builtInText.substr(0, 6), zero("WHITE"));
    // The offsets are the lines' starts, each once.
    std::set<int32_t> whiteStarts(book.lineStart[WHITE].get(), book.lineStart[WHITE].get() + 5);
    EXPECT_EQ(whiteStarts.size(), 5u);
    EXPECT_TRUE(whiteStarts.count(6));
}

TEST(OpenBookLoad, EmptyFileIsInvalid) {
    TempDir dir;
    OpenBook book;
    std::string printed;
    EXPECT_FALSE(loadBytes(book, dir, "", printed));
    EXPECT_EQ(printed, "invalid open book\n");
    EXPECT_EQ(book.data, nullptr);
    EXPECT_EQ(book.lineCount[WHITE], 0);
    EXPECT_EQ(book.lineCount[BLACK], 0);
    EXPECT_EQ(book.probe(WHITE, ""), "");
}

TEST(OpenBookLoad, WhiteSectionOnlyIsInvalid) {
    TempDir dir;
    OpenBook book;
    std::string printed;
    EXPECT_FALSE(loadBytes(book, dir, zero("WHITE") + zero(lineBytes("e2e4 e7e5")), printed));
    EXPECT_EQ(printed, "invalid open book\n");
    EXPECT_EQ(book.data, nullptr);
    EXPECT_EQ(book.lineCount[WHITE], 0);
}

TEST(OpenBookLoad, BlackMarkerAtTheEndHasNoLine) {
    TempDir dir;
    OpenBook book;
    std::string printed;
    EXPECT_FALSE(loadBytes(book, dir, zero("WHITE") + zero(lineBytes("e2e4")) + zero("BLACK"), printed));
    EXPECT_EQ(printed, "invalid open book\n");
}

TEST(OpenBookLoad, TheBytesAfterAMarkerAreALineEvenWhenTheyAreAMarker) {
    TempDir dir;
    OpenBook book;
    std::string printed;
    // "BLACK" right after "WHITE" is a white line; the colour never becomes black.
    EXPECT_FALSE(loadBytes(book, dir, zero("WHITE") + zero("BLACK") + zero(lineBytes("e2e4")), printed));
    EXPECT_EQ(printed, "invalid open book\n");
}

TEST(OpenBookLoad, LinesBeforeTheFirstMarkerAreNotCounted) {
    TempDir dir;
    OpenBook book;
    std::string printed;
    const std::string text = zero(lineBytes("d2d4")) + bookText({"e2e4 e7e5"}, {"e2e4 c7c5", "d2d4 d7d5"});
    ASSERT_TRUE(loadBytes(book, dir, text, printed));
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(book.fromFile);
    EXPECT_EQ(book.size, int32_t(text.size()));
    EXPECT_EQ(book.lineCount[WHITE], 1);
    EXPECT_EQ(book.lineCount[BLACK], 2);
    EXPECT_EQ(book.probe(WHITE, ""), "e2e4");
}

TEST(OpenBookLoad, ADirectoryInPlaceOfTheFileGivesTheLoadError) {
    TempDir dir;
    OpenBook book;
    book.fileName = dir.file("tarvelin_book.bin");
    fs::create_directory(book.fileName);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(book.load());
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    // A directory has a size and opens, but cannot be read.
    EXPECT_EQ(printed, "error on load open book\n");
    EXPECT_EQ(book.data, nullptr);
}

TEST(OpenBookLoad, AFileLongerThanItsSizeSaidIsReadWhole) {
    // A named pipe has size 0 and then gives all its writer writes: a file that grew between the
    // size query and the read, several times over.
    TempDir dir;
    OpenBook book;
    book.fileName = dir.file("tarvelin_book.bin");
    ASSERT_EQ(mkfifo(book.fileName.c_str(), 0600), 0) << std::strerror(errno);
    std::vector<std::string> black(3000, "d2d4 d7d5 c2c4");
    black.push_back("g2g3 g7g6");
    const std::string text = bookText({"b1a3"}, black);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        writeFile(book.fileName, text);
        written = true;
    });
    const bool loaded = book.load();
    // Should load not have read the pipe, its writer is released all the same.
    while (!written) {
        const int reader = open(book.fileName.c_str(), O_RDONLY | O_NONBLOCK);
        if (reader >= 0) close(reader);
        usleep(10000);
    }
    writer.join();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(book.size, int32_t(text.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(book.data), size_t(book.size)), text);
    EXPECT_EQ(book.lineCount[BLACK], 3001);
    EXPECT_EQ(book.probe(BLACK, history("g2g3")), "g7g6");
}

TEST(OpenBookLoad, LinesWithoutAMoveCountButTakeNoRoom) {
    // Runs of zero bytes are runs of empty lines. They count for whether the book is valid, as
    // every line does, but no probe can take a move from them, so the line tables keep none.
    const std::string empties(100000, '\0');
    const struct {
        const char* what;
        std::string text;
        bool valid;
        int32_t lines[2];      // lineCount: black, white
        int32_t moveLines[2];  // of them, those kept: black, white
    } cases[] = {
        // The black marker ends the text: no black line follows it.
        {"empty white lines, the black marker last", zero("WHITE") + empties + zero("BLACK"), false, {0, 0}, {0, 0}},
        {"only empty lines", zero("WHITE") + empties + zero("BLACK") + zero(""), true, {1, 100000}, {0, 0}},
        {"empty lines around moves, and lines of less than a move",
         zero("WHITE") + empties + zero(lineBytes("e2e4 e7e5")) + empties + zero("BLACK") + zero("\x2e") +
             zero("\x22\x2e") + zero(std::string("\x2e\x7f", 2)) + empties + zero(lineBytes("e2e4 c7c5")),
         true,
         {100004, 200001},
         {1, 1}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        OpenBook book;
        std::string printed;
        EXPECT_EQ(loadBytes(book, dir, c.text, printed), c.valid) << c.what;
        EXPECT_EQ(printed, c.valid ? "" : "invalid open book\n") << c.what;
        for (int colour : {BLACK, WHITE}) {
            EXPECT_EQ(book.lineCount[colour], c.lines[colour]) << c.what;
            EXPECT_EQ(book.moveLines[colour], c.moveLines[colour]) << c.what;
            EXPECT_EQ(book.lineStart[colour] != nullptr, c.moveLines[colour] > 0) << c.what;
        }
    }
    // Past the first move they do not fit, so the one line that does is always the one drawn.
    OpenBook book;
    std::string printed;
    ASSERT_TRUE(loadBytes(book, dir, cases[2].text, printed));
    for (int i = 0; i < 50; ++i) ASSERT_EQ(book.probe(BLACK, history("e2e4")), "c7c5");
    EXPECT_EQ(book.probe(WHITE, history("e2e4 e7e5")), "");
    OpenBook none;
    ASSERT_TRUE(loadBytes(none, dir, cases[1].text, printed));
    for (int side : {WHITE, BLACK})
        for (const char* moves : {"", "e2e4", "e2e4 e7e5"}) EXPECT_EQ(none.probe(side, history(moves)), "") << moves;
}

// ---------------------------------------------------------------------------------------------
// Probing.

TEST(OpenBookProbe, EmptyHistoryGivesTheFirstMoveOfAWhiteLine) {
    TempDir dir;
    OpenBook book;
    book.fileName = dir.file("tarvelin_book.bin");
    ASSERT_TRUE(book.load());
    std::set<std::string> firsts;
    for (const char* line : book::BUILT_IN_WHITE_LINES) firsts.insert(std::string(line).substr(0, 4));
    const std::string move = book.probe(WHITE, "");
    EXPECT_EQ(move.size(), 4u);
    EXPECT_TRUE(firsts.count(move)) << move;
    // Black to move after 1.e4 or 1.d4: the built-in black lines answer.
    EXPECT_FALSE(book.probe(BLACK, history("e2e4")).empty());
    EXPECT_FALSE(book.probe(BLACK, history("d2d4")).empty());
}

TEST(OpenBookProbe, FollowsALineToItsEnd) {
    TempDir dir;
    OpenBook book;
    std::string printed;
    ASSERT_TRUE(loadBytes(book, dir, bookText({"e2e4 e7e5 g1f3 b8c6 f1b5"}, {"d2d4 g8f6 c2c4 e7e6"}), printed));
    EXPECT_EQ(book.probe(WHITE, ""), "e2e4");
    EXPECT_EQ(book.probe(WHITE, history("e2e4 e7e5")), "g1f3");
    EXPECT_EQ(book.probe(WHITE, history("e2e4 e7e5 g1f3 b8c6")), "f1b5");
    EXPECT_EQ(book.probe(WHITE, history("e2e4 e7e5 g1f3 b8c6 f1b5")), "");
    EXPECT_EQ(book.probe(BLACK, history("d2d4")), "g8f6");
    EXPECT_EQ(book.probe(BLACK, history("d2d4 g8f6 c2c4")), "e7e6");
    EXPECT_EQ(book.probe(BLACK, ""), "d2d4");  // a line's first bytes, whoever asks
    EXPECT_EQ(book.probe(2, ""), "");
    EXPECT_EQ(book.probe(-1, ""), "");
}

TEST(OpenBookProbe, EachProbeDrawsAmongTheFittingLinesAlike) {
    // Nine white lines, two of them for 1.e4: over many probes every first move comes, 1.e4 twice
    // as often as each other one, and after 1.e4 both replies come. (A probability of failure
    // below 1e-18 for a fair draw: 1.e4's share is held to 9 standard deviations.)
    TempDir dir;
    OpenBook book;
    std::string printed;
    const std::vector<std::string> white = {"e2e4 e7e5 g1f3", "e2e4 c7c5 g1f3", "d2d4 d7d5", "c2c4", "g1f3",
                                            "b1c3",           "g2g3",           "b2b3",      "f2f4"};
    ASSERT_TRUE(loadBytes(book, dir, bookText(white, {"e2e4 e7e5"}), printed));
    std::map<std::string, int> firsts, replies;
    const int probes = 9000;
    for (int i = 0; i < probes; ++i) {
        ++firsts[book.probe(WHITE, "")];
        ++replies[book.probe(WHITE, history("e2e4"))];
    }
    std::set<std::string> expected;
    for (const std::string& line : white) expected.insert(line.substr(0, 4));
    std::set<std::string> seen;
    for (const auto& [move, count] : firsts) seen.insert(move);
    EXPECT_EQ(seen, expected);
    EXPECT_NEAR(double(firsts["e2e4"]) / probes, 2.0 / 9, 0.04) << "each line is drawn alike, not each move";
    EXPECT_EQ(replies.size(), 2u);
    EXPECT_GT(replies["e7e5"], 0);
    EXPECT_GT(replies["c7c5"], 0);
}

TEST(OpenBookProbe, ADrawnLineEndingAtTheHistoryGivesNothing) {
    // Of the two lines that fit 1.e4 e5, the one drawn decides: it ends there, or goes on with
    // 2.Nf3. Both come in 200 probes (failing by chance: 2 in 2^200).
    TempDir dir;
    OpenBook book;
    std::string printed;
    ASSERT_TRUE(loadBytes(book, dir, bookText({"e2e4 e7e5", "e2e4 e7e5 g1f3"}, {"e2e4 e7e5"}), printed));
    std::map<std::string, int> answers;
    for (int i = 0; i < 200; ++i) {
        ++answers[book.probe(WHITE, history("e2e4 e7e5"))];
        ASSERT_EQ(book.probe(WHITE, history("e2e4")), "e7e5");
    }
    EXPECT_EQ(answers.size(), 2u);
    EXPECT_GT(answers[""], 0);
    EXPECT_GT(answers["g1f3"], 0);
    // An empty line ends at the initial position: drawn there, it gives nothing too.
    ASSERT_TRUE(loadBytes(book, dir, bookText({"", "d2d4"}, {"e2e4 e7e5"}), printed));
    std::set<std::string> firsts;
    for (int i = 0; i < 200; ++i) firsts.insert(book.probe(WHITE, ""));
    EXPECT_EQ(firsts, (std::set<std::string>{"", "d2d4"}));
}

TEST(OpenBookProbe, BooksLoadedAtOnceDrawApart) {
    // Two books loaded within the same moment, and one loaded again: each draws its own sequence
    // (the same 40 draws of 8 by chance: 8^-40).
    TempDir dir;
    std::string printed;
    const std::string text = bookText({"a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3", "g2g3", "h2h3"}, {"e2e4 e7e5"});
    OpenBook first, second;
    ASSERT_TRUE(loadBytes(first, dir, text, printed));
    second.fileName = first.fileName;
    ASSERT_TRUE(second.load());
    auto draws = [](const OpenBook& book) {
        std::string moves;
        for (int i = 0; i < 40; ++i) moves += book.probe(WHITE, "");
        return moves;
    };
    const std::string before = draws(first);
    EXPECT_NE(before, draws(second));
    ASSERT_TRUE(first.load());
    EXPECT_NE(before, draws(first));
}

TEST(OpenBookProbe, UnknownHistoryGivesNothing) {
    TempDir dir;
    OpenBook book;
    book.fileName = dir.file("tarvelin_book.bin");
    ASSERT_TRUE(book.load());
    EXPECT_EQ(book.probe(WHITE, history("a2a3 h7h6")), "");
    EXPECT_EQ(book.probe(BLACK, history("h2h4")), "");
    // An unknown square recorded as 255 matches no line.
    EXPECT_EQ(book.probe(BLACK, std::string("\x0b\xff", 2)), "");
    // A history longer than every line.
    EXPECT_EQ(
        book.probe(WHITE, history("e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7 f1e1 b7b5 a4b3 d7d6 c2c3 e8g8 "
                                  "h2h3 c6a5 b3c2 c7c5 d2d4")),
        "");
}

TEST(OpenBookProbe, CorruptBytesNeverIndexOutsideTheSquareNames) {
    TempDir dir;
    OpenBook book;
    std::string printed;
    std::string white = lineBytes("e2e4 e7e5");
    white += char(200);
    white += char(20);
    std::string corruptFirst = std::string(1, char(34)) + std::string(1, char(99));
    const std::string text = zero("WHITE") + zero(white) + zero(corruptFirst) + zero("BLACK") + zero(lineBytes("d2d4"));
    ASSERT_TRUE(loadBytes(book, dir, text, printed));
    ASSERT_EQ(book.lineCount[WHITE], 2);
    EXPECT_EQ(book.moveLines[WHITE], 1) << "a line whose first bytes name no square holds no move";
    EXPECT_EQ(book.probe(WHITE, history("e2e4 e7e5")), "");
    // Both lines fit the empty history: the corrupt one gives nothing when drawn (2 in 2^100 to
    // fail by chance).
    std::set<std::string> firsts;
    for (int i = 0; i < 100; ++i) firsts.insert(book.probe(WHITE, ""));
    EXPECT_EQ(firsts, (std::set<std::string>{"", "e2e4"}));
    // A history byte that becomes one of the corrupt bytes gives no move.
    EXPECT_EQ(book.probe(WHITE, std::string(1, char(34 - 35 + 256)) + std::string(1, char(99 - 35))), "");
}

TEST(OpenBookProbe, LastLineWithoutItsZeroByteIsReadUpToTheEnd) {
    TempDir dir;
    OpenBook book;
    std::string printed;
    // The text ends inside the black line: no zero byte follows it.
    const std::string text = zero("WHITE") + zero(lineBytes("e2e4")) + zero("BLACK") + lineBytes("e2e4 e7e5 g1f3");
    ASSERT_TRUE(loadBytes(book, dir, text, printed));
    EXPECT_EQ(book.lineCount[BLACK], 1);
    EXPECT_EQ(book.probe(BLACK, history("e2e4")), "e7e5");
    EXPECT_EQ(book.probe(BLACK, history("e2e4 e7e5")), "g1f3");
    EXPECT_EQ(book.probe(BLACK, history("e2e4 e7e5 g1f3")), "");
    EXPECT_EQ(book.probe(BLACK, history("e2e4 e7e5 g1f3 b8c6")), "");
    // An odd last byte: one byte of a move, then the end of the text.
    OpenBook odd;
    const std::string oddText =
        zero("WHITE") + zero(lineBytes("e2e4")) + zero("BLACK") + lineBytes("e2e4 e7e5").substr(0, 3);
    ASSERT_TRUE(loadBytes(odd, dir, oddText, printed));
    EXPECT_EQ(odd.probe(BLACK, history("e2e4")), "");
}

TEST(OpenBookProbe, ReloadingReplacesTheBook) {
    TempDir dir;
    OpenBook book;
    std::string printed;
    ASSERT_TRUE(loadBytes(book, dir, bookText({"d2d4"}, {"d2d4 d7d5"}), printed));
    EXPECT_EQ(book.probe(WHITE, ""), "d2d4");
    ASSERT_TRUE(loadBytes(book, dir, bookText({"c2c4"}, {"c2c4 e7e5"}), printed));
    EXPECT_EQ(book.probe(WHITE, ""), "c2c4");
    EXPECT_FALSE(loadBytes(book, dir, "", printed));
    EXPECT_EQ(book.probe(WHITE, ""), "");
}

// ---------------------------------------------------------------------------------------------
// Book files with any bytes: load and probe never stop the engine nor read past the text.

namespace {

// What probe may answer: nothing, or a from square's name followed by a to square's name.
bool isProbeAnswer(const std::string& move) {
    return move.empty() ||
           (move.size() == 4 && squareNamed(move.substr(0, 2)) >= 0 && squareNamed(move.substr(2, 2)) >= 0);
}

// Lines no position allows, records cut short and bytes that name no square. Which moves are
// legal is the caller's question; the reader's is only that it answers square names or nothing.
std::string hostileBook() {
    return zero("WHITE") + zero(lineBytes("d2d4 d7d5 e2e5")) +                           // a pawn jumps three ranks
           zero(lineBytes("e2e4 e7e5 e1e2 e8e7 e2e1 e7e8 g1f3 g8f6 f1e2 f8e7 e1g1")) +   // castles after the king moved
           zero(lineBytes("c2c4 c7c5") + "\xc8\x14") +                                   // squares 165 and -15
           zero(lineBytes("b1c3 b8c6") + std::string(1, char(BOOK_CHAR_OFFSET + 64))) +  // half a move, square 64
           zero("BLACK") + zero(lineBytes("e2e4 e6e5")) +                                // from an empty square
           zero(lineBytes("d2d4 d7d5 c2c4").substr(0, 5)) +                              // cut inside a move
           lineBytes("g1f3 g8f6 c2c4");                                                  // no zero byte at the end
}

// Histories that reach into every line of a text: each substring of an even offset, as squares.
std::vector<std::string> historiesOf(const std::string& text) {
    std::vector<std::string> histories = {"", std::string("\xff\xff", 2)};
    for (size_t start = 0; start < text.size(); start += 2)
        for (size_t length = 0; start + length <= text.size() && length <= 24; length += 2) {
            std::string h = text.substr(start, length);
            for (char& c : h) c = char(c - BOOK_CHAR_OFFSET);
            histories.push_back(h);
        }
    return histories;
}

// Indexes the text in a heap block of exactly its size, where the address sanitizer sees any read
// past its end, without the file that load would read.
class ExactText {
public:
    explicit ExactText(const std::string& text) : bytes(new unsigned char[text.size()]) {
        std::copy(text.begin(), text.end(), bytes.get());
        book.data = bytes.get();
        book.size = int32_t(text.size());
    }
    std::unique_ptr<unsigned char[]> bytes;
    OpenBook book;  // destroyed before the bytes it points into
};

// Every answer of probe for both sides and the histories is nothing or two square names.
void expectOnlySquareNames(const OpenBook& book, const std::vector<std::string>& histories, const std::string& what) {
    for (int side : {WHITE, BLACK})
        for (const std::string& h : histories) {
            const std::string move = book.probe(side, h);
            ASSERT_TRUE(isProbeAnswer(move)) << what << ": side " << side << " answered \"" << move << "\"";
        }
}

}  // namespace

TEST(BookBytes, HostileLinesGiveSquareNamesOrNothing) {
    TempDir dir;
    OpenBook book;
    std::string printed;
    ASSERT_TRUE(loadBytes(book, dir, hostileBook(), printed));
    EXPECT_EQ(printed, "");
    EXPECT_EQ(book.lineCount[WHITE], 4);
    EXPECT_EQ(book.lineCount[BLACK], 3);
    // The reader answers what a line says, legal or not; squares it cannot name give nothing.
    const struct {
        int side;
        const char* history;
        const char* move;
    } cases[] = {
        {WHITE, "d2d4 d7d5", "e2e5"}, {WHITE, "e2e4 e7e5 e1e2 e8e7 e2e1 e7e8 g1f3 g8f6 f1e2 f8e7", "e1g1"},
        {WHITE, "c2c4 c7c5", ""},     {WHITE, "b1c3 b8c6", ""},
        {BLACK, "e2e4", "e6e5"},      {BLACK, "d2d4 d7d5", ""},
        {BLACK, "g1f3", "g8f6"},      {BLACK, "g1f3 g8f6 c2c4", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(book.probe(c.side, history(c.history)), c.move) << c.history;
    expectOnlySquareNames(book, historiesOf(hostileBook()), "hostile book");
}

TEST(BookBytes, TheLinesAProbeDrawsFromAreExactlyThoseThatFit) {
    // Lines from a few moves, so that many share their first moves, beside the hostile ones: for
    // every history, the lines that fit are side by side in the table, and no other is among them.
    std::mt19937 random(20250104);
    const char* moves[] = {"e2e4", "d2d4", "e7e5", "d7d5", "g1f3"};
    std::vector<std::string> lines;
    std::vector<std::string> histories = {history("h2h4"), std::string("\xff\xff", 2)};
    for (int i = 0; i < 300; ++i) {
        std::string line;
        for (int ply = int(random() % 7); ply > 0; --ply)
            line += std::string(line.empty() ? "" : " ") + moves[random() % 5];
        lines.push_back(line);
        const std::string h = history(line);
        for (size_t length = 0; length <= h.size(); ++length) histories.push_back(h.substr(0, length));
    }
    const struct {
        std::string text;
        std::vector<std::string> histories;
    } books[] = {{bookText(lines, lines), histories}, {hostileBook(), historiesOf(hostileBook())}};
    for (const auto& b : books) {
        ExactText exact(b.text);
        ASSERT_TRUE(exact.book.indexLines());
        const OpenBook& book = exact.book;
        for (int side : {WHITE, BLACK}) {
            std::vector<std::string> kept;  // as squares
            for (int32_t i = 0; i < book.moveLines[side]; ++i) {
                std::string line;
                for (int32_t at = book.lineStart[side][i]; at < book.size && book.data[at] != 0; ++at)
                    line += char(book.data[at] - BOOK_CHAR_OFFSET);
                kept.push_back(line);
            }
            for (const std::string& h : b.histories) {
                const OpenBook::LineRange fit = book.fittingLines(side, h);
                for (int32_t i = 0; i < int32_t(kept.size()); ++i)
                    ASSERT_EQ(kept[size_t(i)].compare(0, h.size(), h) == 0 && kept[size_t(i)].size() >= h.size(),
                              i >= fit.first && i < fit.last)
                        << "side " << side << ", line " << i << " of " << kept.size() << ", history of " << h.size()
                        << " bytes: range " << fit.first << " to " << fit.last;
            }
        }
    }
}

TEST(BookBytes, EveryTruncationLoadsOrIsRefused) {
    const std::string text = hostileBook();
    const std::vector<std::string> histories = historiesOf(text);
    TempDir dir;
    testing::internal::CaptureStdout();
    for (size_t length = 0; length <= text.size(); ++length) {
        const std::string cut = text.substr(0, length);
        ExactText exact(cut);
        const bool indexed = exact.book.indexLines();
        // Both sections have a line once the first black byte is in.
        EXPECT_EQ(indexed, length > text.find("BLACK") + 6) << length;
        expectOnlySquareNames(exact.book, histories, "first " + std::to_string(length) + " bytes");
        // The same bytes as a file.
        OpenBook loaded;
        loaded.fileName = dir.file("tarvelin_book.bin");
        writeFile(loaded.fileName, cut);
        EXPECT_EQ(loaded.load(), indexed) << length;
        expectOnlySquareNames(loaded, histories, "file of " + std::to_string(length) + " bytes");
    }
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
}

TEST(BookBytes, RandomBytesNeverReadOutsideTheText) {
    std::mt19937 random(20240611);
    // Bytes drawn mostly from what a book holds, so that markers and lines are found often.
    const std::string alphabet =
        std::string("WHITEBLACK\0\0\0\0", 14) + lineBytes("a1h8 a8h1 e2e4") + "\x01\x22\x63\xff";
    int loaded = 0;
    testing::internal::CaptureStdout();
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const size_t length = random() % 200;
        while (text.size() < length) {
            const unsigned pick = random() % 16;
            if (pick == 0)
                text += zero("WHITE");
            else if (pick == 1)
                text += zero("BLACK");
            else if (pick < 4)
                text.push_back(char(random()));
            else
                text.push_back(alphabet[random() % alphabet.size()]);
        }
        ExactText exact(text);
        loaded += exact.book.indexLines();
        std::vector<std::string> histories = historiesOf(text.substr(0, 40));
        for (int extra = 0; extra < 8; ++extra) {
            std::string h(random() % 12, '\0');
            for (char& c : h) c = char(random() % 66);
            histories.push_back(h);
        }
        expectOnlySquareNames(exact.book, histories, "round " + std::to_string(round));
        if (testing::Test::HasFatalFailure()) break;
    }
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    // The draw is such that many of the texts are books: probe ran on lines, not only on refusals.
    EXPECT_GT(loaded, 300);
}

TEST(BookBytes, ATextFillingWholePagesEndsAtItsLastByte) {
    // A text of whole pages: read past it, a mapping of the file would fault, and the address
    // sanitizer sees a read past the book's copy.
    TempDir dir;
    const std::string header = zero("WHITE") + zero(lineBytes("e2e4")) + zero("BLACK");
    const size_t lineLength = 8192 - header.size();
    const std::string e2 = history("e2e4").substr(0, 1);
    OpenBook book;
    std::string printed;
    ASSERT_TRUE(loadBytes(book, dir, header + std::string(lineLength, char(e2[0] + BOOK_CHAR_OFFSET)), printed));
    ASSERT_EQ(book.size, 8192);
    EXPECT_EQ(book.lineCount[BLACK], 1);
    const struct {
        size_t historyLength;
        const char* move;
    } cases[] = {{lineLength - 2, "e2e2"}, {lineLength - 1, ""}, {lineLength, ""}, {lineLength + 2, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(book.probe(BLACK, std::string(c.historyLength, e2[0])), c.move) << c.historyLength;
}

// ---------------------------------------------------------------------------------------------
// The builder.

TEST(BookBuilder, InputLinesGiveTheirBytes) {
    // The example line's bytes, as the book code has them (the table below spells lines as moves).
    EXPECT_EQ(lineBytes("e2e4 e7e5 g1f3"), std::string("\x2e\x3e\x56\x46\x24\x35", 6));
    EXPECT_EQ(lineBytes("e2e4 e7e5"), std::string("\x2e\x3e\x56\x46", 4));
    const std::string rookLine = "e2e4 b8c6 g1f3 c6b8 f1c4 b8c6 e1g1 c6b8 a2a4 b8c6 a1a3 c6b8 a3e3 b8c6";
    const struct {
        const char* what;
        std::string white;
        std::string black = "1. e4 e5 {1%}\n";
        std::string printed = "";  // what the build prints
        std::vector<std::string> whiteLines;
        std::vector<std::string> blackLines = {"e2e4 e7e5"};
    } cases[] = {
        {.what = "the example line: the brace a blank, move numbers and 50%} passed over",
         .white = "1. e4 e5 2. Nf3 {50%}\n",
         .black = "1. e4 e5 {50%}\n",
         .whiteLines = {"e2e4 e7e5 g1f3"}},
        {.what = "a weight without a percent is no move (and 0} no square)",
         .white = "1. e4 e5 2. Nf3 {10}\n1. d4 {5%}\n",
         .printed = "\n0}\n",
         .whiteLines = {"d2d4"}},
        {.what = "Polyglot's numbered lines, with {trans and {cycle annotations",
         .white = "Dump of \"book.bin\" for white.\n"
                  "12: 1. e4{39%} b6 2. d4{94%} e6 3. Nf3{21%} Bb7 4. Bd3{100%} {trans: line=3, ply=7}\n"
                  "315: 1. e4{39%} c6 2. d4{77%} d5 3. Nc3{33%} dxe4 4. Nxe4{100%} Nd7 5. Nf3{32%} Ngf6 6. Nxf6+{61%} "
                  "Nxf6 {cycle: ply=12}\n",
         .black = "1: 1. Nc3 c5{47%} 2. Nf3 Nc6{100%} \n",
         .whiteLines = {"e2e4 b7b6 d2d4 e7e6 g1f3 c8b7 f1d3",
                        "e2e4 c7c6 d2d4 d7d5 b1c3 d5e4 c3e4 b8d7 g1f3 g8f6 e4f6 d7f6"},
         .blackLines = {"b1c3 c7c5 g1f3 b8c6"}},
        // "a1:" is no line number: it is resolved as a move and fails.
        {.what = "a line number is only digits and a colon",
         .white = "a1: 1. e4 {1%}\n7: 1. d4 {1%}\n:: 1. c4 {1%}\n",
         .printed = "\n1:\n\n::\n",
         .whiteLines = {"d2d4"}},
        {.what = "Nbd2 and Nfd2 restrict the file, R1e1 and R3e1 the rank",
         .white = "1. d4 d5 2. Nf3 Nf6 3. Nbd2 {1%}\n"
                  "1. d4 d5 2. Nf3 Nf6 3. Nfd2 {1%}\n"
                  "1. e4 Nc6 2. Nf3 Nb8 3. Bc4 Nc6 4. O-O Nb8 5. a4 Nc6 6. Ra3 Nb8 7. Re3 Nc6 8. R1e1 {1%}\n"
                  "1. e4 Nc6 2. Nf3 Nb8 3. Bc4 Nc6 4. O-O Nb8 5. a4 Nc6 6. Ra3 Nb8 7. Re3 Nc6 8. R3e1 {1%}\n",
         .whiteLines = {"d2d4 d7d5 g1f3 g8f6 b1d2", "d2d4 d7d5 g1f3 g8f6 f3d2", rookLine + " f1e1",
                        rookLine + " e3e1"}},
        {.what = "a pawn capture comes from its file",
         .white = "1. e4 d5 2. exd5 {1%}\n1. e4 d5 2. c4 Nf6 3. exd5 {1%}\n1. e4 d5 2. c4 Nf6 3. cxd5 {1%}\n"
                  "1. e4 a6 2. e5 d5 3. exd6 {1%}\n",
         .whiteLines = {"e2e4 d7d5 e4d5", "e2e4 d7d5 c2c4 g8f6 e4d5", "e2e4 d7d5 c2c4 g8f6 c4d5",
                        "e2e4 a7a6 e4e5 d7d5 e5d6"}},
        {.what = "white castles; check and capture marks",
         .white = "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Bxc6 bxc6 5. O-O+ {1%}\n"
                  "1. e4 f5 2. Qh5+ {1%}\n",
         .whiteLines = {"e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5c6 b7c6 e1g1", "e2e4 f7f5 d1h5"}},
        {.what = "lines with a promotion or a mate are skipped",
         .white = "1. f3 e5 2. g4 Qh4# {1%}\n"
                  "1. e4 {1%} 2. e8=Q\n"
                  "1. e4 {1%} 2. e8=R\n"
                  "1. e4 {1%} 2. e8=N\n"
                  "1. e4 {1%} 2. e8=B\n"
                  "1. d4 {1%}\n",
         .whiteLines = {"d2d4"}},
        {.what = "other promotion words fail",
         .white = "1. e4 d5 2. e8=K {1%}\n1. e4 d5 2. exd5=q {1%}\n1. c4 {1%}\n",
         .whiteLines = {"c2c4"}},
        {.what = "an impossible move drops only its line",
         .white = "1. e4 e5 2. Nd4 {1%}\n"  // no knight reaches d4
                  "1. e4 e5 2. Nf3 {1%}\n"
                  "1. e5 {1%}\n"                       // no pawn reaches e5
                  "1. e4 e5 2. Ke2 Ke7 3. O-O {1%}\n"  // castling after the king left e1
                  "1. d4 {1%}\n",
         .whiteLines = {"e2e4 e7e5 g1f3", "d2d4"}},
        // After 4.Bb5+ Nc6 the black knight is pinned to the king on e8: 5...Nd4 has no candidate.
        {.what = "a pinned piece is no candidate",
         .white = "1. e4 d5 2. exd5 Qxd5 3. Nc3 Qd8 4. Bb5+ Nc6 5. Nf3 Nd4 {1%}\n"
                  "1. e4 d5 2. exd5 Qxd5 3. Nc3 Qd8 4. Bb5+ Nc6 5. Nf3 Nf6 {1%}\n",
         .whiteLines = {"e2e4 d7d5 e4d5 d8d5 b1c3 d5d8 f1b5 b8c6 g1f3 g8f6"}},
        // The pawn on d7 is pinned by the bishop on c6 and takes it; the bishop on d7 stays between
        // its king and the pinning bishop on b5.
        {.what = "a pinned piece may take the pinner or stay on its line",
         .white = "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Bxc6 dxc6 {1%}\n"
                  "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Bxc6 bxc6 {1%}\n"
                  "1. e4 d6 2. Bb5+ Bd7 3. Nf3 Bc6 {1%}\n"
                  "1. e4 d6 2. Bb5+ Bd7 3. Nf3 Be6 {1%}\n",
         .whiteLines = {"e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5c6 d7c6", "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5c6 b7c6",
                        "e2e4 d7d6 f1b5 c8d7 g1f3 d7c6"}},
        {.what = "short and unknown words fail without harm",
         .white = "1. N {1%}\n"
                  "1. x {1%}\n"
                  "1. + {1%}\n"
                  "1. Nz9 {1%}\n"
                  "1. e {1%}\n"
                  "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Bc6 {1%}\n"
                  "1. e4 {1%} trailing\n"
                  "1. g4 {1%}\n",
         .printed = "\nN\n\nz9\n\ne\n\nng\n",
         .whiteLines = {"e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5c6", "g2g4"}},
        {.what = "lines without a brace are skipped; a line of passed-over words is empty",
         .white = "1. e4 e5\n"
                  "\n"
                  "1. {50%}\n"
                  "1. c4 {1%}   \r\n",
         .whiteLines = {"", "c2c4"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const Built built = build(dir, c.white, c.black);
        EXPECT_EQ(built.printed, c.printed) << c.what;
        EXPECT_EQ(built.bytes, bookText(c.whiteLines, c.blackLines)) << c.what;
    }
}

TEST(BookBuilder, BlackCastlesBothWays) {
    TempDir dir;
    const std::string black =
        "1. e4 e5 2. Nf3 Nf6 3. Bc4 Be7 4. d3 O-O {1%}\n"
        "1. d4 d5 2. c4 Nc6 3. Nc3 Bf5 4. Nf3 Qd7 5. e3 O-O-O {1%}\n";
    const Built built = build(dir, "1. e4 {1%}\n", black);
    const std::string shortCastle = "e2e4 e7e5 g1f3 g8f6 f1c4 f8e7 d2d3 e8g8";
    const std::string longCastle = "d2d4 d7d5 c2c4 b8c6 b1c3 c8f5 g1f3 d8d7 e2e3 e8c8";
    ASSERT_EQ(built.bytes, zero("WHITE") + zero(lineBytes("e2e4")) + zero("BLACK") + zero(lineBytes(shortCastle)) +
                               zero(lineBytes(longCastle)));
    // The built book loads, and its lines replay as legal moves.
    OpenBook book;
    book.fileName = dir.file("tarvelin_book.bin");
    ASSERT_TRUE(book.load());
    EXPECT_EQ(book.lineCount[BLACK], 2);
    EXPECT_EQ(book.probe(BLACK, history("e2e4 e7e5 g1f3 g8f6 f1c4 f8e7 d2d3")), "e8g8");
    EXPECT_EQ(book.probe(BLACK, history("d2d4 d7d5 c2c4 b8c6 b1c3 c8f5 g1f3 d8d7 e2e3")), "e8c8");
    GenMoves board;
    board.legalOnly = true;
    for (const std::string& line : {shortCastle, longCastle}) {
        board.loadFen(std::string());
        const std::string h = history(line);
        for (size_t i = 0; i < h.size(); i += 2)
            ASSERT_TRUE(playLegal(board, int(i / 2 % 2 == 0 ? WHITE : BLACK), h[i], h[i + 1]))
                << line << " ply " << i / 2;
    }
}

TEST(BookBuilder, MissingFilesByTheirNamesInTheWorkingDirectory) {
    // makeBook("white", "black") names the files relative to the working directory; the first
    // one missing ends the build.
    TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path);
    OpenBook book;
    testing::internal::CaptureStdout();
    const bool made = book.makeBook("white", "black");
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    fs::current_path(before);
    EXPECT_FALSE(made);
    EXPECT_EQ(printed, "error file not found: white\n");
    EXPECT_TRUE(fs::is_empty(dir.path)) << "no book and no partial file";
}

TEST(BookBuilder, OutputThatCannotBeOpenedIsAFileError) {
    TempDir dir;
    writeFile(dir.file("white"), "1. e4 {1%}\n");
    writeFile(dir.file("black"), "1. e4 e5 {1%}\n");
    OpenBook book;
    book.fileName = dir.file("no_such_dir/tarvelin_book.bin");
    testing::internal::CaptureStdout();
    book.makeBook(dir.file("white"), dir.file("black"));
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "file error\n");
    EXPECT_FALSE(fs::exists(book.fileName));
}

TEST(BookBuilder, RebuildTruncatesTheEarlierFile) {
    TempDir dir;
    build(dir, "1. e4 e5 2. Nf3 Nc6 3. Bb5 {1%}\n1. d4 {1%}\n", "1. e4 c5 {1%}\n");
    const Built built = build(dir, "1. c4 {1%}\n", "1. c4 e5 {1%}\n");
    EXPECT_EQ(built.bytes, bookText({"c2c4"}, {"c2c4 e7e5"}));
}

TEST(BookBuilder, EncodeLineReportsWhatBecameOfALine) {
    OpenBook book;
    std::string encoded, failed;
    EXPECT_EQ(book.encodeLine("1. e4 e5", encoded), OpenBook::LineOutcome::NoBrace);
    EXPECT_EQ(book.encodeLine("1. e4{1%} e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7#{1%}", encoded),
              OpenBook::LineOutcome::Filtered);
    EXPECT_EQ(book.encodeLine("1. e4{1%} e5 2. Nd5 {1%}", encoded, &failed), OpenBook::LineOutcome::Dropped);
    EXPECT_EQ(failed, "Nd5");
    EXPECT_EQ(encoded, "");
    EXPECT_EQ(book.encodeLine("1. e4{1%} e5 {1%}", encoded), OpenBook::LineOutcome::Written);
    EXPECT_EQ(encoded, lineBytes("e2e4 e7e5"));
    book.endBuilder();
}

TEST(BookBuilder, OnlyLegalMovesResolve) {
    // After 2. Bb5+ black is in check: a king step onto the bishop's diagonal or a knight move
    // that leaves the check are no moves, whatever piece the word names.
    const struct {
        const char* line;
        const char* failedWord;  // nullptr: written
        const char* bytes;
    } cases[] = {
        {"1. e4 d5 2. Bb5+ Kd7 {1%}", "Kd7", ""},
        {"1. e4 d5 2. Bb5+ Nf6 {1%}", "Nf6", ""},
        {"1. e4 d5 2. Bb5+ c6 {1%}", nullptr, "e2e4 d7d5 f1b5 c7c6"},
        {"1. e4 d5 2. Bb5+ Nd7 {1%}", nullptr, "e2e4 d7d5 f1b5 b8d7"},
    };
    OpenBook book;
    for (const auto& c : cases) {
        std::string encoded, failed;
        const OpenBook::LineOutcome outcome = book.encodeLine(c.line, encoded, &failed);
        if (c.failedWord) {
            EXPECT_EQ(outcome, OpenBook::LineOutcome::Dropped) << c.line;
            EXPECT_EQ(failed, c.failedWord) << c.line;
        } else {
            EXPECT_EQ(outcome, OpenBook::LineOutcome::Written) << c.line;
            EXPECT_EQ(encoded, lineBytes(c.bytes)) << c.line;
        }
    }
    book.endBuilder();
}

// ---------------------------------------------------------------------------------------------
// Replacing the book file: the old one stays whole until the new one is.

namespace {

// A book that the builder never writes from the inputs below, so that its bytes show it stayed.
std::string oldBook() { return bookText({"g2g3 g7g6", "b1a3"}, {"g2g3 g7g6 f1g2"}); }
const char* const GOOD_INPUT = "1. e4 e5 2. Nf3 {1%}\n";

std::set<std::string> namesIn(const std::string& path) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) names.insert(entry.path().filename().string());
    return names;
}

// Runs body in a child process with its standard output read back. status: the body's result,
// or 128 plus the signal that ended the child.
struct ChildRun {
    int status = -1;
    std::string printed;
};
ChildRun inChild(const std::function<int()>& body) {
    ChildRun run;
    int output[2];
    if (pipe(output) != 0) return run;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(output[0]);
        dup2(output[1], 1);
        const int status = body();
        std::fflush(stdout);
        _exit(status);
    }
    close(output[1]);
    char chunk[4096];
    ssize_t n;
    while ((n = read(output[0], chunk, sizeof chunk)) > 0) run.printed.append(chunk, size_t(n));
    close(output[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace

TEST(BookReplacement, InputsThatGiveNoLinesLeaveTheOldBook) {
    const struct {
        const char* white;  // nullptr: the file does not exist
        const char* black;
        const char* failed;  // the input named in the error line
        const char* error;
    } cases[] = {
        {nullptr, GOOD_INPUT, "white", "error file not found: "},
        {GOOD_INPUT, nullptr, "black", "error file not found: "},
        {nullptr, nullptr, "white", "error file not found: "},
        {"", GOOD_INPUT, "white", "error no book lines in file: "},
        {GOOD_INPUT, "", "black", "error no book lines in file: "},
        // Lines without a brace, and a line whose move no piece can make.
        {GOOD_INPUT, "1. e4 e5\n1. Nd4 {1%}\n", "black", "error no book lines in file: "},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir.file("tarvelin_book.bin"), oldBook());
        const std::string* none = nullptr;
        const std::string white = c.white ? c.white : "", black = c.black ? c.black : "";
        const Built built = build(dir, c.white ? &white : none, c.black ? &black : none);
        const std::string what =
            std::string(c.white ? "white given" : "no white") + ", " + (c.black ? "black given" : "no black");
        EXPECT_FALSE(built.made) << what;
        EXPECT_EQ(built.printed, c.error + dir.file(c.failed) + "\n") << what;
        EXPECT_EQ(built.bytes, oldBook()) << what;
        std::set<std::string> expected = {"tarvelin_book.bin"};
        if (c.white) expected.insert("white");
        if (c.black) expected.insert("black");
        EXPECT_EQ(namesIn(dir.path), expected) << what << ": the partial file is removed";
    }
}

TEST(BookReplacement, WholeBookReplacesTheOldOneAndLeavesNoPartialFile) {
    TempDir dir;
    writeFile(dir.file("tarvelin_book.bin"), oldBook());
    const Built built = build(dir, GOOD_INPUT, "1. d4 d5 {1%}\n");
    EXPECT_TRUE(built.made);
    EXPECT_EQ(built.printed, "");
    EXPECT_EQ(built.bytes, bookText({"e2e4 e7e5 g1f3"}, {"d2d4 d7d5"}));
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"tarvelin_book.bin", "white", "black"}));
}

TEST(BookReplacement, WritePastTheFileSizeLimitFailsAndKeepsTheOldBook) {
    TempDir dir;
    writeFile(dir.file("tarvelin_book.bin"), oldBook());
    // Some 26 KB of book against a limit of 8 KB: the limit is reached in the middle of the lines.
    std::string white;
    for (int i = 0; i < 2000; ++i) white += "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 {1%}\n";
    writeFile(dir.file("white"), white);
    writeFile(dir.file("black"), GOOD_INPUT);
    const ChildRun run = inChild([&] {
        const rlimit limit{8192, 8192};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        OpenBook book;
        book.fileName = dir.file("tarvelin_book.bin");
        return book.makeBook(dir.file("white"), dir.file("black")) ? 0 : 1;
    });
    EXPECT_EQ(run.status, 1) << "1: the build failed and said so; 128 + 25: the size-limit signal ended it";
    EXPECT_EQ(run.printed, "file error writing " + dir.file("tarvelin_book.bin") + ": " + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(readFile(dir.file("tarvelin_book.bin")), oldBook());
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"tarvelin_book.bin", "white", "black"}));
}

TEST(BookReplacement, AReaderKeepsTheBookItLoadedWhileANewOneIsBuilt) {
    // A book of many pages, whose one line for 1.g3 lies at its end; the new book is far shorter.
    TempDir dir;
    std::vector<std::string> black(3000, "d2d4 d7d5 c2c4 e7e6 b1c3 g8f6");
    black.push_back("g2g3 g7g6");
    const std::string big = bookText({"b1a3"}, black);
    writeFile(dir.file("tarvelin_book.bin"), big);
    OpenBook reader;
    reader.fileName = dir.file("tarvelin_book.bin");
    ASSERT_TRUE(reader.load());
    ASSERT_TRUE(reader.fromFile);

    const Built built = build(dir, GOOD_INPUT, "1. d4 d5 {1%}\n");
    ASSERT_TRUE(built.made) << built.printed;
    // The loaded book reads as it was: same lines, none of the new file's.
    EXPECT_EQ(reader.probe(BLACK, history("g2g3")), "g7g6");
    EXPECT_EQ(reader.probe(WHITE, ""), "b1a3");
    EXPECT_EQ(reader.probe(BLACK, history("d2d4 d7d5 c2c4 e7e6 b1c3")), "g8f6");
    OpenBook fresh;
    fresh.fileName = reader.fileName;
    ASSERT_TRUE(fresh.load());
    EXPECT_EQ(fresh.probe(WHITE, ""), "e2e4");
    EXPECT_EQ(fresh.probe(BLACK, history("g2g3")), "");
}
