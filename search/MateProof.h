// Mates proved against every defence, on the driver's board through a line walk, within a budget
// of positions: what the info lines print as "mate N" must hold whatever the other side plays.
#pragma once

#include "search/LineWalk.h"

// A verdict the proof keeps for a position it reaches again by another way: the mating side to
// move, or the defending side, with `moves` to mate.
struct IterativeDeeping::ProofEntry {
    uint64_t key = 0;
    uint32_t stamp = 0;  // the proof it belongs to
    int16_t halfmoves = 0;
    int8_t moves = 0;
    int8_t proven = 0;  // else refuted
};

struct IterativeDeeping::MateProof {
    enum class Verdict { PROVEN, REFUTED, UNKNOWN };
    static constexpr int TABLE_SIZE = 1 << 16;

    // guide: the search's line from the walk's position, tried first where play follows it. What
    // ends the search of `stops` (a stop, its time limit) ends the proof, which then proves nothing.
    MateProof(IterativeDeeping& driver, LineWalk& line, int positions, const Move* guide, int guideCount,
              TimeControl* stops);

    // With the mating side to move: is there a mate in at most `moves` moves?
    Verdict mateWithin(int moves, bool onLine);
    // With the defending side to move: is it mated, or does every move lose to a mate in at most
    // `moves` moves? A draw by the rules on the way is an escape.
    Verdict defencesLose(int moves, bool onLine);
    // Play on the walk a mate of exactly `moves` moves against the longest defence, from a
    // position where no shorter mate exists: the mating side to move, or the defending side.
    // False, with the walk as it was, when the budget does not tell.
    bool playMate(int moves);
    bool playDefence(int moves);

    bool exhausted() const { return budget < 0; }

private:
    IterativeDeeping& board;
    LineWalk& walk;
    int budget;
    const Move* guide;
    int guideCount;
    TimeControl* stops;
    // By ply: the last move that mated there; a sibling defence often loses to it too.
    Move killers[PV_CAPACITY + 1] = {};

    // One position more; false once the budget or a stop ends the proof.
    bool visit();
    // Positions seen before met on the way, and on the walk now: see Node.
    int touches = 0;
    int pathSeen = 0;
    class Node;
    uint64_t tableKey() const;
    ProofEntry& entry(uint64_t key);
    bool recall(int moves, Verdict& verdict);
    Verdict remember(int moves, Verdict verdict);
    bool followsGuide(const Move& move, bool onLine) const;
    // The mating side's moves in the order they are tried: the guide's, the killer, the table's,
    // then checks. The last move of a mate gives check, so with one move left only checks.
    int orderAttacks(MoveList& list, int32_t enPassant, int moves, bool onLine);
};
