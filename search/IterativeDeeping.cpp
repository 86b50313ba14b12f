#include "search/IterativeDeeping.h"

#include <cstdio>
#include <string>

#include "book/OpenBook.h"
#include "perft/Perft.h"

namespace {
constexpr int MAX_ITERATION = 61;
constexpr int MATE_THRESHOLD = 31900;

// Each line is written whole and flushed at once.
void emit(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

IterativeDeeping::IterativeDeeping() {
    ponderEnabled = true;
    followBook = true;
    useBook = true;
    openBook = new OpenBook();
    useBook = openBook->load();
    if (!useBook) {
        delete openBook;
        openBook = nullptr;
    }
}

IterativeDeeping::~IterativeDeeping() { delete openBook; }

void IterativeDeeping::setUseBook(bool use) {
    useBook = use;
    if (use && openBook) return;
    if (use) {
        openBook = new OpenBook();
        useBook = openBook->load();
        if (useBook) return;
    }
    delete openBook;
    openBook = nullptr;
    useBook = false;
}

std::string IterativeDeeping::scoreText(int score) {
    // King-capture scores: 31999 - (iterationDepth - d) in the main search, 32000 - iterationDepth + q in
    // the quiescence search. Along a line of p plies with one check extension (the mating check) the
    // main search gives 32000 - p and the quiescence search (which starts one ply later) 32001 - p; the
    // side that mates decides the parity of p (even when the engine mates, odd when it is mated), which
    // tells the two apart.
    if (score > MATE_THRESHOLD) {
        int moves = (32000 - score + 1) / 2;
        return "mate " + std::to_string(moves < 1 ? 1 : moves);
    }
    if (score < -MATE_THRESHOLD) {
        int moves = (32000 + score) / 2;
        return "mate -" + std::to_string(moves < 1 ? 1 : moves);
    }
    return "cp " + std::to_string(score);
}

int IterativeDeeping::legalMoves(Move* first, const std::string* text) {
    const int side = sideToMove, savedEnPassant = enPassantSquare;
    uint64_t key = positionKey;
    openList();
    MoveList& list = currentList();
    generateCaptures(side, sidePieces(side ^ 1), sidePieces(side), key);
    generateMoves(side, allPieceBits());
    int count = 0;
    for (int i = 0; i < list.size; ++i) {
        const Move& m = list.moves[i];
        if (text && moveText(m) != *text) continue;
        if (leavesKingAttacked(m, key)) continue;
        if (count++ == 0 && first) *first = m;
    }
    closeList();
    enPassantSquare = savedEnPassant;
    return count;
}

bool IterativeDeeping::isLegalRootMove(const Move& move) {
    const int savedEnPassant = enPassantSquare;
    const bool legal = move.side == sideToMove && !leavesKingAttacked(move, positionKey);
    enPassantSquare = savedEnPassant;
    return legal;
}

bool IterativeDeeping::isLegalReply(const Move& move, const std::string& reply) {
    const int savedEnPassant = enPassantSquare;
    const uint64_t savedKey = positionKey;
    enPassantSquare = -1;  // the root's en-passant right ends with the move, as its capture generation would end it
    makeMove(move, positionKey, false);
    sideToMove ^= 1;
    const bool legal = legalMoves(nullptr, &reply) > 0;
    sideToMove ^= 1;
    unmakeMove(move, savedKey, positionKey, false);
    enPassantSquare = savedEnPassant;
    return legal;
}

int IterativeDeeping::rootSearch(int alpha, int beta, PvLine& line, int rootEnPassant) {
    // Every root call searches the position as it stands: the previous call consumed its en-passant state.
    enPassantSquare = rootEnPassant;
    const int score = search(positionKey, iterationDepth, alpha, beta, line);
    enPassantSquare = rootEnPassant;
    return score;
}

void IterativeDeeping::run() {
    const uint32_t ticket = goTicket.load();
    searchMutex.lock();
    running = 2;
    if (stopRequests.load() != ticket) running = 0;  // a stop that came before the search began
    startTime = wallClockMs();
    clearHistory();
    clearAge();
    const int64_t t0 = wallClockMs();

    if (useBook && followBook && openBook) {
        const std::string text = openBook->probe(sideToMove, moveHistory);
        if (!text.empty()) {
            Move move;
            const int mover = parseMoveText(text, move);
            makeMove(move, positionKey, true);
            sideToMove = uint8_t(mover ^ 1);
            emit("bestmove " + text + "\n");
            recordMove(text);
            searchMutex.unlock();
            --pendingSearches;
            return;
        }
        followBook = false;
    }

    ply = 0;
    listIndex = 0;
    Move firstLegal{};
    if (legalMoves(&firstLegal, nullptr) == 0) {
        // Checkmate, stalemate or no king: there is no move to play.
        emit("bestmove 0000\n");
        searchMutex.unlock();
        --pendingSearches;
        return;
    }

    // Until an iteration completes, the first legal move in generation order.
    Move bestMove = firstLegal;
    std::string ponderText;
    const int rootEnPassant = enPassantSquare;
    PvLine rootLine;
    int previous = 0;
    for (int i = 1; running.load() != 0; ++i) {
        nodes = qnodes = 0;
        listIndex = 0;
        iterationDepth = i;
        const int m = aspirationSearch(i, previous, [&](int alpha, int beta) {
            rootLine.count = 0;
            return rootSearch(alpha, beta, rootLine, rootEnPassant);
        });
        if (running.load() == 0) break;  // interrupted: the previous iteration stands
        if (i == 2) {
            int32_t expected = 2;  // from now on the time limit applies; a stop meanwhile stays
            running.compare_exchange_strong(expected, 1);
        }

        const bool hasLine = rootLine.count > 0;
        const int score = hasLine ? rootLine.moves[0].score : m;
        std::string pvText;
        ponderText.clear();
        if (hasLine && isLegalRootMove(rootLine.moves[0])) {
            bestMove = rootLine.moves[0];
            for (int k = 0; k < rootLine.count; ++k) pvText += moveText(rootLine.moves[k]) + " ";
            if (rootLine.count > 1) ponderText = moveText(rootLine.moves[1]);
        } else {
            // Every move scored as losing the king: any legal move is as good.
            bestMove = firstLegal;
            pvText = moveText(bestMove) + " ";
        }
        if (hasLine) addHistory(rootLine.moves[0].fromSquare(), rootLine.moves[0].toSquare(), 2048);

        const int64_t elapsed = wallClockMs() - t0;
        emit("info score " + scoreText(score) + " depth " + std::to_string(i) + " nodes " +
             std::to_string(nodes + qnodes) + " time " + std::to_string(elapsed) + " pv " + pvText + "\n");
        if (running.load() == 0 || i == MAX_ITERATION || i >= maxIterationDepth) break;
        previous = m;
    }

    const std::string text = moveText(bestMove);
    std::string result = "bestmove " + text;
    if (ponderEnabled && !ponderText.empty() && isLegalReply(bestMove, ponderText)) result += " ponder " + ponderText;
    emit(result + "\n");
    recordMove(text);
    searchMutex.unlock();
    --pendingSearches;
}
