// Moves and squares as text: "e2e4", "e7e8q", "e1g1".
#pragma once

#include <string>

#include "board/Move.h"

std::string squareText(int type, int square, int side);
std::string moveText(const Move& m);
