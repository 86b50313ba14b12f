#include "search/IterativeDeeping.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

#include "book/OpenBook.h"
#include "search/MateProof.h"

namespace {
// The halfmove clock of a FEN text (its fifth field), 0 when it has none.
int halfmoveClock(const std::string& fen) {
    std::istringstream fields(fen);
    std::string placement, side, castling, enPassant, field;
    fields >> placement >> side >> castling >> enPassant >> field;
    char* end = nullptr;
    const long clock = std::strtol(field.c_str(), &end, 10);
    return end != field.c_str() && *end == '\0' && clock > 0 && clock < 10000 ? int(clock) : 0;
}
}  // namespace

IterativeDeeping::IterativeDeeping() : proofTable(new ProofEntry[MateProof::TABLE_SIZE]) { recordPosition(true); }

IterativeDeeping::~IterativeDeeping() {
    // The search thread uses this object: it must have ended first.
    stopAndWait();
}

void IterativeDeeping::setUseBook(bool use) {
    stopAndWait();
    useBook = use;
    if (use && openBook) return;
    if (use) {
        openBook = std::make_unique<OpenBook>();
        useBook = openBook->load();
        if (useBook) return;
    }
    openBook.reset();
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
    timeControl.newGame();
    recordPosition(true);
}

InputError IterativeDeeping::setPosition(PositionStart start, const std::string& fen,
                                         const std::vector<std::string>& moves) {
    stopAndWait();
    clearKeyHistory();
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
        const int side = loadFen(fen);
        if (side == FEN_REFUSED) return checkFen(fen);
        sideToMove = uint8_t(side ? WHITE : BLACK);
        pushKey(positionKey);
    }
    recordPosition(true);
    if (start == PositionStart::FEN) record.halfmoves = halfmoveClock(fen);
    for (const std::string& word : moves) {
        Move played;
        if (InputError refused = playMoveWord(word, &played)) return refused;
        recordGameMove(played);
    }
    return InputError{};
}

void IterativeDeeping::recordPosition(bool irreversible) {
    if (irreversible) {
        record.keys.clear();
        record.halfmoves = 0;
    } else {
        ++record.halfmoves;
    }
    // No rule looks back further than a hundred plies.
    if (record.keys.size() >= 256) record.keys.erase(record.keys.begin(), record.keys.begin() + 128);
    record.keys.push_back(repetitionKey());
}

void IterativeDeeping::recordGameMove(const Move& played) {
    recordPosition(resetsHalfmoves(played));
    recordMove(moveText(played));
}

void IterativeDeeping::prepareSearch(const SearchLimits& limits) {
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
    // No thread to be had: search on this one, reading the commands that come meanwhile.
    mayHoldResult = false;
    timeControl.inputWatch = inputWatch;
    run();
    timeControl.inputWatch = nullptr;
}

SearchAnswer IterativeDeeping::think(const SearchLimits& limits) {
    stopAndWait();
    prepareSearch(limits);
    mayHoldResult = false;
    const SearchAnswer result = searchResult();
    answer(result);
    return result;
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

int IterativeDeeping::legalMoves(Move* first) {
    const LegalMovesHere legal(*this);
    const int count = legal.list.size;
    if (count > 0 && first) *first = legal.list.moves[0];
    return count;
}

bool IterativeDeeping::isLegalRootMove(const Move& move) {
    const EnPassantKept kept(*this);
    return move.side == sideToMove && !leavesKingAttacked(move, positionKey);
}

int IterativeDeeping::rootSearch(int alpha, int beta, PvLine& line) {
    // Every root call searches the position as it stands, en-passant right included.
    const EnPassantKept kept(*this);
    return search(positionKey, iterationDepth, alpha, beta, line);
}

void IterativeDeeping::run() {
    // Every way a search ends gives one answer, reported here and only here.
    answer(searchResult());
}

bool IterativeDeeping::mayAnswer() { return stopRequested || (!analysing && !timeControl.pondering.load()); }

void IterativeDeeping::answer(const SearchAnswer& result) {
    // Analysis and pondering answer only when told, however early the search ended.
    if (mayHoldResult) {
        std::unique_lock<std::mutex> lock(searchMutex);
        released.wait(lock, [this] { return mayAnswer(); });
    } else if (InputWatch* watch = timeControl.inputWatch) {
        // On the command thread the commands that tell it are read here.
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(searchMutex);
                if (mayAnswer()) break;
            }
            watch->check(true);
        }
    }
    if (reporter) reporter->answer(result);
}

