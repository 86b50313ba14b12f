#include "search/IterativeDeeping.h"

#include <cstdio>
#include <string>

#include "book/OpenBook.h"

namespace {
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

IterativeDeeping::~IterativeDeeping() {
    // The search thread uses this object: it must have ended first.
    stopAndWait();
    delete openBook;
}

void IterativeDeeping::setUseBook(bool use) {
    stopAndWait();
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

void IterativeDeeping::setHashMb(int mb) {
    stopAndWait();
    setHashSize(mb);
}

void IterativeDeeping::clearTable() {
    stopAndWait();
    clearHash();
}

void IterativeDeeping::setNullMove(bool on) {
    stopAndWait();
    noNullMove = !on;
}

void IterativeDeeping::setPonderEnabled(bool on) {
    stopAndWait();
    ponderEnabled = on;
}

void IterativeDeeping::newGame() {
    stopAndWait();
    loadFen(std::string());
    followBook = true;
    moveHistory.clear();
    clearHash();
}

void IterativeDeeping::setPosition(PositionStart start, const std::string& fen, const std::vector<std::string>& moves) {
    stopAndWait();
    keyHistoryCount = 0;
    followBook = false;
    if (start == PositionStart::START_POSITION) {
        followBook = true;
        moveHistory.clear();
        setUseBook(useBook);
        loadFen(std::string());
    } else if (start == PositionStart::FEN) {
        // A game from a FEN starts its own record of moves.
        moveHistory.clear();
        nodes = qnodes = 0;
        ply = 0;
        sideToMove = uint8_t(loadFen(fen) ? WHITE : BLACK);
        pushKey(positionKey);
    }
    for (const std::string& word : moves) {
        playMoveWord(word);
        recordMove(word);
    }
}

void IterativeDeeping::prepareSearch(const SearchLimits& limits) {
    maxIterationDepth = limits.maxDepth < 1 ? 1 : limits.maxDepth > MAX_ITERATION ? MAX_ITERATION : limits.maxDepth;
    analysing = limits.infinite;
    {
        std::lock_guard<std::mutex> lock(searchMutex);
        stopRequested = false;
    }
    timeControl.begin(limits, sideToMove == WHITE);
}

void IterativeDeeping::go(const SearchLimits& limits) {
    stopAndWait();
    displayUnlessUci();
    prepareSearch(limits);
    mayHoldResult = true;
    if (start()) return;
    // No thread to be had: search on this one, and answer at once.
    mayHoldResult = false;
    run();
}

void IterativeDeeping::think(const SearchLimits& limits) {
    stopAndWait();
    prepareSearch(limits);
    mayHoldResult = false;
    run();
}

void IterativeDeeping::stop() {
    {
        std::lock_guard<std::mutex> lock(searchMutex);
        stopRequested = true;
        timeControl.stop();
    }
    released.notify_all();
}

void IterativeDeeping::stopAndWait() {
    stop();
    join();
}

void IterativeDeeping::ponderhit() {
    {
        std::lock_guard<std::mutex> lock(searchMutex);
        timeControl.ponderhit();
    }
    released.notify_all();
}

std::string IterativeDeeping::scoreText(int score) {
    return isMateScore(score) ? "mate " + std::to_string(mateMoves(score)) : "cp " + std::to_string(score);
}

int IterativeDeeping::legalMoves(Move* first) {
    const EnPassantKept kept(*this);
    const int side = sideToMove;
    uint64_t key = positionKey;
    openList();
    MoveList& list = currentList();
    generateCaptures(side, sidePieces(side ^ 1), sidePieces(side), key);
    generateMoves(side, allPieceBits());
    int count = 0;
    for (int i = 0; i < list.size; ++i) {
        const Move& m = list.moves[i];
        if (leavesKingAttacked(m, key)) continue;
        if (count++ == 0 && first) *first = m;
    }
    closeList();
    return count;
}

bool IterativeDeeping::isLegalRootMove(const Move& move) {
    const EnPassantKept kept(*this);
    return move.side == sideToMove && !leavesKingAttacked(move, positionKey);
}

bool IterativeDeeping::isLegalReply(const Move& move, const std::string& reply) {
    const EnPassantKept kept(*this);
    const uint64_t savedKey = positionKey;
    enPassantSquare = -1;  // the root's en-passant right ends with the move, as its capture generation would end it
    makeMove(move, positionKey, false);
    sideToMove ^= 1;
    Move replyMove;
    const bool legal = findLegalMove(reply, replyMove);
    sideToMove ^= 1;
    unmakeMove(move, savedKey, positionKey, false);
    return legal;
}

std::string IterativeDeeping::playableText(const PvLine& line, int& count) {
    // Moves from the table are not checked by the search: each is replayed here, as a GUI would.
    const EnPassantKept kept(*this);
    Move played[PV_CAPACITY];
    uint64_t keys[PV_CAPACITY];
    std::string text;
    count = 0;
    while (count < line.count) {
        const std::string word = moveText(line.moves[count]);
        Move move;
        if (!findLegalMove(word, move)) break;
        text += word + " ";
        keys[count] = positionKey;
        enPassantSquare = -1;  // the move ends the right, as the capture generation of its node would
        makeMove(move, positionKey, false);
        sideToMove ^= 1;
        played[count++] = move;
        const bool inCheck = sideToMove == WHITE ? kingInCheck<WHITE>() : kingInCheck<BLACK>();
        if (inCheck && legalMoves(nullptr) == 0) break;  // mate: nothing can follow
    }
    for (int k = count - 1; k >= 0; --k) {
        sideToMove ^= 1;
        unmakeMove(played[k], keys[k], positionKey, false);
    }
    return text;
}

int IterativeDeeping::rootSearch(int alpha, int beta, PvLine& line) {
    // Every root call searches the position as it stands, en-passant right included.
    const EnPassantKept kept(*this);
    return search(positionKey, iterationDepth, alpha, beta, line);
}

void IterativeDeeping::run() {
    // Every way a search ends gives one line, printed here and only here.
    answer(searchResult());
}

void IterativeDeeping::answer(const std::string& line) {
    if (mayHoldResult) {
        // Analysis and pondering answer only when told, however early the search ended.
        std::unique_lock<std::mutex> lock(searchMutex);
        released.wait(lock, [this] { return stopRequested || (!analysing && !timeControl.pondering.load()); });
    }
    emit(line + "\n");
}

std::string IterativeDeeping::bookMove() {
    const std::string text = openBook->probe(sideToMove, moveHistory);
    if (text.empty()) {
        followBook = false;
        return text;
    }
    // A book line may hold a move this position does not allow: then the search decides.
    Move move;
    if (!findLegalMove(text, move)) return std::string();
    makeMove(move, positionKey, true);
    sideToMove ^= 1;
    recordMove(text);
    return text;
}

std::string IterativeDeeping::searchResult() {
    clearHistory();
    clearAge();
    const int64_t t0 = platform::monotonicMs();

    if (!analysing && useBook && followBook && openBook) {
        const std::string text = bookMove();
        if (!text.empty()) return "bestmove " + text;
    }

    ply = 0;
    listIndex = 0;
    Move firstLegal{};
    // Checkmate, stalemate or no king: there is no move to play.
    if (legalMoves(&firstLegal) == 0) return "bestmove 0000";

    // Until an iteration completes, the first legal move in generation order.
    Move bestMove = firstLegal;
    std::string ponderText;
    PvLine rootLine;
    int previous = 0;
    for (int i = 1; !iterationsDone(i - 1); ++i) {
        nodes = qnodes = 0;
        listIndex = 0;
        iterationDepth = i;
        const int m = aspirationSearch(i, previous, [&](int alpha, int beta) {
            rootLine.count = 0;
            return rootSearch(alpha, beta, rootLine);
        });
        if (timeControl.stopped()) break;  // interrupted: the previous iteration stands
        if (i == 2) timeControl.switchToTimed();

        const bool hasLine = rootLine.count > 0;
        const int score = hasLine ? rootLine.moves[0].score : m;
        std::string pvText;
        ponderText.clear();
        if (hasLine && isLegalRootMove(rootLine.moves[0])) {
            bestMove = rootLine.moves[0];
            int shown = 0;
            pvText = playableText(rootLine, shown);
            if (shown > 1) ponderText = moveText(rootLine.moves[1]);
        } else {
            // Every move scored as losing the king: any legal move is as good.
            bestMove = firstLegal;
            pvText = moveText(bestMove) + " ";
        }
        if (hasLine) addHistory(rootLine.moves[0].fromSquare(), rootLine.moves[0].toSquare(), 2048);

        const int64_t elapsed = platform::monotonicMs() - t0;
        emit("info score " + scoreText(score) + " depth " + std::to_string(i) + " nodes " +
             std::to_string(nodes + qnodes) + " time " + std::to_string(elapsed) + " pv " + pvText + "\n");
        previous = m;
    }

    const std::string text = moveText(bestMove);
    std::string result = "bestmove " + text;
    if (ponderEnabled && !ponderText.empty() && isLegalReply(bestMove, ponderText)) result += " ponder " + ponderText;
    recordMove(text);
    return result;
}
