// The search driver: book lookup, iterative deepening with aspiration windows, info and bestmove.
// Its public operations are the command loop's whole way into the search.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Thread.h"
#include "search/Search.h"
#include "search/SearchReport.h"
#include "search/TimeControl.h"

class OpenBook;

// Where "position" sets the board up from before it plays the moves.
enum class PositionStart { CURRENT, START_POSITION, FEN };

class IterativeDeeping : public Thread, public Search {
public:
    // No table and no book until the options set them (the engine starts with their defaults).
    IterativeDeeping();
    ~IterativeDeeping() override;

    // Starts a search on a thread of its own; a search still running is stopped and waited for
    // first, and the board is shown outside UCI mode. Under "infinite" or "ponder" the bestmove
    // waits for stop (or ponderhit). When no thread can be had the search runs on the calling
    // thread, and the input watch, if one is set, reads the commands that come meanwhile.
    void go(const SearchLimits& limits);
    void setInputWatch(InputWatch* watch) { inputWatch = watch; }
    // The same search on the calling thread; returns the answer once it is reported.
    SearchAnswer think(const SearchLimits& limits);
    // Who hears of each iteration and the answer; none for a quiet driver (the benchmark reads
    // the answers think returns).
    void setReporter(SearchReporter* to) { reporter = to; }
    // The nodes of every iteration of the last search, main and quiescence.
    uint64_t searchedNodes() const { return totalNodes; }
    // Ends a running search, which prints its bestmove.
    void stop();
    // Ends a running search and returns once it has printed its bestmove.
    void stopAndWait();
    // The opponent played the expected move: the search goes on, now on the clock.
    void ponderhit();
    // The board for the next search. A malformed FEN, or an illegal or malformed move word, is
    // refused: the board then stands as the refused text found it.
    InputError setPosition(PositionStart start, const std::string& fen, const std::vector<std::string>& moves);
    void newGame();

    // Options. Each waits for a running search to end before it changes anything.
    void setHashMb(int mb);
    void clearTable();
    void setNullMove(bool on);
    void setPonderEnabled(bool on);
    void setUseBook(bool use);
    bool isPonderEnabled() const { return ponderEnabled; }
    bool usesBook() const { return useBook; }
    bool hasBook() const { return openBook != nullptr; }

    // go and think start with this; then run does the search.
    void prepareSearch(const SearchLimits& limits);
    void run() override;

    // An iteration's line as it is printed: the longest start of the search's line whose every
    // move is legal where it is played and that plays on past no end of the game (a mate, a
    // stalemate, a third repetition, the fifty-move rule). For a mate score (score above
    // MATE_THRESHOLD or below its negation) a line that stops short of the mate is completed:
    // the mating side plays the table's moves, the other side any reply they mate. A mate is
    // shown only as proved against every defence: the line's own where no defence outlasts it,
    // else the shortest one proved after the line's first move, played against the longest
    // defence, else the last one proved in this search with the same first move.
    struct ShownLine {
        Move moves[PV_CAPACITY];
        int count = 0;
        bool endsInMate = false;
        // It ends in a stalemate, a third repetition or the fifty-move rule: a draw, whatever
        // value the search gave the end it saw.
        bool endsInDraw = false;
        // Every defence along the line loses to a mate no longer than the line's.
        bool mateProven = false;
        // Each move's text followed by a blank.
        std::string text() const;
    };
    // proofPositions: what the proof may visit; a search gives it a share of its own nodes, and
    // has a stop end it (stoppable).
    ShownLine showLine(const PvLine& line, int score, int proofPositions = MATE_PROOF_POSITIONS,
                       bool stoppable = false);
    // The score an iteration shows with its line: a mate only where the shown line is that mate,
    // proved, in as many moves as it takes; any other king-capture score in centipawns; 0 for a
    // line that ends in a draw.
    static ShownScore shownScore(int score, const ShownLine& line);
    // The positions a mate proof may visit at the least, and the share of the search's nodes
    // it may visit beyond them; one that needs more proves nothing.
    static constexpr int MATE_PROOF_POSITIONS = 8000;
    static constexpr int MATE_PROOF_SHARE = 16;
    static constexpr int MATE_PROOF_MOST = 4000000;

