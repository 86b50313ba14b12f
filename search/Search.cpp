#include "search/Search.h"

#include <cstring>

namespace {
// Futility margins over the material balance.
constexpr int FUTILITY_MARGIN_1 = 154, FUTILITY_MARGIN_2 = 392, REDUCTION_MARGIN = 1070;
// Delta pruning in the quiescence search: about a queen, twice that after a promotion.
constexpr int DELTA_MARGIN = 980, DELTA_MARGIN_AFTER_PROMOTION = 1960;

template <int side>
constexpr Bitboard piecesBesidesPawnsAndKing(const Bitboard* pb) {
    return pb[ROOK + side] | pb[BISHOP + side] | pb[KNIGHT + side] | pb[QUEEN + side];
}
}  // namespace

int Search::search(uint64_t key, int depth, int alpha, int beta, PvLine& pv) {
    return sideToMove == WHITE ? searchT<WHITE>(key, depth, alpha, beta, pv)
                               : searchT<BLACK>(key, depth, alpha, beta, pv);
}

template <int side>
int Search::materialBalanceT() const {
    return side == WHITE ? material : -material;
}

void Search::recordMove(const std::string& text) {
    const int from = squareIndex(text.substr(0, 2));
    const int to = squareIndex(text.size() > 2 ? text.substr(2, 2) : std::string());
    moveHistory += char(from < 0 ? 255 : from);
    moveHistory += char(to < 0 ? 255 : to);
}

void Search::updatePv(PvLine& pv, const PvLine& child, const Move& move) {
    // The line keeps at most PV_CAPACITY moves: a longer child line is cut.
    const int tail = child.count < PV_CAPACITY - 1 ? child.count : PV_CAPACITY - 1;
    pv.moves[0] = move;
    if (tail > 0) std::memcpy(pv.moves + 1, child.moves, size_t(tail) * sizeof(Move));
    pv.count = tail + 1;
}

template <int side>
void Search::hashPv(PvLine& pv, int from, int to) const {
    constexpr Bitboard lastRank = side == WHITE ? 0xFF00000000000000ULL : 0xFFULL;
    Move& m = pv.moves[0];
    const int piece = pieceOfSideAt<side>(SQUARE_BIT[from]);
    m.side = side;
    m.from = uint8_t(from);
    m.to = uint8_t(to);
    m.movingPiece = uint8_t(piece);
    m.captured = uint8_t(pieceOfSideAt<side ^ 1>(SQUARE_BIT[to]));
    m.type = uint8_t(castlingRights | KIND_STANDARD);
    m.promotion = -1;
    if (piece == PAWN + side && (SQUARE_BIT[to] & lastRank)) {
        m.promotion = int8_t(QUEEN + side);
        m.type = uint8_t(castlingRights | KIND_PROMOTION);
    }
    m.score = 0;
    m.used = false;
    pv.count = 1;
}

template <int side>
inline bool Search::probeTable(uint64_t key, int d, int alpha, int beta, PvLine& pv, int& hashFrom, int& hashTo,
                               int& cutoff) {
    // e1 (always-replace), then e2 (depth-preferred).
    const uint64_t index = indexOf(key);
    const HashEntry* entries[2] = {&alwaysTable(side, index), &depthTable(side, index)};
    bool pvFromTable = false;
    for (const HashEntry* e : entries) {
        if (e->key != key) continue;
        const int flag = e->flag(), from = e->from(), to = e->to();
        if (from != to && !(flag & 1) && hashFrom < 0) {
            hashFrom = from;
            hashTo = to;
        }
        if (e->depth() < d) continue;
        if (ply == 0) {
            if (flag == HASH_LOWER) addHistory(from, to, 1);
            continue;
        }
        const int score = e->score;
        if (flag == HASH_UPPER) {
            if (score <= alpha) return cutoff = alpha, true;
        } else if (flag == HASH_LOWER) {
            addHistory(from, to, 1);
            if (score >= beta) return cutoff = beta, true;
        } else {
            if (from != to && !pvFromTable) {
                hashPv<side>(pv, from, to);
                pvFromTable = true;
            }
            if (score >= beta) return cutoff = beta, true;
        }
    }
    return false;
}

template <int side>
inline bool Search::nullMoveCuts(uint64_t key, int d, int beta, PvLine& line, int& score) {
    if (noNullMove || d < 3 || bitCount(piecesBesidesPawnsAndKing<side>(pieceBoards)) <= 2) return false;
    // The passed move leaves the record a ply short: a marker keeps its subtree from matching
    // positions of the other side to move.
    noNullMove = true;
    pushKey(0);
    pushKey(key);
    score = -searchT<side ^ 1>(key, d - 1 - (d > 3 ? 3 : 2), -beta, -beta + 1, line);
    popKey();
    noNullMove = false;
    return score >= beta;
}

