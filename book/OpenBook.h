// The opening book: whole lines from the initial position, per side to move; and its builder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

class GenMoves;

constexpr int BOOK_CHAR_OFFSET = 35;

class OpenBook {
public:
    std::string fileName = "tarvelin_book.bin";
    int32_t size = 0;
    const unsigned char* data = nullptr;
    std::string builtInText;
    // The book file's bytes as they were at load: another program may change the file later.
    std::unique_ptr<unsigned char[]> fileText;
    bool fromFile = false;
    // Lines per colour, [0] black, [1] white, as the text holds them: a line without a move counts
    // too, for whether the book is valid.
    int32_t lineCount[2] = {0, 0};
    // How many of them begin with a whole move (two square bytes): only those are kept in lineStart.
    int32_t moveLines[2] = {0, 0};
    // Per colour, the offsets of the lines that hold a move, ordered by their bytes, so that the
    // lines that fit a history lie side by side and a probe looks at no other.
    std::unique_ptr<int32_t[]> lineStart[2];

    OpenBook() = default;
    virtual ~OpenBook();
    OpenBook(const OpenBook&) = delete;
    OpenBook& operator=(const OpenBook&) = delete;

    bool load();
    // Finds the lines of the text at data (size bytes, owned elsewhere) and orders those that hold
    // a move: true when both colours have a line, else "invalid open book" and the book is released.
    bool indexLines();
    // The next book move for the side after the history (from and to squares per move), or "":
    // the move of a line drawn at random, at each call anew, among the lines that fit. A line that
    // holds no move fits only the empty history, and gives nothing when drawn.
    std::string probe(int side, const std::string& history) const;
    // The entries first to last - 1 of lineStart[side]: the lines whose first bytes are the
    // history's squares plus BOOK_CHAR_OFFSET, found by halving: a few dozen lines are compared,
    // however many the book holds.
    struct LineRange {
        int32_t first = 0;
        int32_t last = 0;
    };
    LineRange fittingLines(int side, const std::string& history) const;

    // --- the builder ---
    // What became of one text line of an input file.
    enum class LineOutcome {
        Written,   // encoded (possibly empty: all its words were passed over)
        NoBrace,   // holds no "{": not a line of moves
        Filtered,  // holds a promotion ("=Q", "=R", "=N", "=B") or a mate ("#")
        Dropped,   // a word that is no move on the board
    };

    // Writes `fileName` from the two input files of SAN lines. The new book takes the name only
    // when it is whole; on any failure one line says what failed, and the old file stays as it was.
    bool makeBook(const std::string& whiteFile, const std::string& blackFile);
    // Reads one input file and writes its encoded lines, each with its zero byte, to output.
    // False, after its one line of error, when the file is missing, gives no line, or a write fails.
    bool addLines(const std::string& inputName, std::FILE* output);
    // Encodes one text line into book line bytes (without the zero byte), replaying it on the
    // builder's board; the word that failed is stored in failedWord for a dropped line.
    LineOutcome encodeLine(const std::string& textLine, std::string& encoded, std::string* failedWord = nullptr);
    // The from and to squares of the side's move named by a SAN word on the builder's board.
    bool resolveSan(const std::string& word, int side, int& from, int& to);
    // The builder's board, created by makeBook for a build (or by a caller of encodeLine and
    // resolveSan) and destroyed at its end.
    void startBuilder();
    void endBuilder();

private:
    std::unique_ptr<GenMoves> builder;
    // The book's own draws, seeded by each load. Only probe draws after that, on the one thread
    // that searches, and never while the book loads.
    mutable std::mt19937_64 random;

    void seedDraws();
    // A number from 0 to bound - 1.
    int32_t draw(int32_t bound) const { return int32_t(random() % uint64_t(bound)); }

    void release();
    // The error line for a failed write to the book being built (errno tells why).
    void printWriteError() const;
    // Counting pass (store false) or offset pass (store true) over the book text.
    void scanLines(bool store);
    // After the counting pass: stores the lines that hold a move in lineStart and orders them by
    // their bytes. False when no memory is left for it.
    bool keepLines();
};