    // The windows of one iteration: the whole window at depth 1, then 50, 100 and 200 around the
    // previous score D and the whole window, each only while the latest result falls outside
    // (D - width + 1 .. D + width - 1). searchWindow(alpha, beta) runs one root search.
    template <class SearchWindow>
    static int aspirationSearch(int iteration, int previous, SearchWindow&& searchWindow) {
        if (iteration == 1) return searchWindow(-SCORE_INFINITE, SCORE_INFINITE);
        int m = 0;
        for (int width : {50, 100, 200}) {
            m = searchWindow(previous - width, previous + width);
            if (m > previous - width && m < previous + width) return m;
        }
        return searchWindow(-SCORE_INFINITE, SCORE_INFINITE);
    }

private:
    bool useBook = false;
    bool followBook = true;
    std::unique_ptr<OpenBook> openBook;
    bool ponderEnabled = false;  // the engine's start value is its option row's
    // "go infinite": analysis, no book move, and the bestmove waits for "stop".
    bool analysing = false;
    // On a thread of its own a search may hold its bestmove; on the caller's it must not.
    bool mayHoldResult = false;

    // Guards the release of a held bestmove.
    std::mutex searchMutex;
    std::condition_variable released;
    bool stopRequested = false;
    InputWatch* inputWatch = nullptr;
    SearchReporter* reporter = nullptr;
    uint64_t totalNodes = 0;

    // The record of the game, beside moveHistory (its moves, which the book reads): its positions
    // since its last capture or pawn move, as a GUI counts them for the fifty-move rule and
    // repetitions, the current position last. The search's own record of keys (KeyHistory) holds
    // them too, as the search's repetition test compares them.
    struct GameRecord {
        std::vector<uint64_t> keys;
        int halfmoves = 0;  // reversible plies since then, with what the FEN said
    } record;
    // The key of the position as repetitions compare it: with its en-passant right only where a
    // capture can use it.
    uint64_t repetitionKey() { return keyWithCapturableEnPassant(*this); }
    // The record after a move to the position on the board; a capture or pawn move starts anew.
    void recordPosition(bool irreversible);
    // A move of the game, played on the board: its position and its squares go on record.
    void recordGameMove(const Move& played);
    // A move the table holds for the position on the board that is legal there.
    bool tableMove(Move& move);
    // The squares of the table's move for the position on the board, unchecked; -1 for none.
    void tableSquares(int& from, int& to) const;
    struct LineWalk;
    struct MateProof;
    struct ProofEntry;
    // The mate proof's table of verdicts, made once, and the number of the last proof, which
    // marks its entries.
    std::unique_ptr<ProofEntry[]> proofTable;
    uint32_t proofStamp = 0;
    // Plays the walk on to a mate of the side that is not `mating`; false, with the walk as it
    // was, when none is found within the line's room and `budget` positions.
    bool completeMate(LineWalk& walk, int mating, int& budget);
    // Plays on the walk, which holds the line to show, the mate to show instead (see showLine);
    // false, the walk as it was, when there is none. claim: the moves of the line's own mate, 0
    // when it shows none; score: the search's.
    bool showProvedMate(LineWalk& walk, bool claimsMate, bool rootMates, int claim, int score, int positions,
                        bool stoppable);
    // Finds the mate after the walk's first move by proof, leaving it on the walk.
    bool proveMate(LineWalk& walk, bool rootMates, int claim, int score, int positions, bool stoppable);
    // What the proofs of this search found: the line tried last, how far, and what it gave; and
    // the last mate proved, which holds for as long as the search keeps its first move; all of
    // the position and the game that `game` stands for.
    struct ProvedLine {
        Move moves[PV_CAPACITY];
        int count = 0;  // 0: none
    };
    struct Proof {
        std::string tried;
        int positions = 0;
        ProvedLine found;
        ProvedLine last;
        uint64_t game = 0;
    } proof;
    // May the bestmove be printed: not while analysis or pondering waits for stop or ponderhit.
    bool mayAnswer();

    // Reports the answer once the search may answer.
    void answer(const SearchAnswer& result);
    // The best move found by the search, or the book's, or none.
    SearchAnswer searchResult();
    // The book's move for the position on the board, played on it; false when it has none.
    bool bookMove(Move& move);
    int rootSearch(int alpha, int beta, PvLine& line);
    // The number of legal moves of the side to move; the first in generation order in *first.
    int legalMoves(Move* first);
    bool isLegalRootMove(const Move& move);
};
