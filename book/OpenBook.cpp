// The opening book reader: loading the book text and choosing the next book move.
#include "book/OpenBook.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "board/BitBoard.h"
#include "board/GenMoves.h"
#include "book/BuiltInBook.h"
#include "platform/Platform.h"

namespace {
// The first and last byte values a book line can hold: squares 0..63 plus 35.
constexpr int LOWEST_BOOK_BYTE = BOOK_CHAR_OFFSET;
constexpr int HIGHEST_BOOK_BYTE = BOOK_CHAR_OFFSET + 63;

bool markerAt(const unsigned char* data, int32_t size, int32_t at, const char* marker) {
    return size - at >= 6 && std::memcmp(data + at, marker, 6) == 0;
}

bool isSquareByte(unsigned char value) { return value >= LOWEST_BOOK_BYTE && value <= HIGHEST_BOOK_BYTE; }

// The whole file as it is now, into memory of the book's own. expected is its size when asked a
// moment ago; the file may have changed since. False when it cannot be opened or read, holds more
// than a book can, or no memory is left for it.
bool readWhole(const std::string& name, int64_t expected, std::unique_ptr<unsigned char[]>& text, int32_t& length) {
    constexpr size_t LARGEST = size_t(std::numeric_limits<int32_t>::max());
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (!file) return false;
    // Room for exactly the expected bytes: a probe that read past the text would be caught.
    size_t capacity = size_t(std::min<int64_t>(std::max<int64_t>(expected, 0), int64_t(LARGEST)));
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[capacity > 0 ? capacity : 1]);
    size_t used = 0;
    bool read = buffer != nullptr;
    while (read) {
        used += std::fread(buffer.get() + used, 1, capacity - used, file);
        const int next = used < capacity ? EOF : std::fgetc(file);
        if (next == EOF) {
            read = !std::ferror(file);  // a directory, for one, opens but cannot be read
            break;
        }
        // The file grew since its size was asked.
        const size_t larger = capacity == 0 ? 4096 : capacity > LARGEST / 2 ? LARGEST : capacity * 2;
        std::unique_ptr<unsigned char[]> grown(capacity < LARGEST ? new (std::nothrow) unsigned char[larger] : nullptr);
        read = grown != nullptr;
        if (read) {
            std::memcpy(grown.get(), buffer.get(), used);
            grown[used++] = static_cast<unsigned char>(next);
            buffer = std::move(grown);
            capacity = larger;
        }
    }
    std::fclose(file);
    if (!read) return false;
    text = std::move(buffer);
    length = int32_t(used);
    return true;
}
}  // namespace

OpenBook::~OpenBook() {
    release();
    endBuilder();
}

void OpenBook::release() {
    lineStart[WHITE].reset();
    lineStart[BLACK].reset();
    fileText.reset();
    fromFile = false;
    lineCount[WHITE] = lineCount[BLACK] = 0;
    moveLines[WHITE] = moveLines[BLACK] = 0;
    data = nullptr;
}

void OpenBook::scanLines(bool store) {
    int colour = -1;
    int32_t stored[2] = {0, 0};
    int32_t at = 0;
    while (at < size) {
        // The six-byte markers include their zero byte ("WHITE" and "BLACK" and the 0).
        if (markerAt(data, size, at, "WHITE")) {
            colour = WHITE;
            at += 6;
        } else if (markerAt(data, size, at, "BLACK")) {
            colour = BLACK;
            at += 6;
        }
        // A marker that ends the text is followed by no line.
        if (at >= size) break;
        if (data[at] == 0) {
            // A run of zero bytes is as many empty lines, and no marker starts inside it.
            const int32_t run = at;
            while (at < size && data[at] == 0) ++at;
            if (colour >= 0 && !store) lineCount[colour] += at - run;
            continue;
        }
        const int32_t start = at;
        const void* zero = std::memchr(data + at, 0, size_t(size - at));
        at = zero ? int32_t(static_cast<const unsigned char*>(zero) - data) : size;
        if (colour >= 0) {
            const bool holdsMove = at - start >= 2 && isSquareByte(data[start]) && isSquareByte(data[start + 1]);
            if (!store) {
                ++lineCount[colour];
                moveLines[colour] += holdsMove;
            } else if (holdsMove && stored[colour] < moveLines[colour]) {
                lineStart[colour][stored[colour]++] = start;
            }
        }
        ++at;  // past the zero byte (or past the end of a text whose last line has none)
    }
}

bool OpenBook::load() {
    release();
    const int64_t fileBytes = platform::fileSize(fileName);
    if (fileBytes < 0) {
        fromFile = false;
        builtInText.assign(book::BUILT_IN_BOOK.data(), book::BUILT_IN_BOOK.size());
        for (char& c : builtInText)
            if (c == 1) c = 0;
        size = int32_t(builtInText.size());
        data = reinterpret_cast<const unsigned char*>(builtInText.data());
    } else {
        fromFile = true;
        if (fileBytes > std::numeric_limits<int32_t>::max() || !readWhole(fileName, fileBytes, fileText, size)) {
            std::printf("error on load open book\n");
            release();
            return false;
        }
        if (size == 0) {
            std::printf("%s\n", platform::EMPTY_BOOK_MESSAGE);
            release();
            return false;
        }
        data = fileText.get();
    }
    return indexLines();
}

