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
    : board(driver), walk(line), budget(positions), guide(moves), guideCount(count), stops(stopsOf) {
    // The entries of earlier proofs, of other roots and games, no longer count.
    if (++board.proofStamp == 0) std::fill(board.proofTable.get(), board.proofTable.get() + TABLE_SIZE, ProofEntry{});
}

uint64_t IterativeDeeping::MateProof::tableKey() const {
    return board.positionKey ^ (board.sideToMove == WHITE ? 0x9E3779B97F4A7C15ULL : 0);
}

IterativeDeeping::ProofEntry& IterativeDeeping::MateProof::entry(uint64_t key) {
    return board.proofTable[size_t(key ^ (key >> 32)) & (TABLE_SIZE - 1)];
}

bool IterativeDeeping::MateProof::recall(int moves, Verdict& verdict) {
    const uint64_t key = tableKey();
    const ProofEntry& e = entry(key);
    if (e.stamp != board.proofStamp || e.key != key || e.halfmoves != walk.halfmoves[walk.count]) return false;
    // A mate within some moves is one within more; none within some is none within fewer.
    if (e.proven ? e.moves > moves : e.moves < moves) return false;
    verdict = e.proven ? Verdict::PROVEN : Verdict::REFUTED;
    return true;
}

IterativeDeeping::MateProof::Verdict IterativeDeeping::MateProof::remember(int moves, Verdict verdict) {
    if (verdict == Verdict::UNKNOWN) return verdict;
    const uint64_t key = tableKey();
    ProofEntry& e = entry(key);
    e.key = key;
    e.stamp = board.proofStamp;
    e.halfmoves = int16_t(walk.halfmoves[walk.count]);
    e.moves = int8_t(moves);
    e.proven = verdict == Verdict::PROVEN;
    return verdict;
}

bool IterativeDeeping::MateProof::visit() {
    if (--budget < 0) return false;
    // A stop, or the move's time limit, ends a long proof as it ends the search.
    if ((budget & 1023) == 0 && stops && stops->mustEnd()) budget = -1;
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

// A node of the proof at the walk's end: how often its position stood before. A verdict that a
// repetition could have changed stays out of the table, and none is read from it below a position
// seen before; so a kept verdict holds however its position is reached (a third occurrence
// needs two before it, and a way there with none seen twice brings at most one).
class IterativeDeeping::MateProof::Node {
public:
    explicit Node(MateProof& of) : proof(of), touchesAtEntry(of.touches), seen(of.walk.occurrencesBefore()) {
        if (seen > 0) {
            ++proof.touches;
            ++proof.pathSeen;
        }
    }
    ~Node() {
        if (seen > 0) --proof.pathSeen;
    }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    bool recall(int moves, Verdict& verdict) const { return proof.pathSeen == 0 && proof.recall(moves, verdict); }
    Verdict keep(int moves, Verdict verdict) const {
        return proof.touches == touchesAtEntry ? proof.remember(moves, verdict) : verdict;
    }

private:
    MateProof& proof;
    const int touchesAtEntry;

public:
    const int seen;
};

IterativeDeeping::MateProof::Verdict IterativeDeeping::MateProof::mateWithin(int moves, bool onLine) {
    if (moves <= 0) return Verdict::REFUTED;
    if (board.listIndex >= LIST_DEPTH - 1 || walk.count + 2 > PV_CAPACITY) return Verdict::UNKNOWN;
    const Node node(*this);
    // The defence drew: a third occurrence, or the hundredth reversible ply.
    if (node.seen >= 2 || walk.fiftyMoves()) return Verdict::REFUTED;
    Verdict known;
    if (node.recall(moves, known)) return known;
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
            return node.keep(moves, v);
        }
        unknown |= v == Verdict::UNKNOWN;
    }
    return node.keep(moves, unknown ? Verdict::UNKNOWN : Verdict::REFUTED);
}

IterativeDeeping::MateProof::Verdict IterativeDeeping::MateProof::defencesLose(int moves, bool onLine) {
    if (board.listIndex >= LIST_DEPTH - 1 || walk.count >= PV_CAPACITY) return Verdict::UNKNOWN;
    const Node node(*this);
    // A third occurrence draws; a mate position never stood before.
    if (node.seen >= 2) return Verdict::REFUTED;
    Verdict known;
    if (node.recall(moves, known)) return known;
    const LegalMovesHere legal(board);
    const MoveList& defences = legal.list;
    // A mate ends the game before the fifty-move rule can.
    if (defences.size == 0) return node.keep(moves, walk.inCheck() ? Verdict::PROVEN : Verdict::REFUTED);
    if (moves <= 0 || walk.fiftyMoves()) return Verdict::REFUTED;
    bool unknown = false;
    for (int i = 0; i < defences.size; ++i) {
        const Move& defence = defences.moves[i];
        if (!visit()) return Verdict::UNKNOWN;
        board.enPassantSquare = legal.enPassantSquare();
        const bool next = followsGuide(defence, onLine);
        walk.push(defence);
        const Verdict v = mateWithin(moves, next);
        walk.pop();
        if (v == Verdict::REFUTED) return node.keep(moves, v);
        unknown |= v == Verdict::UNKNOWN;
    }
    return node.keep(moves, unknown ? Verdict::UNKNOWN : Verdict::PROVEN);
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
