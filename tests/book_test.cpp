// The opening book reader and the book builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "TestSupport.h"
#include "board/GenMoves.h"
#include "book/BuiltInBook.h"
#include "book/OpenBook.h"

namespace fs = std::filesystem;

namespace {

// A fresh directory under the system's temporary directory, removed at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tarvelin_book_XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

int squareNamed(const std::string& name) {
    for (int s = 0; s < 64; ++s)
        if (name == SQUARE_NAME[s].text) return s;
    return -1;
}

// Book line bytes (without the zero byte) of blank-separated coordinate moves.
std::string lineBytes(const std::string& moves) {
    std::istringstream words(moves);
    std::string move, bytes;
    while (words >> move) {
        bytes.push_back(char(squareNamed(move.substr(0, 2)) + BOOK_CHAR_OFFSET));
        bytes.push_back(char(squareNamed(move.substr(2, 2)) + BOOK_CHAR_OFFSET));
    }
    return bytes;
}

// moveHistory form: the from and to square numbers of each move.
std::string history(const std::string& moves) {
    std::string h = lineBytes(moves);
    for (char& c : h) c = char(c - BOOK_CHAR_OFFSET);
    return h;
}

std::string zero(const std::string& text) { return text + std::string(1, '\0'); }

// The book text with a white and a black section of coordinate-move lines.
std::string bookText(const std::vector<std::string>& white, const std::vector<std::string>& black) {
    std::string text = zero("WHITE");
    for (const auto& line : white) text += zero(lineBytes(line));
    text += zero("BLACK");
    for (const auto& line : black) text += zero(lineBytes(line));
    return text;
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
    std::string bytes;
    std::string printed;
};
Built build(const TempDir& dir, const std::string* white, const std::string* black) {
    if (white) writeFile(dir.file("white"), *white);
    if (black) writeFile(dir.file("black"), *black);
    OpenBook book;
    book.fileName = dir.file("tarvelin_book.bin");
    testing::internal::CaptureStdout();
    book.makeBook(dir.file("white"), dir.file("black"));
    std::fflush(stdout);
    Built result;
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
    EXPECT_EQ(std::string(book::BUILT_IN_BOOK.data() + 6, 28),
              lineBytes(book::BUILT_IN_WHITE_LINES[0]));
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
    ASSERT_EQ(book.builtInText.size(), 314u);
    EXPECT_EQ(book.builtInText.find('\1'), std::string::npos);
    EXPECT_EQ(book.builtInText.substr(0, 6), zero("WHITE"));
    // The shuffled offsets are a permutation of the lines' starts.
    std::set<int32_t> whiteStarts(book.lineStart[WHITE], book.lineStart[WHITE] + 5);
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
    // A directory has a size; mapping it fails (or, with size 0, it counts as empty).
    EXPECT_TRUE(printed == "error on load open book\n" || printed == "invalid open book\n") << printed;
    EXPECT_EQ(book.data, nullptr);
}

TEST(OpenBookLoad, ShuffleVariesBetweenSeconds) {
    // With 40 white lines, two loads at different seconds almost surely differ in order.
    TempDir dir;
    std::vector<std::string> white;
    const char* firsts[] = {"a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3", "d2d4", "e2e3", "e2e4",
                            "f2f3", "f2f4", "g2g3", "g2g4", "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};
    for (const char* first : firsts) {
        white.push_back(std::string(first) + " e7e5");
        white.push_back(std::string(first) + " d7d5");
    }
    const std::string text = bookText(white, {"e2e4 e7e5"});
    std::vector<int32_t> orders[2];
    for (int round = 0; round < 2; ++round) {
        OpenBook book;
        std::string printed;
        ASSERT_TRUE(loadBytes(book, dir, text, printed));
        ASSERT_EQ(book.lineCount[WHITE], 40);
        orders[round].assign(book.lineStart[WHITE], book.lineStart[WHITE] + 40);
        std::vector<int32_t> sorted = orders[round];
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
        if (round == 0) {
            const time_t start = time(nullptr);
            while (time(nullptr) == start) usleep(20000);
        }
    }
    EXPECT_NE(orders[0], orders[1]);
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

TEST(OpenBookProbe, FirstMatchingLineEndingAtTheHistoryGivesNothing) {
    TempDir dir;
    OpenBook book;
    std::string printed;
    ASSERT_TRUE(loadBytes(book, dir, bookText({"e2e4 e7e5", "e2e4 e7e5 g1f3"}, {"e2e4 e7e5"}), printed));
    ASSERT_EQ(book.lineCount[WHITE], 2);
    const int32_t shortLine = 6, longLine = 6 + 4 + 1;
    // Put the short line first, then the long one: the shuffled order decides.
    book.lineStart[WHITE][0] = shortLine;
    book.lineStart[WHITE][1] = longLine;
    EXPECT_EQ(book.probe(WHITE, history("e2e4 e7e5")), "");
    EXPECT_EQ(book.probe(WHITE, history("e2e4")), "e7e5");
    book.lineStart[WHITE][0] = longLine;
    book.lineStart[WHITE][1] = shortLine;
    EXPECT_EQ(book.probe(WHITE, history("e2e4 e7e5")), "g1f3");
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
    EXPECT_EQ(book.probe(WHITE, history("e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7 f1e1 b7b5 a4b3 d7d6 c2c3 e8g8 "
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
    for (int order = 0; order < 2; ++order) {
        std::swap(book.lineStart[WHITE][0], book.lineStart[WHITE][1]);
        EXPECT_EQ(book.probe(WHITE, history("e2e4 e7e5")), "");
        const std::string first = book.probe(WHITE, "");
        EXPECT_TRUE(first == "" || first == "e2e4") << first;
    }
    // A history byte that becomes one of the corrupt bytes still matches, but gives no move.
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
    const std::string oddText = zero("WHITE") + zero(lineBytes("e2e4")) + zero("BLACK") + lineBytes("e2e4 e7e5").substr(0, 3);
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
// The builder.

TEST(BookBuilder, ExampleLineGivesItsExactBytes) {
    TempDir dir;
    const Built built = build(dir, "1. e4 e5 2. Nf3 {50%}\n", "1. e4 e5 {50%}\n");
    EXPECT_EQ(built.printed, "");
    const std::string expected = zero("WHITE") + zero(std::string("\x2e\x3e\x56\x46\x24\x35", 6)) + zero("BLACK") +
                                 zero(std::string("\x2e\x3e\x56\x46", 4));
    EXPECT_EQ(built.bytes, expected);
    EXPECT_EQ(lineBytes("e2e4 e7e5 g1f3"), std::string("\x2e\x3e\x56\x46\x24\x35", 6));
}

TEST(BookBuilder, WeightWithoutPercentIsNoMove) {
    TempDir dir;
    const Built built = build(dir, "1. e4 e5 2. Nf3 {10}\n1. d4 {5%}\n", "");
    EXPECT_EQ(built.printed, "\n0}\n");
    EXPECT_EQ(built.bytes, zero("WHITE") + zero(lineBytes("d2d4")) + zero("BLACK"));
}

TEST(BookBuilder, PolyglotNumberedLinesAreRead) {
    TempDir dir;
    const std::string white =
        "Dump of \"book.bin\" for white.\n"
        "12: 1. e4{39%} b6 2. d4{94%} e6 3. Nf3{21%} Bb7 4. Bd3{100%} {trans: line=3, ply=7}\n"
        "315: 1. e4{39%} c6 2. d4{77%} d5 3. Nc3{33%} dxe4 4. Nxe4{100%} Nd7 5. Nf3{32%} Ngf6 6. Nxf6+{61%} Nxf6 "
        "{cycle: ply=12}\n";
    const std::string black = "1: 1. Nc3 c5{47%} 2. Nf3 Nc6{100%} \n";
    const Built built = build(dir, white, black);
    EXPECT_EQ(built.printed, "");
    EXPECT_EQ(built.bytes, zero("WHITE") + zero(lineBytes("e2e4 b7b6 d2d4 e7e6 g1f3 c8b7 f1d3")) +
                               zero(lineBytes("e2e4 c7c6 d2d4 d7d5 b1c3 d5e4 c3e4 b8d7 g1f3 g8f6 e4f6 d7f6")) +
                               zero("BLACK") + zero(lineBytes("b1c3 c7c5 g1f3 b8c6")));
}

TEST(BookBuilder, LineNumberRuleIsOnlyDigitsAndColon) {
    TempDir dir;
    // "a1:" is no line number: it is resolved as a move and fails.
    const Built built = build(dir, "a1: 1. e4 {1%}\n7: 1. d4 {1%}\n:: 1. c4 {1%}\n", "");
    EXPECT_EQ(built.printed, "\n1:\n\n::\n");
    EXPECT_EQ(built.bytes, zero("WHITE") + zero(lineBytes("d2d4")) + zero("BLACK"));
}

TEST(BookBuilder, FileAndRankRestrictions) {
    TempDir dir;
    const std::string white =
        "1. d4 d5 2. Nf3 Nf6 3. Nbd2 {1%}\n"
        "1. d4 d5 2. Nf3 Nf6 3. Nfd2 {1%}\n"
        "1. e4 Nc6 2. Nf3 Nb8 3. Bc4 Nc6 4. O-O Nb8 5. a4 Nc6 6. Ra3 Nb8 7. Re3 Nc6 8. R1e1 {1%}\n"
        "1. e4 Nc6 2. Nf3 Nb8 3. Bc4 Nc6 4. O-O Nb8 5. a4 Nc6 6. Ra3 Nb8 7. Re3 Nc6 8. R3e1 {1%}\n";
    const Built built = build(dir, white, "");
    EXPECT_EQ(built.printed, "");
    const std::string rookLine = "e2e4 b8c6 g1f3 c6b8 f1c4 b8c6 e1g1 c6b8 a2a4 b8c6 a1a3 c6b8 a3e3 b8c6";
    EXPECT_EQ(built.bytes, zero("WHITE") + zero(lineBytes("d2d4 d7d5 g1f3 g8f6 b1d2")) +
                               zero(lineBytes("d2d4 d7d5 g1f3 g8f6 f3d2")) + zero(lineBytes(rookLine + " f1e1")) +
                               zero(lineBytes(rookLine + " e3e1")) + zero("BLACK"));
}

TEST(BookBuilder, PawnCaptureComesFromItsFile) {
    TempDir dir;
    const std::string white = "1. e4 d5 2. exd5 {1%}\n1. e4 d5 2. c4 Nf6 3. exd5 {1%}\n1. e4 d5 2. c4 Nf6 3. cxd5 {1%}\n"
                              "1. e4 a6 2. e5 d5 3. exd6 {1%}\n";
    const Built built = build(dir, white, "");
    EXPECT_EQ(built.bytes, zero("WHITE") + zero(lineBytes("e2e4 d7d5 e4d5")) +
                               zero(lineBytes("e2e4 d7d5 c2c4 g8f6 e4d5")) + zero(lineBytes("e2e4 d7d5 c2c4 g8f6 c4d5")) +
                               zero(lineBytes("e2e4 a7a6 e4e5 d7d5 e5d6")) + zero("BLACK"));
}

TEST(BookBuilder, BlackCastlesBothWays) {
    TempDir dir;
    const std::string black = "1. e4 e5 2. Nf3 Nf6 3. Bc4 Be7 4. d3 O-O {1%}\n"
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
            ASSERT_TRUE(playLegal(board, int(i / 2 % 2 == 0 ? WHITE : BLACK), h[i], h[i + 1])) << line << " ply " << i / 2;
    }
}

TEST(BookBuilder, WhiteCastlingCheckAndCaptureMarks) {
    TempDir dir;
    const std::string white = "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Bxc6 bxc6 5. O-O+ {1%}\n"
                              "1. e4 f5 2. Qh5+ {1%}\n";
    const Built built = build(dir, white, "");
    EXPECT_EQ(built.bytes, zero("WHITE") + zero(lineBytes("e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5c6 b7c6 e1g1")) +
                               zero(lineBytes("e2e4 f7f5 d1h5")) + zero("BLACK"));
}

TEST(BookBuilder, PromotionAndMateLinesAreSkipped) {
    TempDir dir;
    const std::string white = "1. f3 e5 2. g4 Qh4# {1%}\n"
                              "1. e4 {1%} 2. e8=Q\n"
                              "1. e4 {1%} 2. e8=R\n"
                              "1. e4 {1%} 2. e8=N\n"
                              "1. e4 {1%} 2. e8=B\n"
                              "1. d4 {1%}\n";
    const Built built = build(dir, white, "");
    EXPECT_EQ(built.printed, "");
    EXPECT_EQ(built.bytes, zero("WHITE") + zero(lineBytes("d2d4")) + zero("BLACK"));
}

TEST(BookBuilder, OtherPromotionWordsFail) {
    TempDir dir;
    const Built built = build(dir, "1. e4 d5 2. e8=K {1%}\n1. e4 d5 2. exd5=q {1%}\n1. c4 {1%}\n", "");
    EXPECT_EQ(built.bytes, zero("WHITE") + zero(lineBytes("c2c4")) + zero("BLACK"));
}

TEST(BookBuilder, ImpossibleMoveDropsOnlyItsLine) {
    TempDir dir;
    const std::string white = "1. e4 e5 2. Nd4 {1%}\n"   // no knight reaches d4
                              "1. e4 e5 2. Nf3 {1%}\n"
                              "1. e5 {1%}\n"            // no pawn reaches e5
                              "1. e4 e5 2. Ke2 Ke7 3. O-O {1%}\n"  // castling after the king left e1
                              "1. d4 {1%}\n";
    const Built built = build(dir, white, "");
    EXPECT_EQ(built.printed, "");
    EXPECT_EQ(built.bytes, zero("WHITE") + zero(lineBytes("e2e4 e7e5 g1f3")) + zero(lineBytes("d2d4")) + zero("BLACK"));
}

TEST(BookBuilder, PinnedPieceIsNoCandidate) {
    TempDir dir;
    // After 4.Bb5+ Nc6 the black knight is pinned to the king on e8: 5...Nd4 has no candidate.
    const std::string white = "1. e4 d5 2. exd5 Qxd5 3. Nc3 Qd8 4. Bb5+ Nc6 5. Nf3 Nd4 {1%}\n"
                              "1. e4 d5 2. exd5 Qxd5 3. Nc3 Qd8 4. Bb5+ Nc6 5. Nf3 Nf6 {1%}\n";
    const Built built = build(dir, white, "");
    EXPECT_EQ(built.bytes, zero("WHITE") + zero(lineBytes("e2e4 d7d5 e4d5 d8d5 b1c3 d5d8 f1b5 b8c6 g1f3 g8f6")) +
                               zero("BLACK"));
}

TEST(BookBuilder, PinnedPieceMayTakeThePinnerOrStayOnItsLine) {
    // The pawn on d7 is pinned by the bishop on c6 and takes it; the bishop on d7 stays between
    // its king and the pinning bishop on b5.
    TempDir dir;
    const std::string white = "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Bxc6 dxc6 {1%}\n"
                              "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Bxc6 bxc6 {1%}\n"
                              "1. e4 d6 2. Bb5+ Bd7 3. Nf3 Bc6 {1%}\n"
                              "1. e4 d6 2. Bb5+ Bd7 3. Nf3 Be6 {1%}\n";
    const Built built = build(dir, white, "");
    EXPECT_EQ(built.bytes, zero("WHITE") + zero(lineBytes("e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5c6 d7c6")) +
                               zero(lineBytes("e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5c6 b7c6")) +
                               zero(lineBytes("e2e4 d7d6 f1b5 c8d7 g1f3 d7c6")) + zero("BLACK"));
}

TEST(BookBuilder, ShortAndUnknownWordsFailWithoutHarm) {
    TempDir dir;
    const std::string white = "1. N {1%}\n"
                              "1. x {1%}\n"
                              "1. + {1%}\n"
                              "1. Nz9 {1%}\n"
                              "1. e {1%}\n"
                              "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Bc6 {1%}\n"
                              "1. e4 {1%} trailing\n"
                              "1. g4 {1%}\n";
    const Built built = build(dir, white, "");
    EXPECT_EQ(built.printed, "\nN\n\nz9\n\ne\n\nng\n");
    EXPECT_EQ(built.bytes, zero("WHITE") + zero(lineBytes("e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5c6")) +
                               zero(lineBytes("g2g4")) + zero("BLACK"));
}

TEST(BookBuilder, LinesWithoutBraceAreSkippedAndAllPassedOverLinesAreEmpty) {
    TempDir dir;
    const std::string white = "1. e4 e5\n"
                              "\n"
                              "1. {50%}\n"
                              "1. c4 {1%}   \r\n";
    const Built built = build(dir, white, "");
    EXPECT_EQ(built.bytes, zero("WHITE") + zero("") + zero(lineBytes("c2c4")) + zero("BLACK"));
}

TEST(BookBuilder, MissingBlackFileLeavesItsSectionEmpty) {
    TempDir dir;
    const std::string white = "1. e4 e5 {1%}\n";
    const Built built = build(dir, &white, nullptr);
    EXPECT_EQ(built.printed, "error file not found: " + dir.file("black") + "\n");
    EXPECT_EQ(built.bytes, zero("WHITE") + zero(lineBytes("e2e4 e7e5")) + zero("BLACK"));
    OpenBook book;
    std::string printed;
    book.fileName = dir.file("tarvelin_book.bin");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(book.load());
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "invalid open book\n");
}

TEST(BookBuilder, MissingFilesByTheirNamesInTheWorkingDirectory) {
    // makeBook("white", "black") names the files relative to the working directory.
    TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path);
    OpenBook book;
    testing::internal::CaptureStdout();
    book.makeBook("white", "black");
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    fs::current_path(before);
    EXPECT_EQ(printed, "error file not found: white\nerror file not found: black\n");
    EXPECT_EQ(readFile(dir.file("tarvelin_book.bin")), zero("WHITE") + zero("BLACK"));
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