bool OpenBook::indexLines() {
    lineStart[WHITE].reset();
    lineStart[BLACK].reset();
    lineCount[WHITE] = lineCount[BLACK] = 0;
    moveLines[WHITE] = moveLines[BLACK] = 0;
    if (data) scanLines(false);
    if (lineCount[WHITE] > 0 && lineCount[BLACK] > 0) {
        if (!keepLines()) {
            std::printf("error on load open book\n");
            release();
            return false;
        }
        seedDraws();
        return true;
    }

    std::printf("invalid open book\n");
    release();
    return false;
}

bool OpenBook::keepLines() {
    // Only the lines that hold a move take room: a text of zero bytes is all lines, and needs none.
    for (int colour : {WHITE, BLACK}) {
        if (moveLines[colour] == 0) continue;
        lineStart[colour].reset(new (std::nothrow) int32_t[size_t(moveLines[colour])]);
        if (!lineStart[colour]) return false;
    }
    scanLines(true);
    // Lines that begin alike come together; a line's end comes before any byte.
    const unsigned char* text = data;
    const size_t length = size_t(size);
    auto before = [text, length](int32_t a, int32_t b) {
        for (size_t i = size_t(a), j = size_t(b);; ++i, ++j) {
            const unsigned char x = i < length ? text[i] : 0, y = j < length ? text[j] : 0;
            if (x != y) return x < y;
            if (x == 0) return false;
        }
    };
    for (int colour : {WHITE, BLACK})
        std::sort(lineStart[colour].get(), lineStart[colour].get() + moveLines[colour], before);
    return true;
}

void OpenBook::seedDraws() {
    // Engines started within the same second, and books loaded within the same tick, must not
    // draw alike: the clocks at their finest, the process, the object and a count of loads.
    static std::atomic<uint32_t> loads{0};
    const uint64_t wall = uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    const uint64_t ticks = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    const uint64_t self = uint64_t(reinterpret_cast<uintptr_t>(this));
    std::seed_seq seeds{uint32_t(wall),
                        uint32_t(wall >> 32),
                        uint32_t(ticks),
                        uint32_t(ticks >> 32),
                        uint32_t(self),
                        uint32_t(self >> 32),
                        uint32_t(platform::processId()),
                        loads.fetch_add(1, std::memory_order_relaxed)};
    random.seed(seeds);
}

OpenBook::LineRange OpenBook::fittingLines(int side, const std::string& history) const {
    if (!data || (side != WHITE && side != BLACK) || moveLines[side] == 0) return {};
    const int32_t* starts = lineStart[side].get();
    const int32_t* end = starts + moveLines[side];
    // Where a line stands against the history in the lines' order: before (-1) the lines that
    // fit, among them (0), or after (1). A line's end comes before every byte.
    auto against = [&](int32_t start) {
        for (size_t j = 0; j < history.size(); ++j) {
            const size_t at = size_t(start) + j;
            const unsigned char held = at < size_t(size) ? data[at] : 0;
            const unsigned char wanted =
                static_cast<unsigned char>(static_cast<unsigned char>(history[j]) + BOOK_CHAR_OFFSET);
            if (held == 0) return -1;
            if (held != wanted) return held < wanted ? -1 : 1;
        }
        return 0;
    };
    const int32_t* first = std::partition_point(starts, end, [&](int32_t start) { return against(start) < 0; });
    const int32_t* last = std::partition_point(first, end, [&](int32_t start) { return against(start) == 0; });
    return {int32_t(first - starts), int32_t(last - starts)};
}

std::string OpenBook::probe(int side, const std::string& history) const {
    if (!data || (side != WHITE && side != BLACK)) return std::string();
    const size_t n = history.size();
    const LineRange fit = fittingLines(side, history);
    const int32_t withMoves = fit.last - fit.first;
    // Every line fits the empty history, those that hold no move too: they end there.
    const int32_t fitting = withMoves + (n == 0 ? lineCount[side] - moveLines[side] : 0);
    if (fitting == 0) return std::string();
    // Each line that fits is drawn alike.
    const int32_t drawn = draw(fitting);
    if (drawn >= withMoves) return std::string();
    const int32_t start = lineStart[side][fit.first + drawn];
    // The line drawn ends at the history, or its next bytes name no square (a corrupt book).
    if (size_t(size - start) < n + 2) return std::string();
    const unsigned char from = data[size_t(start) + n], to = data[size_t(start) + n + 1];
    if (!isSquareByte(from) || !isSquareByte(to)) return std::string();
    return std::string(SQUARE_NAME[from - BOOK_CHAR_OFFSET].text) + SQUARE_NAME[to - BOOK_CHAR_OFFSET].text;
}
