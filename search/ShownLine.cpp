// The line an iteration prints: the search's line replayed as a GUI would, completed to its mate
// from the table, and its mate proved, or replaced by one that is.
#include <algorithm>

#include "search/MateProof.h"

namespace {
bool sameMove(const Move& a, const Move& b) {
    return a.fromSquare() == b.fromSquare() && a.toSquare() == b.toSquare() && a.promotion == b.promotion;
}

// Calls take(from, to) for each move the table holds for the position on the board, until one
// takes it.
template <class Take>
bool anyTableMove(const IterativeDeeping& board, Take&& take) {
    if (board.hashSize <= 0) return false;
    const int side = board.sideToMove;
    const uint64_t index = board.indexOf(board.positionKey);
    for (const HashEntry* e : {&board.alwaysTable(side, index), &board.depthTable(side, index)})
        if (e->key == board.positionKey && e->from() != e->to() && take(e->from(), e->to())) return true;
    return false;
}
}  // namespace

ShownScore IterativeDeeping::shownScore(int score, const ShownLine& line) {
    ShownScore shown;
    shown.centipawns = line.endsInDraw ? 0 : score;
    // After an odd number of plies the side to move at the root has mated; after an even one it is mated.
    if (line.endsInMate && line.mateProven)
        shown.mateMoves = line.count % 2 == 1 ? (line.count + 1) / 2 : -(line.count / 2);
    return shown;
}

std::string IterativeDeeping::ShownLine::text() const {
    std::string words;
    for (int i = 0; i < count; ++i) words += moveText(moves[i]) + " ";
    return words;
}

bool IterativeDeeping::tableMove(Move& move) {
    return anyTableMove(*this, [&](int from, int to) {
        std::string text = std::string(SQUARE_NAME[from].text) + SQUARE_NAME[to].text;
        // A pawn that reaches the last rank becomes a queen, as the search reads a table move.
        const int side = sideToMove;
        if ((pieceBoards[PAWN + side] & SQUARE_BIT[from]) && RANK_OF[to] == (side == WHITE ? 7 : 0)) text += 'q';
        return findLegalMove(text, move);
    });
}

void IterativeDeeping::tableSquares(int& from, int& to) const {
    from = to = -1;
    anyTableMove(*this, [&](int tableFrom, int tableTo) {
        from = tableFrom;
        to = tableTo;
        return true;
    });
}

IterativeDeeping::ShownLine IterativeDeeping::showLine(const PvLine& line, int score, int proofPositions,
                                                       bool stoppable) {
    // Moves from the table are not checked by the search: each is replayed here, as a GUI would.
    const EnPassantKept kept(*this);
    const int rootSide = sideToMove;
    LineWalk walk(*this);
    LineWalk::End end = LineWalk::End::NONE;
    for (int i = 0; i < line.count && end == LineWalk::End::NONE; ++i) {
        Move move;
        if (!findLegalMove(moveText(line.moves[i]), move)) break;
        walk.push(move);
        end = walk.end();
    }
    const bool claimsMate = isMateScore(score);
    const bool rootMates = score > 0;
    // A mate found within a few hundred positions, or none: the line goes out with every iteration.
    int budget = 500;
    if (claimsMate && end == LineWalk::End::NONE && completeMate(walk, rootMates ? rootSide : rootSide ^ 1, budget))
        end = LineWalk::End::MATE;
    // The moves of the line's own mate, when it shows one of the side the score says.
    const int claim =
        claimsMate && end == LineWalk::End::MATE && (walk.count % 2 == 1) == rootMates ? (walk.count + 1) / 2 : 0;
    ShownLine shown;
    shown.mateProven = showProvedMate(walk, claimsMate, rootMates, claim, score, proofPositions, stoppable);
    shown.count = walk.count;
    shown.endsInMate = shown.mateProven || end == LineWalk::End::MATE;
    shown.endsInDraw = !shown.mateProven && end == LineWalk::End::OTHER;
    std::copy(walk.played, walk.played + walk.count, shown.moves);
    return shown;
}

