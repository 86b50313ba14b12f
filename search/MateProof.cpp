#include "search/MateProof.h"

namespace {
bool sameMove(const Move& a, const Move& b) {
    return a.fromSquare() == b.fromSquare() && a.toSquare() == b.toSquare() && a.promotion == b.promotion;
}
// Move ranks of the mating side, as bits: a higher rank is tried first.
constexpr int16_t RANK_CHECK = 2, RANK_TABLE = 4, RANK_KILLER = 1, RANK_GUIDE = 8;
}  // namespace

IterativeDeeping::MateProof::MateProof(IterativeDeeping& driver, LineWalk& line, int positions, const Move* moves,
                                       int count, TimeControl* stopsOf)
    : board(driver), walk(line), budget(positions), guide(moves), guideCount(count), stops(stopsOf) {}

bool IterativeDeeping::MateProof::visit() {
    if (--budget < 0) return false;
    // A stop ends a long proof as it ends the search.
    if ((budget & 1023) == 0 && stops && stops->stopAsked()) budget = -1;
    return budget >= 0;
}

bool IterativeDeeping::MateProof::followsGuide(const Move& move, bool onLine) const {
    return onLine && walk.count < guideCount && sameMove(move, guide[walk.count]);
}

int IterativeDeeping::MateProof::orderAttacks(MoveList& list, int32_t enPassant, int moves, bool onLine) {
    int tableFrom = -1, tableTo = -1;
    board.tableSquares(tableFrom, tableTo);
    const Move& killer = killers[walk.count];
    int kept = 0;
    for (int i = 0; i < list.size; ++i) {
        Move m = list.moves[i];
        // Made and taken back on the board alone, without the walk's record: only the check counts.
        uint64_t key = board.positionKey;
        board.makeMove(m, key, false);
        const bool check = board.sideToMove == WHITE ? board.kingInCheck<BLACK>() : board.kingInCheck<WHITE>();
        board.unmakeMove(m, board.positionKey, key, false);
        board.enPassantSquare = enPassant;
        if (moves <= 1 && !check) continue;
        m.score = (check ? RANK_CHECK : 0) | (m.fromSquare() == tableFrom && m.toSquare() == tableTo ? RANK_TABLE : 0) |
                  (sameMove(m, killer) ? RANK_KILLER : 0) | (followsGuide(m, onLine) ? RANK_GUIDE : 0);
        list.moves[kept++] = m;
    }
    // Few moves: a stable insertion sort by rank keeps generation order among equals.
    for (int i = 1; i < kept; ++i)
        for (int j = i; j > 0 && list.moves[j].score > list.moves[j - 1].score; --j)
            std::swap(list.moves[j], list.moves[j - 1]);
    return kept;
}

IterativeDeeping::MateProof::Verdict IterativeDeeping::MateProof::mateWithin(int moves, bool onLine) {
    if (moves <= 0) return Verdict::REFUTED;
    if (board.listIndex >= LIST_DEPTH - 1 || walk.count + 2 > PV_CAPACITY) return Verdict::UNKNOWN;
    const LegalMovesHere legal(board);
    MoveList& list = legal.list;
    const int tried = orderAttacks(list, legal.enPassantSquare(), moves, onLine);
    bool unknown = false;
    for (int i = 0; i < tried; ++i) {
        const Move& m = list.moves[i];
        if (!visit()) return Verdict::UNKNOWN;
        board.enPassantSquare = legal.enPassantSquare();
        walk.push(m);
        const Verdict v = defencesLose(moves - 1, (m.score & RANK_GUIDE) != 0);
        walk.pop();
        if (v == Verdict::PROVEN) {
            killers[walk.count] = m;
            return v;
        }
        unknown |= v == Verdict::UNKNOWN;
    }
    return unknown ? Verdict::UNKNOWN : Verdict::REFUTED;
}

IterativeDeeping::MateProof::Verdict IterativeDeeping::MateProof::defencesLose(int moves, bool onLine) {
    if (board.listIndex >= LIST_DEPTH - 1 || walk.count >= PV_CAPACITY) return Verdict::UNKNOWN;
    const LegalMovesHere legal(board);
    const MoveList& defences = legal.list;
    // A mate ends the game before the fifty-move rule or a repetition can.
    if (defences.size == 0) return walk.inCheck() ? Verdict::PROVEN : Verdict::REFUTED;
    if (moves <= 0 || walk.drawn()) return Verdict::REFUTED;
    bool unknown = false;
    for (int i = 0; i < defences.size; ++i) {
        const Move& defence = defences.moves[i];
        if (!visit()) return Verdict::UNKNOWN;
        board.enPassantSquare = legal.enPassantSquare();
        const bool next = followsGuide(defence, onLine);
        walk.push(defence);
        const Verdict v = walk.drawn() ? Verdict::REFUTED : mateWithin(moves, next);
        walk.pop();
        if (v == Verdict::REFUTED) return v;
        unknown |= v == Verdict::UNKNOWN;
    }
    return unknown ? Verdict::UNKNOWN : Verdict::PROVEN;
}

bool IterativeDeeping::MateProof::playMate(int moves) {
    if (board.listIndex >= LIST_DEPTH - 1 || walk.count >= PV_CAPACITY) return false;
    const LegalMovesHere legal(board);
    MoveList& list = legal.list;
    const int tried = orderAttacks(list, legal.enPassantSquare(), moves, false);
    for (int i = 0; i < tried; ++i) {
        board.enPassantSquare = legal.enPassantSquare();
        walk.push(list.moves[i]);
        const Verdict v = defencesLose(moves - 1, false);
        if (v == Verdict::PROVEN) {
            if (playDefence(moves - 1)) return true;
            walk.pop();
            return false;
        }
        walk.pop();
        if (v == Verdict::UNKNOWN) return false;
    }
    return false;
}

bool IterativeDeeping::MateProof::playDefence(int moves) {
    if (board.listIndex >= LIST_DEPTH - 1 || walk.count >= PV_CAPACITY) return false;
    const LegalMovesHere legal(board);
    const MoveList& defences = legal.list;
    if (defences.size == 0) return moves == 0 && walk.inCheck();
    // The defence that lasts: no mate in fewer moves after it.
    for (int i = 0; i < defences.size; ++i) {
        board.enPassantSquare = legal.enPassantSquare();
        walk.push(defences.moves[i]);
        const Verdict v = mateWithin(moves - 1, false);
        if (v == Verdict::REFUTED) {
            if (playMate(moves)) return true;
            walk.pop();
            return false;
        }
        walk.pop();
        if (v == Verdict::UNKNOWN) return false;
    }
    return false;
}
