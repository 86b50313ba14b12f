/*
 * Turns a refused input into one message on standard output, picked by the kind of error, and ends
 * the process with status 1; the board serves only the messages about moves.
 */
#include "protocol/BadInput.h"

#include <cstdio>
#include <cstdlib>

void stopOnBadInput(const ChessBoard& board, const InputError& error) {
    const char* text = error.text.c_str();
    switch (error.kind) {
        case InputError::Kind::FEN_CHARACTER:
            std::printf("Bad FEN position format (%c) %s\n", error.character, text);
            break;
        case InputError::Kind::FEN_FORMAT: std::printf("Bad FEN position format %s\n", text); break;
        case InputError::Kind::MOVE_NO_PIECE:
            board.displayUnlessUci();
            std::printf("fenStr: %s from: %d\n", text, error.from);
            break;
        case InputError::Kind::MOVE_BAD_PROMOTION: std::printf("Bad promotion in move %s\n", text); break;
        case InputError::Kind::MOVE_ILLEGAL:
            std::printf("Illegal move %s in position %s\n", text, board.toFen().c_str());
            break;
        case InputError::Kind::MOVE_UNREADABLE:
        // The text is the whole message; printing it through %s keeps a percent sign in it from
        // acting as a format.
        case InputError::Kind::NONE: std::printf("%s\n", text); break;
    }
    std::fflush(stdout);
    std::exit(1);
}