bool IterativeDeeping::bookMove(Move& move) {
    const std::string text = openBook->probe(sideToMove, moveHistory);
    if (text.empty()) {
        followBook = false;
        return false;
    }
    // A book line may hold a move this position does not allow: then the search decides.
    if (!findLegalMove(text, move)) return false;
    makeMove(move, positionKey, true);
    sideToMove ^= 1;
    recordGameMove(move);
    return true;
}

SearchAnswer IterativeDeeping::searchResult() {
    clearHistory();
    clearAge();
    totalNodes = 0;
    proof = {};
    const int64_t t0 = platform::monotonicMs();
    // A board set up other than by setPosition starts a record of its own.
    if (record.keys.empty() || record.keys.back() != repetitionKey()) recordPosition(true);

    SearchAnswer result;
    if (!analysing && useBook && followBook && openBook) {
        const int staticScore = evaluate(sideToMove, -SCORE_INFINITE, SCORE_INFINITE);
        if (bookMove(result.best)) {
            if (reporter) reporter->bookMove(result.best, staticScore);
            result.hasMove = true;
            return result;
        }
    }

    ply = 0;
    listIndex = 0;
    Move firstLegal{};
    // Checkmate, stalemate or no king: there is no move to play.
    if (legalMoves(&firstLegal) == 0) return result;

    // Until a root move has been searched to its end, the first legal move in generation order.
    Move bestMove = firstLegal;
    bool hasPonder = false;
    Move ponder{};
    PvLine rootLine;
    int previous = 0;
    for (int i = 1;; ++i) {
        nodes = qnodes = 0;
        listIndex = 0;
        iterationDepth = i;
        const int m = aspirationSearch(i, previous, [&](int alpha, int beta) {
            rootLine.count = 0;
            return rootSearch(alpha, beta, rootLine);
        });
        totalNodes += nodes + qnodes;
        const TimeControl::Next next = timeControl.afterIteration(i, nodes + qnodes);
        if (next == TimeControl::Next::CUT_SHORT) {
            // The previous iteration stands; in the first, whose one window is the whole one, the
            // line holds the best of the root moves searched to their end.
            if (i == 1 && rootLine.count > 0 && isLegalRootMove(rootLine.moves[0])) bestMove = rootLine.moves[0];
            break;
        }

        const bool hasLine = rootLine.count > 0;
        const int score = hasLine ? rootLine.moves[0].score : m;
        if (hasLine) addHistory(rootLine.moves[0].fromSquare(), rootLine.moves[0].toSquare(), 2048);
        if (!hasLine || !isLegalRootMove(rootLine.moves[0])) {
            // Every move scored as losing the king: any legal move is as good.
            rootLine.count = 1;
            rootLine.moves[0] = firstLegal;
        }
        bestMove = rootLine.moves[0];
        // The proof may take a small share of the search's time, which grows with its nodes.
        const uint64_t share = totalNodes / MATE_PROOF_SHARE;
        const ShownLine shown =
            showLine(rootLine, score, int(std::clamp<uint64_t>(share, MATE_PROOF_POSITIONS, MATE_PROOF_MOST)), true);
        // The shown line's second move, played legal after the first.
        hasPonder = shown.count > 1;
        ponder = shown.moves[1];
        if (reporter) {
            IterationReport report;
            report.depth = i;
            report.score = shownScore(score, shown);
            report.nodes = nodes + qnodes;
            report.timeMs = platform::monotonicMs() - t0;
            report.line = shown.moves;
            report.lineCount = shown.count;
            reporter->iteration(report);
        }
        const bool mateFound =
            shown.mateProven && shown.count % 2 == 1 && timeControl.mateIsEnough((shown.count + 1) / 2);
        if (next == TimeControl::Next::LAST || mateFound) break;
        previous = m;
    }

    result.hasMove = true;
    result.best = bestMove;
    result.hasPonder = ponderEnabled && hasPonder;
    result.ponder = ponder;
    recordMove(moveText(bestMove));
    return result;
}
