// Text from outside that the board refused ends the program: its message, then status 1.
#pragma once

#include "board/ChessBoard.h"
#include "board/InputError.h"

// Bad input is no fault of the engine: no assertion report. A move word's message may show the
// board as the word found it.
[[noreturn]] void stopOnBadInput(const ChessBoard& board, const InputError& error);