template <int side>
inline Search::Futility Search::planFutility(int& d, int alpha) const {
    Futility plan;
    if (d > 3) return plan;
    const int balance = materialBalanceT<side>();
    if (alpha < balance + FUTILITY_MARGIN_1) return plan;
    if (d == 3) {
        if (alpha > balance + REDUCTION_MARGIN && bitCount(piecesBesidesPawnsAndKing<side ^ 1>(pieceBoards)) > 3) d = 2;
    } else if (d == 2) {
        if (alpha >= balance + FUTILITY_MARGIN_2) plan = {true, balance + FUTILITY_MARGIN_2};
    } else {
        plan = {true, balance + FUTILITY_MARGIN_1};
    }
    return plan;
}

template <int side>
int Search::searchT(uint64_t key, int depth, int alpha, int beta, PvLine& pv) {
    constexpr int them = side ^ 1;
    if (timeControl.stopped()) return 0;
    if (depth != iterationDepth && isRepetition(key)) return -2 * materialBalanceT<side>();

    const bool inCheck = kingInCheck<side>();
    int d = depth + (inCheck ? 1 : 0);
    if (d == 0) return quiescenceT<side>(alpha, beta, -1, 0);

    // The move that led here left its king en prise: the node ends with the king's capture at
    // its generation. Such a position is never stored, so its probe could only meet another
    // position's key, and is skipped.
    const bool kingTakes = kingInCheck<them>();

    int hashFrom = -1, hashTo = -1, cutoff = 0;
    if (hashSize > 0 && !kingTakes && probeTable<side>(key, d, alpha, beta, pv, hashFrom, hashTo, cutoff))
        return cutoff;

    if ((nodes & 1023) == 0) timeControl.poll(nodes + qnodes);
    ++nodes;

    PvLine line;  // the children's line: count 0 now, not emptied between moves
    int nullScore = 0;
    if (!inCheck && nullMoveCuts<side>(key, d, beta, line, nullScore)) return nullScore;

    int best = -SCORE_INFINITE;
    const Futility futility = inCheck ? Futility{} : planFutility<side>(d, alpha);
    if (futility.prune) best = futility.margin;

    // The hash move is usually searched first: its child's entries start loading while the
    // moves are generated.
    if (d > 1 && hashFrom >= 0) {
        const int piece = pieceOfSideAt<side>(SQUARE_BIT[hashFrom]);
        if (piece != NO_PIECE)
            prefetchEntries<them>(
                childKeyHint(key, piece, piece, hashFrom, hashTo, pieceOfSideAt<them>(SQUARE_BIT[hashTo])));
    }

    // No list left (only absurdly deep lines get here): the static score.
    if (listIndex >= LIST_DEPTH - 1) return evaluate(side, alpha, beta);
    if (kingTakes) return kingCaptureScore(iterationDepth, d);
    openList();
    MoveList& list = currentList();
    const Bitboard friends = sidePieces(side), enemies = sidePieces(them);
    const int32_t enPassant = enPassantSquare;  // consumed by the generation
    if (generateCapturesT<side>(enemies, key)) {
        closeList();
        return kingCaptureScore(iterationDepth, d);
    }
    generateMovesT<side>(friends | enemies);
    if (list.size == 0) {
        closeList();
        return inCheck ? -kingCaptureScore(iterationDepth, d) : -2 * materialBalanceT<side>();
    }
    if (hashFrom >= 0)
        for (int i = 0; i < list.size; ++i)
            if (list.moves[i].from == hashFrom && list.moves[i].to == hashTo) {
                list.moves[i].score = HASH_MOVE_ORDER;
                break;
            }

    const int storeDepth = d - (inCheck ? 1 : 0);
    bool alphaRaised = false;
    const Move* bestMove = nullptr;
    int flag = HASH_UPPER;
    MovePicker picker = pickerOfCurrentList();
    while (Move* move = picker.next()) {
        // Futility pruning; the test of the own king after the move moves only the pieces, as
        // making and taking back the move would leave nothing else changed either.
        if (alphaRaised && futility.prune && move->promotion == -1 &&
            PIECE_VALUE[move->captured] + futility.margin <= alpha &&
            !inCheckAfterT<side>(move->from, move->to, move->kind(), move->movingPiece, move->captured,
                                 move->promotion))
            continue;
        uint64_t childKey = key;
        makeMoveT<side>(*move, childKey, true);
        // The child probes the table (a quiescence child does not); so will, in all likelihood,
        // that of the move after this one, whose subtree begins only after this one's ends.
        if (d > 1) {
            prefetchEntries<them>(childKey);
            if (const Move* following = picker.peekSorted()) prefetchEntries<them>(childKeyHint(*following, key));
        }
        const int lower = best > alpha ? best : alpha;
        const bool realScore = best >= NO_REAL_SCORE;
        ++ply;
        int s = -searchT<them>(childKey, d - 1, -(realScore ? lower + 1 : beta), -lower, line);
        if (s > lower && realScore && s < beta) s = -searchT<them>(childKey, d - 1, -beta, -s + 1, line);
        --ply;
        unmakeMoveT<side>(*move, key, childKey, true);
        // A move whose search a stop cut short has no score: its line is not taken, so the node's
        // line stays that of the moves searched to their end (at the root of the first iteration,
        // the answer).
        if (timeControl.stopped()) {
            closeList();
            return 0;
        }
        if (s > best) best = s;
        move->score = best;
        if (best > alpha) {
            if (best >= beta) {
                const Move cut = *move;
                closeList();
                if (!timeControl.stopped()) store(side, key, storeDepth, HASH_LOWER, best, &cut);
                setHistory(cut.fromSquare(), cut.toSquare(), 1024);
                return best;
            }
            updatePv(pv, line, *move);
            alpha = best;
            bestMove = move;
            flag = HASH_EXACT;
            alphaRaised = true;
        }
    }
    // Every move answered by taking the king, with the king not in check, is a stalemate: a draw,
    // not the mate the king captures alone would make of it.
    if (!inCheck && best <= -MATE_THRESHOLD && !hasLegalMove(side, enPassant)) best = -2 * materialBalanceT<side>();
    if (!timeControl.stopped()) store(side, key, storeDepth, flag, best, bestMove);
    closeList();
    return best;
}

