// Why the board refused text from outside (a FEN, a move word). The board only reports it: the
// program's entry turns it into its message and ends the program.
#pragma once

#include <cstdint>
#include <string>

struct InputError {
    enum class Kind : uint8_t {
        NONE,
        FEN_CHARACTER,  // a placement character that is no piece letter, digit or "/"
        FEN_FORMAT,     // a placement of other than 64 squares, or a side other than "w" or "b"
        MOVE_UNREADABLE,
        MOVE_NO_PIECE,       // the first square of the word is empty
        MOVE_BAD_PROMOTION,  // a fifth letter that names no piece a pawn may become
        MOVE_ILLEGAL,        // a well-formed word that is no legal move of the position
    };
    Kind kind = Kind::NONE;
    std::string text;    // the FEN text or the move word
    char character = 0;  // FEN_CHARACTER: the character
    int from = 0;        // MOVE_NO_PIECE: the square the word names first

    explicit operator bool() const { return kind != Kind::NONE; }
};
