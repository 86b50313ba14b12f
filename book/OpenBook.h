// The opening book: whole lines from the initial position, per side to move; and its builder.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/Platform.h"

constexpr int BOOK_CHAR_OFFSET = 35;

class OpenBook {
public:
    std::string fileName = "tarvelin_book.bin";
    int32_t size = 0;
    const unsigned char* data = nullptr;
    std::string builtInText;
    bool fromFile = false;
    int32_t lineCount[2] = {0, 0};
    int32_t* lineStart[2] = {nullptr, nullptr};

    OpenBook() = default;
    virtual ~OpenBook();
    OpenBook(const OpenBook&) = delete;
    OpenBook& operator=(const OpenBook&) = delete;

    bool load();
    // The next book move for the side after the history (from and to squares per move), or "".
    std::string probe(int side, const std::string& history) const;

    void makeBook(const std::string& whiteFile, const std::string& blackFile);

private:
    platform::FileMapping mapping;
};