bool IterativeDeeping::completeMate(LineWalk& walk, int mating, int& budget) {
    if (walk.count >= PV_CAPACITY) return false;
    Move move;
    if (sideToMove == mating) {
        if (--budget < 0 || !tableMove(move)) return false;
        walk.push(move);
        const LineWalk::End end = walk.end();
        if (end == LineWalk::End::MATE || (end == LineWalk::End::NONE && completeMate(walk, mating, budget)))
            return true;
        walk.pop();
        return false;
    }
    // Every reply of the mated side loses: the line shows the first that the table mates.
    const LegalMovesHere legal(*this);
    const MoveList& replies = legal.list;
    bool mated = false;
    for (int i = 0; i < replies.size && !mated && budget > 0; ++i) {
        --budget;
        enPassantSquare = legal.enPassantSquare();
        walk.push(replies.moves[i]);
        mated = walk.end() == LineWalk::End::NONE && completeMate(walk, mating, budget);
        if (!mated) walk.pop();
    }
    return mated;
}

bool IterativeDeeping::showProvedMate(LineWalk& walk, bool claimsMate, bool rootMates, int claim, int score,
                                      int positions, bool stoppable) {
    if (walk.count == 0) return false;
    // What was proved holds for this position in this game only.
    uint64_t game = positionKey ^ sideToMove;
    for (const uint64_t key : record.keys) game = game * 0x100000001B3ULL ^ key;
    if (game != proof.game) proof = {std::string(), 0, ProvedLine{}, ProvedLine{}, game};
    ProvedLine original;
    original.count = walk.count;
    std::copy(walk.played, walk.played + walk.count, original.moves);
    const ProvedLine* mate = nullptr;
    if (claimsMate) {
        std::string tried = rootMates ? "+" : "-";
        for (int i = 0; i < original.count; ++i) tried += moveText(original.moves[i]);
        // The same line again: what its proof gave stands, unless the budget has grown enough to
        // tell more.
        if (tried != proof.tried || (proof.found.count == 0 && positions >= 2 * proof.positions)) {
            proof.tried = tried;
            proof.positions = positions;
            proof.found.count = 0;
            if (proveMate(walk, rootMates, claim, score, positions, stoppable)) {
                proof.found.count = walk.count;
                std::copy(walk.played, walk.played + walk.count, proof.found.moves);
                proof.last = proof.found;
            }
        }
        if (proof.found.count > 0) mate = &proof.found;
    }
    // A mate proved in an earlier iteration holds while the search keeps its first move.
    if (!mate && proof.last.count > 0 && sameMove(proof.last.moves[0], original.moves[0])) mate = &proof.last;
    const ProvedLine& shown = mate ? *mate : original;
    walk.popAll();
    for (int i = 0; i < shown.count; ++i) walk.push(shown.moves[i]);
    return mate != nullptr;
}

bool IterativeDeeping::proveMate(LineWalk& walk, bool rootMates, int claim, int score, int positions, bool stoppable) {
    using Verdict = MateProof::Verdict;
    Move guide[PV_CAPACITY];
    const int guideCount = walk.count;
    std::copy(walk.played, walk.played + walk.count, guide);
    walk.popAll();
    MateProof prover(*this, walk, positions, guide, guideCount, stoppable ? &timeControl : nullptr);
    // Mates of n moves from the root. The mating side's first move is the line's, the search's
    // choice; a mated side's must last as long as its best defence.
    if (rootMates) walk.push(guide[0]);
    auto verdict = [&](int n) { return prover.defencesLose(rootMates ? n - 1 : n, true); };
    auto play = [&](int n) {
        if (n == claim) {
            for (int i = walk.count; i < guideCount; ++i) walk.push(guide[i]);
            return true;
        }
        if (rootMates) return prover.playDefence(n - 1);
        walk.push(guide[0]);
        return prover.mateWithin(n - 1, false) == Verdict::REFUTED && prover.playMate(n);
    };
    // The line's own mate first; without one, the distance the score tells, which the check
    // extensions make shorter than the mate, never longer.
    int n = claim > 0 ? claim
                      : std::max(1, rootMates ? (SCORE_INFINITE - 1 - score) / 2 : (SCORE_INFINITE - 2 + score) / 2);
    Verdict v = verdict(n);
    if (v == Verdict::UNKNOWN) return false;
    if (v == Verdict::PROVEN) {
        // Proved, but maybe not the shortest: shorter ones until one is refuted. The line's own
        // needs no such search, as the line shows as many moves.
        if (n != claim)
            while (n > 1 && (v = verdict(n - 1)) == Verdict::PROVEN) --n;
        return play(n);
    }
    // Refuted: longer ones, until one is proved.
    const int longest = rootMates ? (PV_CAPACITY + 1) / 2 : PV_CAPACITY / 2;
    while (++n <= longest) {
        v = verdict(n);
        if (v == Verdict::UNKNOWN) return false;
        if (v == Verdict::PROVEN) return play(n);
    }
    return false;
}
