#include "search/IterativeDeeping.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "book/OpenBook.h"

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

bool resetsHalfmoves(const Move& move) { return move.captured != NO_PIECE || (move.movingPiece & ~1) == PAWN; }
}  // namespace

IterativeDeeping::IterativeDeeping() { recordPosition(true); }

IterativeDeeping::~IterativeDeeping() {
    // The search thread uses this object: it must have ended first.
    stopAndWait();
}

void IterativeDeeping::emit(const std::string& line) const {
    if (quiet) return;
    // Each line is written whole and flushed at once.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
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
        recordPosition(resetsHalfmoves(played));
        recordMove(word);
    }
    return InputError{};
}

uint64_t IterativeDeeping::repetitionKey() {
    if (enPassantSquare < 0) return positionKey;
    const LegalMovesHere legal(*this);
    const MoveList& list = legal.list;
    const bool capturable =
        std::any_of(list.moves, list.moves + list.size, [](const Move& m) { return m.kind() == KIND_EN_PASSANT; });
    return capturable ? positionKey : positionKey ^ RANDOM_ENPASSANT[legal.enPassantSquare()];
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

std::string IterativeDeeping::think(const SearchLimits& limits) {
    stopAndWait();
    prepareSearch(limits);
    mayHoldResult = false;
    const std::string line = searchResult();
    answer(line);
    return line;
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

std::string IterativeDeeping::shownScore(int score, const ShownLine& line) {
    // After an odd number of plies the side to move at the root has mated; after an even one it is mated.
    if (line.endsInDraw) return "cp 0";
    const bool mates = line.count % 2 == 1;
    if (isMateScore(score) && line.endsInMate && line.mateProven && mates == (score > 0))
        return "mate " + std::to_string(mates ? (line.count + 1) / 2 : -(line.count / 2));
    return "cp " + std::to_string(score);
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

bool IterativeDeeping::tableMove(Move& move) {
    if (hashSize <= 0) return false;
    const int side = sideToMove;
    const uint64_t index = indexOf(positionKey);
    for (const HashEntry* e : {&alwaysTable(side, index), &depthTable(side, index)}) {
        if (e->key != positionKey || e->from() == e->to()) continue;
        std::string text = std::string(SQUARE_NAME[e->from()].text) + SQUARE_NAME[e->to()].text;
        // A pawn that reaches the last rank becomes a queen, as the search reads a table move.
        if ((pieceBoards[PAWN + side] & SQUARE_BIT[e->from()]) && RANK_OF[e->to()] == (side == WHITE ? 7 : 0))
            text += 'q';
        if (findLegalMove(text, move)) return true;
    }
    return false;
}

// The moves of a line played on the driver's board, taken back when it goes, with what a GUI
// looks at to find the end of the game.
struct IterativeDeeping::LineWalk {
    enum class End { NONE, MATE, OTHER };

    IterativeDeeping& board;
    int count = 0;
    Move played[PV_CAPACITY];
    uint64_t keyBefore[PV_CAPACITY];
    int32_t enPassantBefore[PV_CAPACITY];
    uint64_t keys[PV_CAPACITY + 1];  // repetition keys, [0] the root's
    int halfmoves[PV_CAPACITY + 1];  // reversible plies since the last capture or pawn move

    explicit LineWalk(IterativeDeeping& driver) : board(driver) {
        keys[0] = board.record.keys.back();
        halfmoves[0] = board.record.halfmoves;
    }
    ~LineWalk() {
        while (count > 0) pop();
    }
    LineWalk(const LineWalk&) = delete;
    LineWalk& operator=(const LineWalk&) = delete;

    void push(const Move& move) {
        keyBefore[count] = board.positionKey;
        enPassantBefore[count] = board.enPassantSquare;
        // The move ends the en-passant right, as the capture generation of its node does.
        if (board.enPassantSquare != -1) board.positionKey ^= RANDOM_ENPASSANT[board.enPassantSquare];
        board.enPassantSquare = -1;
        board.makeMove(move, board.positionKey, false);
        board.sideToMove ^= 1;
        played[count] = move;
        halfmoves[count + 1] = resetsHalfmoves(move) ? 0 : halfmoves[count] + 1;
        keys[++count] = board.repetitionKey();
    }
    void pop() {
        --count;
        board.sideToMove ^= 1;
        board.unmakeMove(played[count], keyBefore[count], board.positionKey, false);
        board.enPassantSquare = enPassantBefore[count];
    }
    // How the game stands after the last move: a mate, another end (stalemate, the fifty-move
    // rule, a third occurrence with the same side to move), or going on.
    End end() {
        if (board.legalMoves(nullptr) == 0) {
            const bool inCheck = board.sideToMove == WHITE ? board.kingInCheck<WHITE>() : board.kingInCheck<BLACK>();
            return inCheck ? End::MATE : End::OTHER;
        }
        return drawn() ? End::OTHER : End::NONE;
    }
    // Does a rule end the game in a draw after the last move: the fifty-move rule, or a third
    // occurrence with the same side to move?
    bool drawn() const {
        if (halfmoves[count] >= 100) return true;
        const int recorded = int(board.record.keys.size());
        int earlier = 0;
        for (int back = 2; back <= halfmoves[count]; back += 2) {
            const int at = count - back;  // at 0 and before: the game's own positions
            if (at >= 0)
                earlier += keys[at] == keys[count];
            else if (recorded - 1 + at >= 0)
                earlier += board.record.keys[size_t(recorded - 1 + at)] == keys[count];
        }
        return earlier >= 2;
    }
};

IterativeDeeping::ShownLine IterativeDeeping::showLine(const PvLine& line, int score) {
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
    // A mate found within a few hundred positions, or none: the line goes out with every iteration.
    int budget = 500;
    if (isMateScore(score) && end == LineWalk::End::NONE &&
        completeMate(walk, score > 0 ? rootSide : rootSide ^ 1, budget))
        end = LineWalk::End::MATE;
    ShownLine shown;
    shown.count = walk.count;
    shown.endsInMate = end == LineWalk::End::MATE;
    shown.endsInDraw = end == LineWalk::End::OTHER;
    for (int i = 0; i < walk.count; ++i) {
        const std::string word = moveText(walk.played[i]);
        shown.text += word + " ";
        if (i == 1) shown.second = word;
    }
    // A mate of the side the score says: proved against every defence, or shown in centipawns.
    const bool rootMates = walk.count % 2 == 1;
    if (shown.endsInMate && isMateScore(score) && rootMates == (score > 0)) {
        if (shown.text != proof.text || positionKey != proof.root) {
            Move moves[PV_CAPACITY];
            std::copy(walk.played, walk.played + walk.count, moves);
            while (walk.count > 0) walk.pop();
            proof = {shown.text, positionKey, proveMate(walk, moves, shown.count)};
        }
        shown.mateProven = proof.proven;
    }
    return shown;
}

namespace {
bool sameMove(const Move& a, const Move& b) {
    return a.fromSquare() == b.fromSquare() && a.toSquare() == b.toSquare() && a.promotion == b.promotion;
}
}  // namespace

bool IterativeDeeping::proveMate(LineWalk& walk, const Move* line, int count) {
    // Enough for the short mates a game meets, little beside a search: a few milliseconds.
    int budget = MATE_PROOF_POSITIONS;
    const ProofGuide guide{line, count};
    if (count % 2 == 0) return defencesLose(walk, count / 2, budget, guide, true);
    walk.push(line[0]);
    return defencesLose(walk, (count - 1) / 2, budget, guide, true);
}

bool IterativeDeeping::defencesLose(LineWalk& walk, int moves, int& budget, const ProofGuide& guide, bool onLine) {
    if (listIndex >= LIST_DEPTH - 1 || walk.count >= PV_CAPACITY) return false;
    const LegalMovesHere legal(*this);
    const MoveList& defences = legal.list;
    bool lost;
    if (defences.size == 0) {
        // A mate ends the game before the fifty-move rule or a repetition can.
        lost = sideToMove == WHITE ? kingInCheck<WHITE>() : kingInCheck<BLACK>();
    } else {
        lost = moves > 0 && !walk.drawn();
        for (int i = 0; i < defences.size && lost; ++i) {
            const Move& defence = defences.moves[i];
            lost = --budget >= 0;
            if (!lost) break;
            enPassantSquare = legal.enPassantSquare();
            const bool next = onLine && walk.count < guide.count && sameMove(defence, guide.moves[walk.count]);
            walk.push(defence);
            lost = !walk.drawn() && mateWithin(walk, moves, budget, guide, next);
            walk.pop();
        }
    }
    return lost;
}

bool IterativeDeeping::mateWithin(LineWalk& walk, int moves, int& budget, const ProofGuide& guide, bool onLine) {
    if (listIndex >= LIST_DEPTH - 1 || walk.count >= PV_CAPACITY) return false;
    const LegalMovesHere legal(*this);
    MoveList& list = legal.list;
    // The line's move first, then the checks; the last move of a mate is a check.
    const Move* lineMove = onLine && walk.count < guide.count ? &guide.moves[walk.count] : nullptr;
    for (int i = 0; i < list.size; ++i) {
        Move& m = list.moves[i];
        enPassantSquare = legal.enPassantSquare();
        walk.push(m);
        const bool check = sideToMove == WHITE ? kingInCheck<WHITE>() : kingInCheck<BLACK>();
        walk.pop();
        m.score = lineMove && sameMove(m, *lineMove) ? 2 : check ? 1 : 0;
    }
    bool mates = false;
    for (int rank = 2; rank >= (moves > 1 ? 0 : 1) && !mates; --rank)
        for (int i = 0; i < list.size && !mates; ++i) {
            const Move& m = list.moves[i];
            if (m.score != rank) continue;
            if (--budget < 0) break;
            enPassantSquare = legal.enPassantSquare();
            walk.push(m);
            mates = defencesLose(walk, moves - 1, budget, guide, rank == 2);
            walk.pop();
        }
    return mates;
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

int IterativeDeeping::rootSearch(int alpha, int beta, PvLine& line) {
    // Every root call searches the position as it stands, en-passant right included.
    const EnPassantKept kept(*this);
    return search(positionKey, iterationDepth, alpha, beta, line);
}

void IterativeDeeping::run() {
    // Every way a search ends gives one line, printed here and only here.
    answer(searchResult());
}

bool IterativeDeeping::mayAnswer() { return stopRequested || (!analysing && !timeControl.pondering.load()); }

void IterativeDeeping::answer(const std::string& line) {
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
    recordPosition(resetsHalfmoves(move));
    return text;
}

std::string IterativeDeeping::searchResult() {
    clearHistory();
    clearAge();
    totalNodes = 0;
    proof = {};
    const int64_t t0 = platform::monotonicMs();
    // A board set up other than by setPosition starts a record of its own.
    if (record.keys.empty() || record.keys.back() != repetitionKey()) recordPosition(true);

    if (!analysing && useBook && followBook && openBook) {
        const int staticScore = evaluate(sideToMove, -SCORE_INFINITE, SCORE_INFINITE);
        const std::string text = bookMove();
        if (!text.empty()) {
            // GUIs and match runners expect an info line before the answer: it names the book
            // move, with the evaluation of the position it is played in.
            emit("info string book move " + text + "\n");
            emit("info score cp " + std::to_string(staticScore) + " pv " + text + "\n");
            return "bestmove " + text;
        }
    }

    ply = 0;
    listIndex = 0;
    Move firstLegal{};
    // Checkmate, stalemate or no king: there is no move to play.
    if (legalMoves(&firstLegal) == 0) return "bestmove 0000";

    // Until a root move has been searched to its end, the first legal move in generation order.
    Move bestMove = firstLegal;
    std::string ponderText;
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
        const TimeControl::Next next = timeControl.afterIteration(i);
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
        const ShownLine shown = showLine(rootLine, score);
        ponderText = shown.second;

        const int64_t elapsed = platform::monotonicMs() - t0;
        emit("info score " + shownScore(score, shown) + " depth " + std::to_string(i) + " nodes " +
             std::to_string(nodes + qnodes) + " time " + std::to_string(elapsed) + " pv " + shown.text + "\n");
        if (next == TimeControl::Next::LAST) break;
        previous = m;
    }

    const std::string text = moveText(bestMove);
    std::string result = "bestmove " + text;
    // The shown line's second move, played legal after the first.
    if (ponderEnabled && !ponderText.empty()) result += " ponder " + ponderText;
    recordMove(text);
    return result;
}
