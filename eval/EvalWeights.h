// The evaluation's weights, in centipawns, and its phase bounds, each written once: the terms of
// Eval and the tables of EvalTables.h read them here. A penalty is a positive number that its
// term subtracts.
#pragma once

#include <array>
#include <cstdint>

// Phases by the number of rooks, bishops, knights and queens on the board: the opening from this
// many, the middle game from this many, the endgame below.
constexpr int OPENING_PIECES = 11;
constexpr int MIDDLE_GAME_PIECES = 4;

// Material alone decides when it lies this far outside the window.
constexpr int LAZY_MARGIN = 154;
// For the side to move, in every score.
constexpr int TEMPO = 5;

// King attack: for each piece of a side that attacks the enemy king, and outside the opening a
// bonus by their number (8 and more count as 8).
constexpr int KING_ATTACKER = 30;
inline constexpr std::array<int32_t, 16> KING_ATTACK_BONUS = {0,   0,   8,   16,  32,  64,  128, 256,
                                                              512, 512, 512, 512, 512, 512, 512, 512};

// King zones, outside the opening: added to a side's king-safety sum for each own pawn or piece
// in its own king's zone, subtracted for each own piece in the enemy king's zone and for each
// enemy pawn in its own king's zone.
constexpr int ZONE_DEFENDER = 1;
constexpr int PIECE_IN_ENEMY_ZONE = 2;
constexpr int ENEMY_PAWN_IN_ZONE = 2;

// Pawns.
constexpr int PAWN_KING_ATTACKER = 30;       // on top of KING_ATTACKER
constexpr int EIGHT_ENEMY_PAWNS = 8;         // penalty when the enemy has all eight
constexpr int CENTRE_PAWN = 15;              // on d4, e4, d5 or e5, in the opening
constexpr int SEVENTH_RANK_PAWN = 32;        // outside the opening
constexpr int FREE_SEVENTH_RANK_PAWN = 114;  // and the square ahead holds no black piece
constexpr int UNDEFENDED_PAWN = 5;
constexpr int ISOLATED_PAWN = 3;
constexpr int DOUBLED_ISOLATED_PAWN = 5;
constexpr int DOUBLED_PAWN = 19;  // doubled, not isolated
constexpr int PAWN_WITHOUT_NEIGHBOUR = 2;
// Passed pawns by relative rank 1 to 8: off the d and e files, and on them.
constexpr uint8_t PASSED_PAWN[8] = {0, 0, 0, 13, 19, 40, 100, 200};
constexpr uint8_t PASSED_CENTRE_PAWN[8] = {0, 0, 0, 25, 21, 40, 100, 200};

// Bishops.
constexpr int TRAPPED_BISHOP = 35;  // on a7 behind b6 or h7 behind g6 (for white a2, b3, h2, g3)
constexpr int BISHOP_AT_HOME = 9;   // on its starting square, in the opening
constexpr int BISHOP_PAIR = 18;     // in the endgame

// Knights.
constexpr int KNIGHT_AT_HOME = 9;  // on its starting square, in the opening

// Queens.
constexpr int QUEEN_ON_ENEMY_PAWN_FILE = 3;
constexpr int QUEEN_ALONE_ON_FILE = 3;
constexpr int QUEEN_WITH_BISHOP_DIAGONAL = 2;  // an own bishop on one of its diagonals

// Rooks.
constexpr int ROOK_FILE_FREE_OF_A_COLOUR = 10;  // for each colour with no pawn on its file
constexpr int ROOK_ON_SEVENTH = 10;             // in the middle game
constexpr int HEMMED_ROOK = 13;                 // both row neighbours occupied, outside the opening
constexpr int CONNECTED_ROOKS = 7;              // the outermost two see each other along a line

// Kings.
constexpr int KING_ON_OPEN_FILE = 6;  // outside the opening; or on a file of an enemy rook and own pawns
constexpr int KING_WITHOUT_PAWN = 2;  // no own pawn next to it
// The king tables by ring, from the board's edge inwards.
constexpr int8_t KING_RING_MIDDLE[4] = {-16, -19, -22, -24};
constexpr int8_t KING_RING_END[4] = {30, 32, 34, 36};