uint64_t Search::childKeyHint(uint64_t key, int piece, int placed, int from, int to, int captured) {
    key ^= RANDOM_PIECE[piece][from] ^ RANDOM_PIECE[placed][to];
    if (captured != NO_PIECE) key ^= RANDOM_PIECE[captured][to];
    return key;
}

uint64_t Search::childKeyHint(const Move& m, uint64_t key) {
    return childKeyHint(key, m.movingPiece, m.promotion >= 0 ? m.promotion : m.movingPiece, m.from, m.to,
                        m.kind() == KIND_EN_PASSANT ? NO_PIECE : m.captured);
}

template <int side>
bool Search::leavesKingAttackedT(const Move& move, uint64_t key) {
    uint64_t childKey = key;
    makeMoveT<side>(move, childKey, false);
    const bool attacked = kingInCheck<side>();
    unmakeMoveT<side>(move, key, childKey, false);
    return attacked;
}

bool Search::hasLegalMove(int side, int32_t enPassant) {
    // A list of its own: the node's list may be the last one.
    Move moves[LIST_CAPACITY];
    MoveList list{moves, 0};
    uint64_t key = 0;  // scratch
    enPassantSquare = enPassant;
    generateLegal(side, list, key);
    return list.size > 0;
}

template <int side>
int Search::quiescenceT(int alpha, int beta, int lastPromotion, int qdepth) {
    constexpr int them = side ^ 1;
    if (timeControl.stopped()) return 0;
    if ((qnodes & 1023) == 0) timeControl.poll(nodes + qnodes);
    ++qnodes;

    const int standPat = evaluate(side, alpha, beta);
    if (standPat >= beta) return beta;
    const int delta = lastPromotion == -1 ? DELTA_MARGIN : DELTA_MARGIN_AFTER_PROMOTION;

    if (listIndex >= LIST_DEPTH - 1) return standPat;
    openList();
    MoveList& list = currentList();
    uint64_t unusedKey = 0;  // the generator and the make take one; the make leaves it alone
    if (generateCapturesT<side>(sidePieces(them), unusedKey)) {
        closeList();
        return quiescenceKingCaptureScore(iterationDepth, qdepth);
    }
    if (list.size == 0) {
        closeList();
        return standPat;
    }

    int best = standPat, a = alpha > standPat ? alpha : standPat;
    MovePicker picker = pickerOfCurrentList();
    while (Move* move = picker.next()) {
        // Delta pruning; the test needs nothing of the board, so the move is not even made.
        if (standPat + delta < alpha && move->promotion == -1 && PIECE_VALUE[move->captured] + standPat + delta <= a)
            continue;
        makeMoveT<side, false>(*move, unusedKey, false);
        const int v = -quiescenceT<them>(-beta, -a, move->promotion, qdepth + 1);
        unmakeMoveT<side>(*move, unusedKey, unusedKey, false);
        if (v > best) best = v;
        if (best >= beta) {
            closeList();
            return beta;
        }
        if (best > a) a = best;
    }
    closeList();
    return a;
}

template int Search::searchT<WHITE>(uint64_t, int, int, int, PvLine&);
template int Search::searchT<BLACK>(uint64_t, int, int, int, PvLine&);
template int Search::quiescenceT<WHITE>(int, int, int, int);
template int Search::quiescenceT<BLACK>(int, int, int, int);
template int Search::materialBalanceT<WHITE>() const;
template int Search::materialBalanceT<BLACK>() const;
template bool Search::leavesKingAttackedT<WHITE>(const Move&, uint64_t);
template bool Search::leavesKingAttackedT<BLACK>(const Move&, uint64_t);
