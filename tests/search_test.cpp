// The transposition table, the alpha-beta and quiescence search and the search driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Platform.h"
#include "protocol/Options.h"
#include "protocol/UciReport.h"
#include "search/IterativeDeeping.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A position as "position fen" sets it up: fresh key record holding the position's key.
template <class Board>
void setUp(Board& board, const std::string& fen) {
    board.loadFen(fen);
    board.pushKey(board.positionKey);
}

// The engine's driver as it starts, without the book.
std::unique_ptr<IterativeDeeping> engineDriver() {
    auto driver = std::make_unique<IterativeDeeping>();
    applyOptionDefaults(*driver, {{"OwnBook", 0}});
    return driver;
}

std::unique_ptr<IterativeDeeping> driverAt(const std::string& fen) {
    auto driver = engineDriver();
    driver->setPosition(PositionStart::FEN, fen, {});
    return driver;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines a GUI would read of a search's reports.
struct LinesReporter : SearchReporter {
    std::vector<std::string> lines;
    void iteration(const IterationReport& report) override { lines.push_back(infoLine(report)); }
    void bookMove(const Move& move, int staticScore) override {
        for (const std::string& line : linesOf(bookInfoLines(move, staticScore))) lines.push_back(line);
    }
    void answer(const SearchAnswer& answer) override { lines.push_back(bestmoveLine(answer)); }
};

// The lines of one search of the driver, to the limits given.
std::vector<std::string> searchLines(IterativeDeeping& driver, const SearchLimits& limits) {
    LinesReporter reporter;
    driver.setReporter(&reporter);
    driver.think(limits);
    driver.setReporter(nullptr);
    return reporter.lines;
}

// One whole run() as "go" starts it, to at most `depth` iterations; the output lines.
std::vector<std::string> runSearch(IterativeDeeping& driver, int depth, int budgetMs = INT_MAX) {
    SearchLimits limits;
    limits.maxDepth = depth;
    limits.hasMovetime = true;
    limits.movetime = budgetMs;
    return searchLines(driver, limits);
}

std::vector<std::string> infoLines(const std::vector<std::string>& lines) {
    std::vector<std::string> info;
    for (const auto& line : lines)
        if (line.rfind("info ", 0) == 0) info.push_back(line);
    return info;
}

std::string fieldAfter(const std::string& line, const std::string& name) {
    std::istringstream in(line);
    for (std::string word; in >> word;)
        if (word == name) {
            std::string value;
            in >> value;
            return value;
        }
    return "";
}

// The quiescence search of the side to move, as the main search enters it at depth 0.
int quiescenceOf(Search& s, int alpha, int beta, int lastPromotion, int qdepth) {
    return s.sideToMove == WHITE ? s.quiescenceT<WHITE>(alpha, beta, lastPromotion, qdepth)
                                 : s.quiescenceT<BLACK>(alpha, beta, lastPromotion, qdepth);
}

// A search state for calls below the root: `ply` 1, a deep iteration, running without a time limit.
void belowRoot(Search& s, int iteration = 10) {
    s.ply = 1;
    s.iterationDepth = iteration;
    s.listIndex = 0;
    s.nodes = s.qnodes = 0;
    s.timeControl.begin(movetimeLimits(INT_MAX), true);
    s.clearHistory();
}

// The pick by its rule: a scan for the highest score not yet picked, the first of equal ones.
Move* pickNextMove(MoveList& list) {
    Move* best = nullptr;
    for (int i = 0; i < list.size; ++i) {
        Move& m = list.moves[i];
        if (!m.used && (!best || m.score > best->score)) best = &m;
    }
    if (best) best->used = true;
    return best;
}

Move squaresMove(int from, int to) {
    Move m{};
    m.from = uint8_t(from);
    m.to = uint8_t(to);
    m.type = KIND_STANDARD;
    m.promotion = -1;
    m.captured = NO_PIECE;
    return m;
}

constexpr int E1 = 3, E2 = 11, E4 = 27, E8 = 59, A1 = 7, A8 = 63;

// ------------------------------------------------------------------------------------------------
// The transposition table

TEST(HashTable, SizesInMegabytesOf1024000Bytes) {
    EXPECT_EQ(Hash::entriesForMb(1), 19692);
    EXPECT_EQ(Hash::entriesForMb(64), 1260307);
    EXPECT_EQ(Hash::entriesForMb(16384), 322638769);
    Hash hash;
    EXPECT_EQ(hash.hashSize, 0);
    hash.setHashSize(64);
    EXPECT_EQ(hash.hashSize, 1260307);
    EXPECT_EQ(hash.sizeMb(), 64);
    hash.setHashSize(1);
    EXPECT_EQ(hash.hashSize, 19692);
    EXPECT_EQ(hash.sizeMb(), 1);
    hash.setHashSize(0);
    EXPECT_EQ(hash.hashSize, 0);
    EXPECT_EQ(hash.slots[0], nullptr);
    EXPECT_EQ(hash.sizeMb(), 0);
    // Without arrays every operation is a no-op.
    Move m = squaresMove(E2, E4);
    hash.store(WHITE, 12345, 3, HASH_EXACT, 10, &m);
    hash.clearHash();
    hash.clearAge();
}

// The index without a division must be the remainder itself, for every size a table can have
// and for keys at the edges of each quotient, where an estimate of the quotient goes wrong.
TEST(HashTable, IndexIsTheRemainderOfTheKeyBySize) {
    const uint64_t sizes[] = {1, 2, 3, 7, 13, 19692, 1260307, 322638769, 1u << 30, 2147483646, 2147483647};
    std::mt19937_64 random(20261221);
    for (uint64_t size : sizes) {
        const uint64_t reciprocal = Hash::reciprocalOf(size);
        std::vector<uint64_t> keys = {0, 1, size - 1, size, size + 1, UINT64_MAX, UINT64_MAX - 1, UINT64_MAX - size};
        for (uint64_t q : {uint64_t(1), uint64_t(12345), UINT64_MAX / size - 1, UINT64_MAX / size})
            for (uint64_t edge : {q * size - 1, q * size, q * size + 1, q * size + size - 1}) keys.push_back(edge);
        for (int i = 0; i < 100000; ++i) keys.push_back(random());
        for (uint64_t key : keys)
            ASSERT_EQ(Hash::remainder(key, size, reciprocal), key % size) << "key " << key << " size " << size;
    }
    // And the table's own index follows its size.
    Hash hash;
    for (int mb : {1, 64, 3}) {
        hash.setHashSize(mb);
        for (int i = 0; i < 1000; ++i) {
            const uint64_t key = random();
            ASSERT_EQ(hash.indexOf(key), key % uint64_t(hash.hashSize));
        }
    }
}

#if UINTPTR_MAX == 0xFFFFFFFFu
// A 32-bit process cannot hold 4000 MB: it gets the largest halving that fits, never an abort. A
// 64-bit one would only spend seconds touching 4 GB.
TEST(HashTable, SizeBeyondTheAddressSpaceFallsBackToOneThatFits) {
    Hash hash;
    hash.setHashSize(4000);
    EXPECT_GT(hash.hashSize, 0);
    EXPECT_LE(hash.sizeMb(), 4000);
    EXPECT_NE(hash.slots[1], nullptr);
}
#endif

TEST(HashTable, EntryLayout) {
    Hash hash;
    hash.setHashSize(1);
    Move m = squaresMove(E2, E4);
    const uint64_t key = 0x123456789ULL;
    hash.store(WHITE, key, 5, HASH_LOWER, -1234, &m);
    const HashEntry& e = hash.alwaysTable(WHITE, key % 19692);
    EXPECT_EQ(uint64_t(e.key), key);
    EXPECT_EQ(int(e.score), -1234);
    EXPECT_EQ(e.flag(), HASH_LOWER);
    EXPECT_EQ(e.depth(), 5);
    EXPECT_EQ(e.from(), E2);
    EXPECT_EQ(e.to(), E4);
    const HashEntry& d = hash.depthTable(WHITE, key % 19692);
    EXPECT_EQ(uint64_t(d.key), key);
    EXPECT_TRUE(hash.storedThisSearch(WHITE, int32_t(key % 19692)));
    EXPECT_EQ(uint64_t(hash.alwaysTable(BLACK, key % 19692).key), 0u);
    EXPECT_EQ(uint64_t(hash.depthTable(BLACK, key % 19692).key), 0u);
    // Bytes as the data model lays them out.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&e);
    EXPECT_EQ(bytes[10], HASH_LOWER | (5 << 2));
    EXPECT_EQ(bytes[11], E2 | ((E4 & 3) << 6));
    EXPECT_EQ(bytes[12], E4 >> 2);

    // A castle is stored as its king's move.
    Move castle{};
    castle.side = BLACK;
    castle.type = CASTLE_QUEEN_SIDE;
    hash.store(BLACK, key, 2, HASH_EXACT, 0, &castle);
    EXPECT_EQ(hash.alwaysTable(BLACK, key % 19692).from(), SQ_E8);
    EXPECT_EQ(hash.alwaysTable(BLACK, key % 19692).to(), SQ_C8);
}

// Searches are told apart by a stamp that comes round again: an entry left alone for any number
// of searches must never pass for one of the current search.
TEST(HashTable, EntriesOfEarlierSearchesStayReplaceableAcrossManySearches) {
    Hash hash;
    hash.setHashSize(1);
    Move m = squaresMove(E2, E4);
    const int32_t size = hash.hashSize;
    // One entry written in each of the first searches, at indices spread over the table.
    const int written = 300;
    for (int search = 0; search < written; ++search) {
        hash.clearAge();
        const uint64_t key = uint64_t(search) * 65 + 1;
        hash.store(search & 1, key, 3, HASH_EXACT, search, &m);
        ASSERT_TRUE(hash.storedThisSearch(search & 1, int32_t(key % uint64_t(size))));
    }
    for (int search = 0; search < 1200; ++search) {
        hash.clearAge();
        for (int w = 0; w < written; ++w) {
            const uint64_t key = uint64_t(w) * 65 + 1;
            ASSERT_FALSE(hash.storedThisSearch(w & 1, int32_t(key % uint64_t(size)))) << "search " << search;
        }
    }
    // And an equal-depth result replaces such an entry, as after one search.
    const uint64_t key = 1;
    hash.store(BLACK, key, 3, HASH_LOWER, 77, &m);
    EXPECT_EQ(int(hash.depthTable(BLACK, key % uint64_t(size)).score), 77);
}

TEST(HashTable, DepthPreferredEntryOfTheCurrentSearchSurvivesEqualDepth) {
    Hash hash;
    hash.setHashSize(1);
    const uint64_t key = 777;
    Move first = squaresMove(E2, E4), second = squaresMove(A1, A8);
    hash.store(WHITE, key, 4, HASH_EXACT, 100, &first);
    hash.store(WHITE, key, 4, HASH_LOWER, 200, &second);
    const HashEntry& always = hash.alwaysTable(WHITE, key % 19692);
    const HashEntry& deep = hash.depthTable(WHITE, key % 19692);
    EXPECT_EQ(int(always.score), 200);
    EXPECT_EQ(always.from(), A1);
    EXPECT_EQ(int(deep.score), 100);
    EXPECT_EQ(deep.from(), E2);
    // A smaller depth does not replace it either.
    hash.store(WHITE, key, 3, HASH_LOWER, 300, &second);
    EXPECT_EQ(int(deep.score), 100);
    // After clearAge the same store overwrites it, and marks it again.
    hash.clearAge();
    EXPECT_FALSE(hash.storedThisSearch(WHITE, int32_t(key % 19692)));
    EXPECT_EQ(int(deep.score), 100);  // still there for probing
    hash.store(WHITE, key, 4, HASH_LOWER, 200, &second);
    EXPECT_EQ(int(deep.score), 200);
    EXPECT_TRUE(hash.storedThisSearch(WHITE, int32_t(key % 19692)));
    // A greater depth always overwrites.
    hash.store(WHITE, key, 5, HASH_UPPER, -50, &first);
    EXPECT_EQ(int(deep.score), -50);
    EXPECT_EQ(deep.depth(), 5);
    // clearHash empties both tables.
    hash.clearHash();
    EXPECT_EQ(uint64_t(always.key), 0u);
    EXPECT_EQ(uint64_t(deep.key), 0u);
}

TEST(HashTable, ResultWithoutMoveStoresNoSquares) {
    Hash hash;
    hash.setHashSize(1);
    Move first = squaresMove(E2, E4);
    hash.store(BLACK, 99, 1, HASH_EXACT, 7, &first);
    hash.store(BLACK, 99, 9, HASH_UPPER, 7, nullptr);
    EXPECT_EQ(hash.alwaysTable(BLACK, 99).from(), 0);
    EXPECT_EQ(hash.alwaysTable(BLACK, 99).to(), 0);
    EXPECT_EQ(hash.depthTable(BLACK, 99).from(), 0);
    EXPECT_EQ(hash.depthTable(BLACK, 99).to(), 0);
}

// The hash move is observed through the node count: in this position only Ra1-a8 (mate, a late
// quiet move) reaches beta, so a node that tries it first cuts at once.
class HashMoveOffer : public ::testing::Test {
protected:
    Search s;
    void SetUp() override { s.setHashSize(1); }
    uint64_t nodesWith(int flag, bool planted) {
        s.setHashSize(1);
        setUp(s, "6k1/5ppp/8/8/8/8/8/R1B3K1 w - - 0 1");
        if (planted) {
            Move mate = squaresMove(A1, A8);
            s.store(WHITE, s.positionKey, 0, flag, 0, &mate);  // too shallow to end the node
        }
        belowRoot(s);
        PvLine pv;
        EXPECT_GE(s.search(s.positionKey, 2, 29999, 30000, pv), 30000);
        return s.nodes + s.qnodes;
    }
};

TEST_F(HashMoveOffer, LowerAndExactEntriesOfAnyDepthOfferTheirMoveUpperEntriesDoNot) {
    const uint64_t none = nodesWith(HASH_LOWER, false);
    EXPECT_LT(nodesWith(HASH_LOWER, true), none);
    EXPECT_LT(nodesWith(HASH_EXACT, true), none);
    EXPECT_EQ(nodesWith(HASH_UPPER, true), none);
}

TEST(HashProbe, AtTheRootADeepLowerEntryOnlyCreditsItsMove) {
    Search s;
    s.setHashSize(1);
    setUp(s, START_FEN);
    Move m = squaresMove(SQ_H1 + 9, SQ_H1 + 25);  // g2g4
    s.store(WHITE, s.positionKey, 30, HASH_LOWER, 5000, &m);
    belowRoot(s, 1);
    s.ply = 0;
    PvLine pv;
    const int score = s.search(s.positionKey, 1, -32000, 32000, pv);
    EXPECT_LT(score, 5000);
    EXPECT_GE(pv.count, 1);
    EXPECT_EQ(s.historyScore[m.from][m.to], 2);  // both entries match and neither ends the node
}

TEST(HashProbe, BelowTheRootEntriesEndTheNodeWithTheWindowBound) {
    Search s;
    s.setHashSize(1);
    setUp(s, START_FEN);
    const uint64_t key = s.positionKey;
    Move m = squaresMove(E2, E4);
    PvLine pv;

    s.store(WHITE, key, 6, HASH_LOWER, 300, &m);
    belowRoot(s);
    EXPECT_EQ(s.search(key, 5, 100, 200, pv), 200);
    EXPECT_EQ(s.nodes, 0u);
    EXPECT_EQ(s.historyScore[E2][E4], 1);  // e1 ended the node: e2 is not examined

    s.setHashSize(1);
    s.store(WHITE, key, 5, HASH_UPPER, -300, &m);
    belowRoot(s);
    EXPECT_EQ(s.search(key, 5, -200, -100, pv), -200);
    EXPECT_EQ(s.historyScore[E2][E4], 0);

    s.setHashSize(1);
    s.store(WHITE, key, 5, HASH_EXACT, 250, &m);
    belowRoot(s);
    pv.count = 0;
    EXPECT_EQ(s.search(key, 5, 100, 200, pv), 200);
    ASSERT_EQ(pv.count, 1);
    EXPECT_EQ(moveText(pv.moves[0]), "e2e4");
    EXPECT_EQ(pv.moves[0].captured, NO_PIECE);

    // Too shallow: no effect but the move offer.
    s.setHashSize(1);
    s.store(WHITE, key, 4, HASH_LOWER, 300, &m);
    belowRoot(s);
    EXPECT_GT(s.search(key, 5, 100, 200, pv), -32000);
    EXPECT_GT(s.nodes, 0u);
}

TEST(HashProbe, ExactEntryLineOfAPromotion) {
    Search s;
    s.setHashSize(1);
    setUp(s, "8/P6k/8/8/8/8/8/K7 w - - 0 1");
    Move m = squaresMove(SQ_A1 + 48, SQ_A8);  // a7a8
    s.store(WHITE, s.positionKey, 9, HASH_EXACT, 900, &m);
    belowRoot(s);
    PvLine pv;
    EXPECT_EQ(s.search(s.positionKey, 3, 100, 200, pv), 200);
    ASSERT_EQ(pv.count, 1);
    EXPECT_EQ(moveText(pv.moves[0]), "a7a8q");
}

TEST(HashTable, SearchRunsWithoutTable) {
    auto driver = driverAt(START_FEN);
    driver->setHashSize(0);
    auto lines = runSearch(*driver, 4);
    EXPECT_EQ(infoLines(lines).size(), 4u);
    EXPECT_EQ(lines.back().rfind("bestmove ", 0), 0u);
}

// ------------------------------------------------------------------------------------------------
// Move order

// The picker must give the order of repeated selection (the first of equal scores winning) on
// lists of every length, with many ties, negative scores and the extremes of the score range.
TEST(MoveOrder, PickerFollowsRepeatedSelectionOfTheBestScore) {
    std::mt19937_64 random(7);
    std::vector<Move> a(LIST_CAPACITY), b(LIST_CAPACITY);
    std::vector<uint64_t> keys(LIST_CAPACITY);
    const int32_t extremes[] = {INT32_MIN, -1, 0, 1, 16000, 32000, INT32_MAX};
    for (int size : {0, 1, 2, 3, 5, 20, 40, 130, LIST_CAPACITY})
        for (int spread : {1, 3, 1000, 0}) {
            for (int i = 0; i < size; ++i) {
                a[i] = squaresMove(i % 64, (i + 1) % 64);
                a[i].score = spread ? int32_t(random() % spread) - spread / 3 : extremes[random() % 7];
                a[i].used = false;
                b[i] = a[i];
            }
            MoveList reference{a.data(), size}, list{b.data(), size};
            MovePicker picker(list, keys.data());
            for (int pick = 0; pick <= size; ++pick) {
                const Move* expected = pickNextMove(reference);
                const Move* got = picker.next();
                ASSERT_EQ(got ? got - b.data() : -1, expected ? expected - a.data() : -1)
                    << "size " << size << " spread " << spread << " pick " << pick;
                if (got) {
                    EXPECT_TRUE(got->used);
                    // Scores of picked moves may change (the search writes results into them).
                    b[got - b.data()].score = a[expected - a.data()].score = -5;
                }
            }
        }
}

// ------------------------------------------------------------------------------------------------
// The main and quiescence searches

TEST(SearchScores, MaterialBalanceCountsNoKings) {
    Search s;
    s.setHashSize(1);
    setUp(s, "4k3/pppp4/8/8/8/8/PPPPP3/RNBQK3 w - - 0 1");
    EXPECT_EQ(s.materialBalanceT<WHITE>(), 100 + 520 + 330 + 335 + 980);
    EXPECT_EQ(s.materialBalanceT<BLACK>(), -(100 + 520 + 330 + 335 + 980));
}

TEST(SearchScores, RepetitionIsADrawBelowTheRootOnly) {
    Search s;
    s.setHashSize(1);
    setUp(s, "4k3/8/8/8/8/8/P7/4K3 w - - 0 1");  // white a pawn up
    const uint64_t key = s.positionKey;
    s.pushKey(11);
    s.pushKey(key);
    s.pushKey(12);
    s.pushKey(key);  // third occurrence
    PvLine pv;
    belowRoot(s, 5);
    EXPECT_EQ(s.search(key, 3, -32000, 32000, pv), -200);
    belowRoot(s, 3);
    EXPECT_NE(s.search(key, 3, -32000, 32000, pv), -200);  // depth == iterationDepth: no test

    setUp(s, "4k3/8/8/8/8/8/P7/4K3 w - - 0 1");
    for (int i = 0; i < 98; ++i) s.pushKey(1000 + i);  // 99 keys without an irreversible move
    belowRoot(s, 5);
    EXPECT_EQ(s.search(s.positionKey, 3, -32000, 32000, pv), -200);
}

// Behind, the engine takes a draw: the true third occurrence (Kf1 with Black to move), not Kg1,
// whose placement it has seen only with White to move.
TEST(SearchScores, RepetitionNeedsTheSameSideToMove) {
    auto driver = engineDriver();
    driver->setPosition(PositionStart::FEN, "k7/8/8/8/3r4/8/8/1B4K1 w - - 0 1",
                        {"g1f1", "d4d5", "f1g1", "d5d4", "g1f1", "d4d5", "f1f2", "d5d4"});
    for (int depth : {1, 4}) {
        const auto info = infoLines(runSearch(*driver, depth));
        ASSERT_FALSE(info.empty());
        EXPECT_EQ(fieldAfter(info.back(), "pv"), "f2f1") << info.back();
    }
}

TEST(SearchScores, NoMoveAtAllIsTheDrawScore) {
    Search s;
    s.setHashSize(1);
    PvLine pv;
    setUp(s, "k7/8/8/8/8/8/8/q7 w - - 0 1");  // white has nothing: -2 x (-980)
    belowRoot(s, 5);
    EXPECT_EQ(s.search(s.positionKey, 2, -32000, 32000, pv), 1960);
    setUp(s, "8/8/8/8/8/8/8/8 w - - 0 1");
    belowRoot(s, 5);
    EXPECT_EQ(s.search(s.positionKey, 2, -32000, 32000, pv), 0);
}

TEST(SearchScores, KingCaptureScores) {
    Search s;
    s.setHashSize(1);
    PvLine pv;
    // The side to move can take the enemy king, with every kind of piece and either colour. Kings
    // side by side attack each other: the mover is in check too, which extends the depth.
    const struct {
        const char* fen;
        int d;
    } cases[] = {{"4k3/8/8/8/8/8/8/4RK2 w - - 0 1", 4},  {"4k3/8/8/8/8/8/8/r3K3 b - - 0 1", 4},
                 {"3k4/4P3/8/8/8/8/8/4K3 w - - 0 1", 4}, {"4k3/8/8/8/8/8/3p4/4K3 b - - 0 1", 4},
                 {"4k3/8/3N4/8/8/8/8/4K3 w - - 0 1", 4}, {"4k3/8/8/4b3/8/8/8/K7 b - - 0 1", 4},
                 {"4k3/8/8/8/Q7/8/8/4K3 w - - 0 1", 4},  {"8/8/8/8/8/8/3k4/4K3 b - - 0 1", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        setUp(s, c.fen);
        belowRoot(s, 7);
        EXPECT_EQ(s.search(s.positionKey, 4, -32000, 32000, pv), 31999 - (7 - c.d));
        belowRoot(s, 7);
        EXPECT_EQ(quiescenceOf(s, -32000, 32000, -1, 3), 32000 - 7 + 3);
    }
    // A table entry under the key of such a position (another position's, as no such position is
    // ever stored) does not end the node before the king is taken.
    setUp(s, "4k3/8/8/8/8/8/8/4RK2 w - - 0 1");
    const Move move = squaresMove(E1, E8);
    s.store(WHITE, s.positionKey, 20, HASH_LOWER, 100, &move);
    belowRoot(s, 7);
    EXPECT_EQ(s.search(s.positionKey, 4, -32000, 50, pv), 31999 - (7 - 4));
    // Stalemated white: every move is answered by taking the king, yet the king is not in check,
    // so the node is a draw (-2 x the material balance of -980), not a mate.
    setUp(s, "7k/8/8/8/8/8/5q2/7K w - - 0 1");
    belowRoot(s, 5);
    EXPECT_EQ(s.search(s.positionKey, 2, -32000, 32000, pv), 1960);
}

TEST(SearchScores, QuiescenceStandPat) {
    Search s;
    s.setHashSize(1);
    setUp(s, START_FEN);
    belowRoot(s);
    const int standPat = s.evaluate(WHITE, -32000, 32000);
    // Reaching beta returns beta, not the stand-pat score.
    EXPECT_EQ(quiescenceOf(s, -32000, standPat - 10, -1, 0), standPat - 10);
    // No capture: the stand-pat score, even below alpha.
    const int below = s.evaluate(WHITE, standPat + 100, standPat + 200);
    EXPECT_EQ(quiescenceOf(s, standPat + 100, standPat + 200, -1, 0), below);
    EXPECT_LT(below, standPat + 100);
}

TEST(SearchPruning, NullMoveNeedsThreePiecesBesidesPawnsAndKing) {
    Search s;
    s.setHashSize(1);
    PvLine pv;
    // Far ahead: the null move's reply (depth 0, the quiescence search) fails low at once.
    setUp(s, "6k1/pp6/8/8/8/8/8/QRRBK3 w - - 0 1");
    belowRoot(s);
    const int v = s.search(s.positionKey, 3, -1, 0, pv);
    EXPECT_GE(v, 0);
    EXPECT_EQ(s.nodes, 1u);  // the null move answered the node

    s.noNullMove = true;  // the option "Nullmove" off
    belowRoot(s);
    s.search(s.positionKey, 3, -1, 0, pv);
    EXPECT_GT(s.nodes, 1u);
    EXPECT_TRUE(s.noNullMove);
    s.noNullMove = false;

    setUp(s, "6k1/pp6/8/8/8/8/8/QR2K3 w - - 0 1");  // two pieces: no null move
    belowRoot(s);
    s.search(s.positionKey, 3, -1, 0, pv);
    EXPECT_GT(s.nodes, 1u);

    s.setHashSize(1);  // the searches above stored the position
    setUp(s, "6k1/pp6/8/8/8/8/8/QRRBK3 w - - 0 1");
    belowRoot(s);
    s.search(s.positionKey, 2, -1, 0, pv);  // d < 3
    EXPECT_GT(s.nodes, 1u);
}

TEST(SearchPruning, FutilityStartsTheBestScoreAtTheMargin) {
    Search s;
    s.setHashSize(1);
    PvLine pv;
    // White is stalemated: every move scores as losing the king, far below the margins, and a
    // node that searches them all scores the stalemate as the draw it is.
    const char* stalemate = "rrbk4/8/8/8/8/8/5q2/7K w - - 0 1";
    setUp(s, stalemate);
    const int L = s.materialBalanceT<WHITE>();
    // d = 1: the children are quiescence nodes whose stand-pat cut gives alpha.
    belowRoot(s, 5);
    EXPECT_EQ(s.search(s.positionKey, 1, L + 154, L + 155, pv), L + 154);
    // d = 2: the children are main-search nodes that take the king.
    belowRoot(s, 5);
    EXPECT_EQ(s.search(s.positionKey, 2, L + 392, L + 393, pv), L + 392);
    belowRoot(s, 5);
    EXPECT_EQ(s.search(s.positionKey, 2, L + 391, L + 392, pv), -2 * L);
    // d = 3 never starts the best score at a margin.
    belowRoot(s, 5);
    EXPECT_EQ(s.search(s.positionKey, 3, L + 1071, L + 1072, pv), -2 * L);
    // A side in check never prunes: white mated, d = 1 + 1.
    setUp(s, "rr1k4/8/8/8/8/7b/6q1/7K w - - 0 1");
    belowRoot(s, 5);
    EXPECT_EQ(s.search(s.positionKey, 1, 5000, 5001, pv), -(31999 - (5 - 1)));
}

TEST(SearchLimits, PrincipalVariationKeepsAtMost64Moves) {
    PvLine child, pv;
    child.count = PV_CAPACITY;
    for (int i = 0; i < PV_CAPACITY; ++i) child.moves[i] = squaresMove(i, 63 - i);
    Move first = squaresMove(E2, E4);
    Search::updatePv(pv, child, first);
    EXPECT_EQ(pv.count, PV_CAPACITY);
    EXPECT_EQ(pv.moves[0].from, E2);
    EXPECT_EQ(pv.moves[PV_CAPACITY - 1].from, PV_CAPACITY - 2);
    child.count = 2;
    Search::updatePv(pv, child, first);
    EXPECT_EQ(pv.count, 3);
}

TEST(SearchLimits, NoListLeftGivesTheStaticScore) {
    Search s;
    s.setHashSize(1);
    setUp(s, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    belowRoot(s);
    s.listIndex = LIST_DEPTH - 1;
    PvLine pv;
    const int standPat = s.evaluate(WHITE, -32000, 32000);
    EXPECT_EQ(s.search(s.positionKey, 3, -32000, 32000, pv), standPat);
    s.listIndex = LIST_DEPTH - 1;
    EXPECT_EQ(quiescenceOf(s, -32000, 32000, -1, 0), standPat);
    EXPECT_EQ(s.listIndex, LIST_DEPTH - 1);
}

TEST(SearchTime, PollStopsWithTheTimeLimitAndKeepsAStop) {
    Search s;
    s.setHashSize(1);
    setUp(s, START_FEN);
    PvLine pv;
    belowRoot(s);
    TimeControl& clock = s.timeControl;
    clock.begin(movetimeLimits(0), true);
    clock.afterIteration(1);
    clock.afterIteration(2);
    EXPECT_EQ(s.search(s.positionKey, 4, -32000, 32000, pv), 0);  // the first node's poll ends it
    EXPECT_EQ(clock.running.load(), 0);
    EXPECT_EQ(s.nodes, 1u);

    belowRoot(s);
    clock.begin(movetimeLimits(0, true), true);  // pondering keeps it running
    clock.afterIteration(1);
    clock.afterIteration(2);
    s.search(s.positionKey, 3, -32000, 32000, pv);
    EXPECT_EQ(clock.running.load(), 1);

    belowRoot(s);
    clock.begin(movetimeLimits(0, true), true);
    clock.afterIteration(1);
    clock.stop();
    clock.pondering = true;  // a stop is not undone by the poll
    EXPECT_EQ(s.search(s.positionKey, 3, -32000, 32000, pv), 0);
    EXPECT_EQ(quiescenceOf(s, -32000, 32000, -1, 0), 0);
    EXPECT_EQ(clock.running.load(), 0);
    EXPECT_EQ(s.nodes, 0u);
}

TEST(SearchState, EverythingIsRestoredAfterASearch) {
    Search s;
    s.setHashSize(1);
    setUp(s, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    Bitboard boards[12];
    std::copy(std::begin(s.pieceBoards), std::end(s.pieceBoards), boards);
    const int keys = s.keyHistoryCount;
    const uint8_t rights = s.castlingRights;
    belowRoot(s, 4);
    s.ply = 0;
    PvLine pv;
    s.search(s.positionKey, 4, -32000, 32000, pv);
    EXPECT_TRUE(std::equal(std::begin(boards), std::end(boards), s.pieceBoards));
    EXPECT_EQ(s.keyHistoryCount, keys);
    EXPECT_EQ(s.castlingRights, rights);
    EXPECT_EQ(s.listIndex, 0);
    EXPECT_EQ(s.ply, 0);
    EXPECT_EQ(s.positionKey, s.computeKey());
}

// ------------------------------------------------------------------------------------------------
// The driver

TEST(Aspiration, WindowsWidenAroundThePreviousScore) {
    auto windows = [](int iteration, int previous, std::vector<int> results) {
        std::vector<std::pair<int, int>> calls;
        size_t next = 0;
        int m = IterativeDeeping::aspirationSearch(iteration, previous, [&](int alpha, int beta) {
            calls.emplace_back(alpha, beta);
            return results[std::min(next++, results.size() - 1)];
        });
        EXPECT_EQ(m, results[std::min(next, results.size()) - 1]);
        return calls;
    };
    using W = std::vector<std::pair<int, int>>;
    EXPECT_EQ(windows(1, 0, {7}), (W{{-32000, 32000}}));
    EXPECT_EQ(windows(2, 30, {85, 85}), (W{{-20, 80}, {-70, 130}}));
    EXPECT_EQ(windows(2, 30, {79}), (W{{-20, 80}}));
    EXPECT_EQ(windows(2, 30, {80, 80}), (W{{-20, 80}, {-70, 130}}));
    EXPECT_EQ(windows(2, 30, {-20, -20}), (W{{-20, 80}, {-70, 130}}));
    EXPECT_EQ(windows(2, 30, {-19}), (W{{-20, 80}}));
    EXPECT_EQ(windows(3, 0, {50, 100, 200, 900}), (W{{-50, 50}, {-100, 100}, {-200, 200}, {-32000, 32000}}));
    EXPECT_EQ(windows(3, 0, {50, 100, 199}), (W{{-50, 50}, {-100, 100}, {-200, 200}}));
}

// Play the moves on a board of the driver's and give their records, as the search would hold them.
PvLine pvOf(IterativeDeeping& driver, const std::vector<std::string>& words) {
    PvLine line;
    GenMoves board;
    board.loadFen(driver.toFen());
    for (const std::string& word : words) {
        EXPECT_TRUE(board.findLegalMove(word, line.moves[line.count])) << word;
        playLegal(board, board.sideToMove, line.moves[line.count].fromSquare(), line.moves[line.count].toSquare());
        board.sideToMove ^= 1;
        ++line.count;
    }
    return line;
}

TEST(Driver, ScoreTextStandsOnTheLineShown) {
    struct Case {
        int score, plies;
        bool endsInMate, proven;
        const char* text;
    } cases[] = {
        {250, 3, false, false, "cp 250"},
        {-250, 3, false, false, "cp -250"},
        {31900, 1, true, false, "cp 31900"},
        {250, 1, true, true, "mate 1"},  // a mate proved in an earlier iteration, whatever the search says now
        {31998, 1, true, true, "mate 1"},
        {31996, 3, true, true, "mate 2"},
        {31998, 5, true, true, "mate 3"},      // the line's own length, whatever the score says
        {31996, 3, true, false, "cp 31996"},   // a mate that a defence along the line escapes
        {31996, 2, false, false, "cp 31996"},  // a line that stops short of the mate
        {31996, 2, true, true, "mate -1"},     // the proof has the last word
        {-31997, 2, true, true, "mate -1"},
        {-31995, 4, true, true, "mate -2"},
        {-31995, 4, true, false, "cp -31995"},
        {-31995, 3, false, false, "cp -31995"},
    };
    for (const Case& c : cases) {
        IterativeDeeping::ShownLine line;
        line.count = c.plies;
        line.endsInMate = c.endsInMate;
        line.mateProven = c.proven;
        EXPECT_EQ(scoreText(IterativeDeeping::shownScore(c.score, line)), c.text) << c.score << " " << c.plies;
    }
}

// Mates found in games whose printed length was shorter than the mate against the best defence,
// and their true lengths (from an exhaustive search): a line is shown as a mate only when no
// defence along it lasts longer; else the shortest mate proved after its first move is shown,
// played against the longest defence, and when that first move is not the longest defence of a
// mated side, no mate at all.
std::string guiFaultOf(const std::string& fen, const std::string& info);

struct ProofCase {
    const char* fen;
    std::vector<std::string> line;
    int score;
    const char* shown;  // the score text
    bool ownLine;       // the line shown is the search's
};

TEST(Driver, AShownMateIsProvedAgainstEveryDefence) {
    const char* queenUp = "8/5k2/p1p2P2/1pPpP3/1P3B2/1P5K/4n3/6q1 b - - 0 1";
    const char* knightDown = "1N3qn1/4p3/4k3/3p2P1/2pb4/6Kb/8/r7 w - - 0 44";
    const ProofCase cases[] = {
        {queenUp, {"e2f4", "h3h4", "f7g6", "e5e6", "g1g5"}, 31996, "mate 3", true},
        // After g1f1 h3h2 f1f2, h2h3 escapes the mate in one: g1f1 mates in 5.
        {queenUp, {"g1f1", "h3h2", "f1f2", "h2h1", "f2g1"}, 31996, "mate 5", false},
        {queenUp, {"g1f1", "h3h2", "f1g1", "h2h3", "g1f1", "h3h4", "f1f4", "h4h3", "f4g3"}, 31992, "mate 5", true},
        {"5bn1/4pq2/6b1/1Ppp1k2/8/5KP1/8/1N5r b - - 0 32",
         {"f5e6", "f3e2", "f7f1", "e2d2", "f1e1"},
         31996,
         "mate 3",
         true},
        // b3d5 mates in 4: after b3d5 g8h7 d5f7, f8g7 is not the only defence.
        {"3Q1bk1/8/3p2pr/1p1p3p/1P3P1P/1Q6/4PK2/1NB2BNR w - - 1 20",
         {"b3d5", "g8h7", "d5f7", "f8g7", "d8g8"},
         31996,
         "mate 4",
         false},
        {knightDown, {"b8c6", "f8f2", "g3h3", "a1h1", "h3g4", "h1h4"}, -31995, "mate -3", true},
        // The mated side has longer defences than g3h3 and h3h2: it is mated in 3, and g3h3 loses
        // sooner.
        {knightDown, {"g3h3", "f8f3", "h3h2", "d4e5"}, -31996, "cp -31996", true},
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", {"a1a8"}, 31998, "mate 1", true},
        {"7k/8/6K1/8/8/8/8/R7 b - - 0 1", {"h8g8", "a1a8"}, -31997, "mate -1", true},
        // A line that stops short of its mate, and a mate in six that the proof reaches by many
        // move orders.
        {"8/8/4K3/8/3k4/8/8/6q1 b - - 5 90",
         {"g1g6", "e6e7", "d4d5", "e7d7", "g6g7", "d7e8", "d5e6", "e8d8", "g7d7"},
         31992,
         "mate 6",
         false},
    };
    for (const ProofCase& c : cases) {
        auto driver = driverAt(c.fen);
        const std::string fen = driver->toFen();
        const uint64_t key = driver->positionKey;
        const IterativeDeeping::ShownLine shown = driver->showLine(pvOf(*driver, c.line), c.score, 2000000);
        const std::string score = scoreText(IterativeDeeping::shownScore(c.score, shown));
        EXPECT_EQ(score, c.shown) << c.fen << " " << shown.text();
        EXPECT_EQ(shown.text().substr(0, 5), c.line[0] + " ") << c.fen;
        std::string own;
        for (const std::string& move : c.line) own += move + " ";
        EXPECT_EQ(shown.text() == own, c.ownLine) << c.fen << " " << shown.text();
        EXPECT_EQ(guiFaultOf(c.fen, "info score " + score + " pv " + shown.text()), "") << c.fen << " " << shown.text();
        EXPECT_EQ(driver->toFen(), fen);
        EXPECT_EQ(driver->positionKey, key);
    }
}

// The same positions searched: every mate printed is one that no defence outlasts.
TEST(Driver, PrintedMatesAreForced) {
    struct Case {
        const char* fen;
        int depth;
        std::vector<std::pair<std::string, int>> mates;  // a first move and the mate it forces
    } cases[] = {
        {"8/5k2/p1p2P2/1pPpP3/1P3B2/1P5K/4n3/6q1 b - - 0 1", 8, {{"e2f4", 3}, {"g1f1", 5}}},
        {"5bn1/4pq2/6b1/1Ppp1k2/8/5KP1/8/1N5r b - - 0 32", 6, {{"f5e6", 3}, {"f5e5", 3}}},
        {"1N3qn1/4p3/4k3/3p2P1/2pb4/6Kb/8/r7 w - - 0 44", 7, {{"b8c6", -3}, {"b8a6", -3}, {"g3h3", -3}}},
        {"3Q1bk1/8/3p2pr/1p1p3p/1P3P1P/1Q6/4PK2/1NB2BNR w - - 1 20", 7, {{"b3d5", 4}}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> info = infoLines(runSearch(*driverAt(c.fen), c.depth));
        for (const std::string& line : info) {
            const std::string mate = fieldAfter(line, "mate");
            if (mate.empty()) continue;
            const std::string first = fieldAfter(line, "pv");
            const auto known =
                std::find_if(c.mates.begin(), c.mates.end(), [&](const auto& m) { return m.first == first; });
            ASSERT_NE(known, c.mates.end()) << c.fen << "\n" << line;
            // A forced mate in n is announced as n (or, by a line of its own, longer); never shorter.
            const int n = std::stoi(mate);
            EXPECT_TRUE(known->second > 0 ? n >= known->second : n <= known->second) << c.fen << "\n" << line;
        }
    }
}

struct MateCase {
    const char* fen;
    const char* mate;
    int depth;
};

TEST(Driver, MateScores) {
    const MateCase cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "mate 1", 1},  // Ra8#
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "mate 1", 6},
        {"7k/8/8/8/8/2K5/8/RR6 w - - 0 1", "mate 2", 3},  // Ra7 Kg8 Rb8#
        {"7k/8/8/8/8/2K5/8/RR6 w - - 0 1", "mate 2", 6},
        {"7k/8/6K1/8/8/8/8/R7 b - - 0 1", "mate -1", 2},  // Kg8 Ra8#
        {"7k/8/6K1/8/8/8/8/R7 b - - 0 1", "mate -1", 6},
        // The move that reaches the hundredth reversible ply mates: the mate ends the game first.
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 99 80", "mate 1", 6},
        {"7k/8/5K2/8/8/8/8/R7 w - - 97 80", "mate 2", 6},
    };
    for (const MateCase& c : cases) {
        auto driver = driverAt(c.fen);
        auto lines = runSearch(*driver, c.depth);
        auto info = infoLines(lines);
        ASSERT_EQ(info.size(), size_t(c.depth)) << c.fen;
        EXPECT_TRUE(contains(info.back(), std::string("info score ") + c.mate + " depth ")) << c.fen << "\n"
                                                                                            << info.back();
        for (const auto& line : info) {
            EXPECT_FALSE(contains(line, "2147483647")) << line;
            if (contains(line, "score mate")) {
                EXPECT_TRUE(contains(line, c.mate)) << c.fen << "\n" << line;
            }
        }
    }
}

TEST(Driver, MateLinesAndBestMove) {
    auto driver = driverAt("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
    auto lines = runSearch(*driver, 4);
    EXPECT_EQ(lines.back(), "bestmove a1a8");
    driver = driverAt("7k/8/6K1/8/8/8/8/R7 b - - 0 1");
    lines = runSearch(*driver, 4);
    EXPECT_EQ(lines.back(), "bestmove h8g8 ponder a1a8");
}

TEST(Driver, InfoLineFormat) {
    auto driver = driverAt(START_FEN);
    auto lines = runSearch(*driver, 3);
    auto info = infoLines(lines);
    ASSERT_EQ(info.size(), 3u);
    for (size_t i = 0; i < info.size(); ++i) {
        const std::string& line = info[i];
        EXPECT_EQ(line.rfind("info score cp ", 0), 0u) << line;
        EXPECT_EQ(fieldAfter(line, "depth"), std::to_string(i + 1));
        EXPECT_FALSE(fieldAfter(line, "nodes").empty());
        EXPECT_FALSE(fieldAfter(line, "time").empty());
        EXPECT_TRUE(contains(line, " pv ")) << line;
        EXPECT_EQ(line.back(), ' ') << line;  // the line's text ends in a space
    }
    EXPECT_EQ(lines.size(), 4u);
    ASSERT_EQ(lines.back().rfind("bestmove ", 0), 0u);
    // The best move is the first move of the last line and the ponder move its second.
    const std::string pv = info.back().substr(info.back().find(" pv ") + 4);
    std::istringstream words(pv);
    std::string best, ponder;
    words >> best >> ponder;
    EXPECT_EQ(lines.back(), "bestmove " + best + " ponder " + ponder);
    ASSERT_EQ(driver->moveHistory.size(), 2u);
    EXPECT_EQ(driver->moveHistory[0], char(squareIndex(best.substr(0, 2))));
    EXPECT_EQ(driver->moveHistory[1], char(squareIndex(best.substr(2, 2))));

    driver = driverAt(START_FEN);
    driver->setPonderEnabled(false);
    lines = runSearch(*driver, 3);
    EXPECT_FALSE(contains(lines.back(), "ponder"));
}

TEST(Driver, NoLegalMoveAnswersNullMove) {
    for (const char* fen : {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1",  // mated
                            "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",     // stalemated
                            "8/8/8/8/8/8/8/8 w - - 0 1",          // nothing at all
                            "4k3/8/8/8/8/8/8/8 w - - 0 1"}) {     // white has no piece
        auto driver = driverAt(fen);
        auto lines = runSearch(*driver, 5);
        ASSERT_EQ(lines.size(), 1u) << fen;
        EXPECT_EQ(lines[0], "bestmove 0000") << fen;
        EXPECT_TRUE(driver->moveHistory.empty());
    }
}

TEST(Driver, MissingKingsAreSearched) {
    for (const char* fen : {"K7/8/8/8/8/8/8/8 w - - 0 1", "8/8/8/8/8/8/8/k6R w - - 0 1", "4k3/8/8/8/8/8/8/R7 w - - 0 1",
                            "4k3/8/8/8/8/8/8/R7 b - - 0 1"}) {
        auto driver = driverAt(fen);
        auto lines = runSearch(*driver, 5);
        EXPECT_EQ(infoLines(lines).size(), 5u) << fen;
        EXPECT_EQ(lines.back().rfind("bestmove ", 0), 0u) << fen;
        EXPECT_NE(lines.back(), "bestmove 0000") << fen;
    }
}

TEST(Driver, BestMoveIsLegalWhenEveryMoveLoses) {
    // Black is mated next move whatever it does; king moves into check tie with the mate score.
    for (int depth = 1; depth <= 5; ++depth) {
        auto driver = driverAt("7k/8/6K1/8/8/8/8/R7 b - - 0 1");
        auto lines = runSearch(*driver, depth);
        EXPECT_EQ(lines.back().substr(0, 13), "bestmove h8g8") << depth;
    }
    // White in check with a single legal reply.
    auto driver = driverAt("4k3/8/8/8/8/8/r7/3rK3 w - - 0 1");
    auto lines = runSearch(*driver, 4);
    EXPECT_EQ(lines.back().substr(0, 13), "bestmove e1d1");
}

// At the poll after `polls` polls (about a thousand nodes apart), a stop or the clock: the clock is
// moved back past the time the move has, and a stop's grace past its end.
struct CutAtPoll : InputWatch {
    IterativeDeeping& driver;
    int polls;
    bool clock;
    CutAtPoll(IterativeDeeping& searching, int after, bool byClock) : driver(searching), polls(after), clock(byClock) {}
    void check(bool) override {
        if (--polls != 0) return;
        TimeControl& time = driver.timeControl;
        if (clock) {
            time.startTime = time.startTime.load() - 1000000000;
        } else {
            driver.stop();
            time.stopTime = time.stopTime.load() - TimeControl::STOP_GRACE_MS;
        }
    }
};

const std::string QUEENS = "2QK4/q7/Q1q1q2k/Q4q2/3Q2Q1/2q4q/qQ3q2/QQ3Q1q w - - 0 1";

// A first iteration of 30 million nodes: the clock past the move's time, or a stop's grace at its
// end, ends it at once, and the answer is the best of the root moves searched to their end, or
// before any has ended the first legal move.
TEST(Driver, AStopOrTheClockCutsALongFirstIterationShort) {
    SearchLimits clocks;  // a limit of 500 s: only the moved clock ends the search
    clocks.wtime = clocks.btime = 1000000;
    GenMoves board;
    setUp(board, QUEENS);
    const std::vector<Move> legal = legalMoves(board, WHITE);
    ASSERT_FALSE(legal.empty());
    std::string answers[2];
    for (int polls : {1, 6400}) {
        for (bool clock : {false, true}) {
            SCOPED_TRACE(std::to_string(polls) + (clock ? " polls, the clock" : " polls, a stop"));
            auto driver = driverAt(QUEENS);
            CutAtPoll cut(*driver, polls, clock);
            driver->timeControl.inputWatch = &cut;
            const std::vector<std::string> lines = searchLines(*driver, clock ? clocks : movetimeLimits(INT_MAX));
            const std::string answer = lines.back();
            ASSERT_EQ(cut.polls, 0);
            // No iteration ended: no info line, and no ponder move of a line that was not shown.
            ASSERT_EQ(lines, std::vector<std::string>{answer});
            EXPECT_LE(driver->searchedNodes(), uint64_t(polls) * 2048);
            const std::string move = answer.substr(std::string("bestmove ").size());
            EXPECT_TRUE(std::any_of(legal.begin(), legal.end(), [&](const Move& m) { return moveText(m) == move; }))
                << answer;
            if (polls == 1) {
                EXPECT_EQ(move, moveText(legal[0]));
            }
            answers[clock] = answer;
        }
        // One decision for both: cut at the same node, the same answer.
        EXPECT_EQ(answers[0], answers[1]);
    }
    // Some six million nodes in, root moves have ended, and a later one is the best so far.
    EXPECT_NE(answers[0], "bestmove " + moveText(legal[0]));
}

// A stop at the first poll, as a GUI's "move now" or a stop right after go: the first iteration
// goes on, to its end on an ordinary root, and to the end of the grace on a long one.
TEST(Driver, AStopInTheFirstIterationWaitsForItsEnd) {
    struct StopThenGrace : InputWatch {
        IterativeDeeping& driver;
        int polls = 0, graceAt;
        StopThenGrace(IterativeDeeping& searching, int graceEnds) : driver(searching), graceAt(graceEnds) {}
        // The stop's time is held far ahead until the chosen poll, whatever the machine's speed.
        void check(bool) override {
            ++polls;
            TimeControl& time = driver.timeControl;
            if (polls == 1) {
                driver.stop();
                time.stopTime = time.stopTime.load() + 1000000000;
            }
            if (polls == graceAt) time.stopTime = platform::monotonicMs() - TimeControl::STOP_GRACE_MS;
        }
    };
    for (const char* fen : {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
                            "r1b1k2r/ppppqppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQK2R w KQkq - 1 6",
                            "2r3k1/pp3ppp/2n1b3/3p4/3P4/2NB1N2/PP3PPP/2R3K1 b - - 0 20"}) {
        const std::vector<std::string> depth1 = infoLines(runSearch(*driverAt(fen), 1));
        ASSERT_EQ(depth1.size(), 1u);
        const std::string best = fieldAfter(depth1[0], "pv");
        auto driver = driverAt(fen);
        StopThenGrace stop(*driver, INT_MAX);
        driver->timeControl.inputWatch = &stop;
        const std::vector<std::string> lines = runSearch(*driver, 61);
        EXPECT_EQ(infoLines(lines).size(), 1u) << fen;
        EXPECT_EQ(lines.back(), "bestmove " + best) << fen;
    }
    auto driver = driverAt(QUEENS);
    StopThenGrace stop(*driver, 10);
    driver->timeControl.inputWatch = &stop;
    const std::vector<std::string> lines = runSearch(*driver, 61);
    EXPECT_EQ(stop.polls, 10);
    ASSERT_EQ(lines.size(), 1u);
    // It went on after the stop, up to the poll where the grace ended (main and quiescence nodes
    // poll apart, each every 1024th).
    EXPECT_GE(driver->searchedNodes(), uint64_t(8 * 1024));
    EXPECT_LE(driver->searchedNodes(), uint64_t(10 * 2048));
}

// No time at all on the clock is not no limit at all: the clock past a few milliseconds cuts the
// long first iteration. On an ordinary root the first iteration is over before that.
TEST(Driver, NoTimeOnTheClockStillLimitsTheFirstIteration) {
    auto clocks = [](int wtime, int winc) {
        SearchLimits limits;
        limits.wtime = wtime;
        limits.btime = 1000;
        limits.winc = winc;
        return limits;
    };
    const SearchLimits cases[] = {clocks(1, 0), clocks(0, 0), clocks(-5, 0), clocks(1, 100), movetimeLimits(0)};
    for (const SearchLimits& limits : cases) {
        SCOPED_TRACE(std::to_string(limits.wtime) + " ms, movetime " + std::to_string(limits.movetime));
        auto driver = driverAt(QUEENS);
        CutAtPoll cut(*driver, 20, true);
        driver->timeControl.inputWatch = &cut;
        searchLines(*driver, limits);
        // Ended at the moved clock, or before it by the real one.
        EXPECT_GE(cut.polls, 0);
        EXPECT_LE(driver->searchedNodes(), uint64_t(20 * 2048));
    }
    // The clock held still at each poll, as on a fast machine: a 1 ms clock gets its depth 1.
    struct HeldClock : InputWatch {
        TimeControl& time;
        explicit HeldClock(TimeControl& clock) : time(clock) {}
        void check(bool) override { time.startTime = platform::monotonicMs(); }
    };
    auto driver = driverAt("r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4");
    HeldClock held(driver->timeControl);
    driver->timeControl.inputWatch = &held;
    SearchLimits both = clocks(1, 0);
    both.btime = 1;
    const std::string answer = searchLines(*driver, both).back();
    EXPECT_EQ(answer.substr(0, 13), "bestmove h5f7");
}

TEST(Driver, BudgetZeroStillCompletesTwoIterations) {
    auto driver = driverAt(START_FEN);
    auto lines = runSearch(*driver, 61, 0);
    EXPECT_EQ(infoLines(lines).size(), 2u);
    EXPECT_EQ(lines.back().rfind("bestmove ", 0), 0u);
}

TEST(Driver, EnPassantAtTheRootIsSearchedInEveryIteration) {
    // The only legal reply to the check of the pawn that has just advanced is its capture; without
    // it every move would lose the king.
    auto driver = driverAt("8/8/pp6/kp6/pP6/2P5/8/7K b - b3 0 1");
    auto lines = runSearch(*driver, 4);
    for (const auto& line : infoLines(lines)) {
        EXPECT_TRUE(contains(line, " pv a4b3 ")) << line;
        EXPECT_TRUE(contains(line, "score cp ")) << line;
    }
    EXPECT_EQ(driver->enPassantSquare, 30);  // b4 is still the en-passant pawn
    EXPECT_EQ(driver->positionKey, driver->computeKey());
}

// GUIs replay the printed lines on their boards: every move must be legal where it is played,
// and nothing may follow a move that mates. One driver keeps its table from search to search,
// as in a game, so stale table moves get their chance to show.
// What a GUI or match runner checks of an info line, replayed on a board of its own: legal moves,
// none after a mate, and a mate score only for a line of that mate (2n - 1 plies that end in
// the mate for "mate n", 2n plies for "mate -n"). Returns what is wrong, or "".
std::string guiFaultOf(const std::string& fen, const std::string& info) {
    GenMoves board;
    setUp(board, fen);
    std::istringstream words(info.substr(info.find(" pv ") + 4));
    int plies = 0;
    bool mated = false;
    for (std::string word; words >> word; ++plies) {
        if (mated) return "played on after the mate: " + word;
        bool legal = false;
        for (const Move& m : legalMoves(board, board.sideToMove)) legal |= moveText(m) == word;
        if (!legal) return "illegal: " + word;
        playMoves(board, {word});
        const bool inCheck = board.sideToMove == WHITE ? board.kingInCheck<WHITE>() : board.kingInCheck<BLACK>();
        mated = inCheck && legalMoves(board, board.sideToMove).empty();
    }
    const std::string mate = fieldAfter(info, "mate");
    if (!mate.empty()) {
        const int n = std::stoi(mate);
        if (!mated || plies != (n > 0 ? 2 * n - 1 : -2 * n)) return "the line is not that mate";
    }
    return "";
}

// Every info line of searches to the depth from mates, endgames and the perft positions.
void checkPrintedLines(int depth) {
    std::vector<std::string> fens = {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1",
                                     "7k/8/8/8/8/2K5/8/RR6 w - - 0 1",
                                     "6k1/5ppp/8/8/8/8/1Q6/1R4K1 w - - 0 1",
                                     "7k/8/6K1/8/8/8/8/R7 b - - 0 1",
                                     "8/8/8/4k3/8/8/2K5/4R3 w - - 0 1",
                                     "5k2/8/5K2/4Q3/8/8/8/8 w - - 0 1",
                                     "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - 0 1"};
    std::ifstream file(dataPath("perft.epd"));
    for (std::string line; std::getline(file, line);)
        if (!line.empty() && line[0] != '#') fens.push_back(line.substr(0, line.find(';')));
    auto driver = driverAt(START_FEN);
    driver->setHashMb(1);
    int lines = 0, mates = 0;
    for (const std::string& fen : fens) {
        driver->setPosition(PositionStart::FEN, fen, {});
        const std::vector<std::string> output = runSearch(*driver, depth);
        const std::vector<std::string> info = infoLines(output);
        for (const std::string& line : info) {
            ++lines;
            mates += contains(line, "score mate");
            EXPECT_EQ(guiFaultOf(fen, line), "") << fen << "\n" << line;
        }
        if (info.empty()) continue;
        std::istringstream pv(info.back().substr(info.back().find(" pv ") + 4)), best(output.back());
        std::string first, word, move;
        pv >> first;
        best >> word >> move;
        EXPECT_EQ(move, first) << fen << ": the bestmove is the last line's first move";
    }
    EXPECT_GT(lines, 200);
    EXPECT_GT(mates, 10);
}

TEST(Driver, PrintedLinesPassAGuisChecks) { checkPrintedLines(4); }

// Labelled heavy: the sanitizer builds leave it out.
TEST(Driver, PrintedLinesOfDeeperSearchesPassAGuisChecks) { checkPrintedLines(6); }

// A GUI's rules end the shown line, and a line that ends in a draw is shown as one, whatever value
// the search gave the end it saw.
TEST(Driver, ShownLinesStopWhereTheGameEnds) {
    const std::vector<std::string> knights = {"g1f3", "g8f6", "f3g1"};
    struct Case {
        std::string fen;
        std::vector<std::string> moves, line;
        int shown;
        const char* score;
    } cases[] = {
        // The start position for the third time, white to move: the game ends there.
        {START_FEN, {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1"}, {"f6g8", "g1f3", "g8f6"}, 1, "cp 0"},
        {START_FEN, knights, {"f6g8", "g1f3", "g8f6"}, 3, "cp 840"},  // each position only twice
        // The hundredth reversible ply ends the game; a pawn move starts the count again.
        {"8/8/4k3/8/8/4K3/8/R7 w - - 98 120", {}, {"a1a2", "e6e7", "a2a3"}, 2, "cp 0"},
        {"8/8/4k3/8/8/4K3/P7/1R6 w - - 98 120", {}, {"a2a3", "e6e7", "b1b2"}, 3, "cp 840"},
        {"8/8/4k3/8/8/4K3/8/R7 w - - 90 120", {"a1a2", "e6e7"}, {"a2a3", "e7e6", "a3a4", "e6e7"}, 4, "cp 840"},
        {"8/8/4k3/8/8/4K3/8/R7 w - - 97 120", {"a1a2"}, {"e6e7", "a2a3", "e7e6"}, 2, "cp 0"},
        // A perpetual check: the third time the checks come round.
        {"r5k1/p4p1p/1pp3p1/4P3/1Q2p1q1/4P3/PPP4P/R3R2K b - - 8 31",
         {},
         {"g4f3", "h1g1", "f3g4", "g1h1", "g4f3", "h1g1", "f3g4", "g1h1", "g4f3"},
         8,
         "cp 0"},
        // A stalemate, and a mate the search saw that the fifty-move rule comes before.
        {"7k/8/6K1/8/8/8/8/5Q2 w - - 0 1", {}, {"f1f7"}, 1, "cp 0"},
        {"7k/8/5K2/8/8/8/8/R7 w - - 98 80", {}, {"f6g6", "h8g8", "a1a8"}, 2, "cp 0"},
    };
    for (const Case& c : cases) {
        auto driver = driverAt(START_FEN);
        driver->setPosition(PositionStart::FEN, c.fen, c.moves);
        const IterativeDeeping::ShownLine shown = driver->showLine(pvOf(*driver, c.line), 840);
        EXPECT_EQ(shown.count, c.shown) << c.fen << " " << shown.text();
        EXPECT_EQ(scoreText(IterativeDeeping::shownScore(840, shown)), c.score) << c.fen << " " << shown.text();
    }
}

// The record of played moves is the current game's: position commands do not pile up.
TEST(Driver, PositionCommandsKeepTheMoveRecordOfOneGame) {
    IterativeDeeping driver;
    const std::vector<std::string> moves = {"e2e4", "e7e5", "g1f3"};
    for (int i = 0; i < 1000; ++i) {
        driver.setPosition(PositionStart::FEN, START_FEN + " moves ", moves);
        ASSERT_EQ(driver.moveHistory.size(), 6u);
        driver.setPosition(PositionStart::START_POSITION, "", moves);
        ASSERT_EQ(driver.moveHistory.size(), 6u);
    }
    EXPECT_EQ(driver.moveHistory, std::string({11, 27, 51, 35, 1, 18}));
}

// A new game, or the Clear Hash button, leaves nothing of the searches before it: the next search
// counts the nodes a new engine would, iteration by iteration.
TEST(Driver, NewGameSearchesAsAFreshEngine) {
    const std::vector<std::string> opening = {"d2d4", "g8f6", "c2c4", "e7e6", "b1c3", "f8b4"};
    // The game before: the same opening, then a move of its own.
    const std::vector<std::string> played = {"d2d4", "g8f6", "c2c4", "e7e6", "g1f3", "d7d5"};
    auto countsOf = [](IterativeDeeping& driver) {
        std::vector<uint64_t> nodes;
        for (const auto& line : infoLines(runSearch(driver, 7)))
            nodes.push_back(std::stoull(fieldAfter(line, "nodes")));
        return nodes;
    };
    auto fresh = engineDriver();
    fresh->setPosition(PositionStart::START_POSITION, "", opening);
    const std::vector<uint64_t> expected = countsOf(*fresh);
    ASSERT_EQ(expected.size(), 7u);
    for (bool button : {false, true}) {
        SCOPED_TRACE(button ? "Clear Hash" : "ucinewgame");
        auto driver = engineDriver();
        for (size_t n = 2; n <= played.size(); n += 2) {
            driver->setPosition(PositionStart::START_POSITION, "", {played.begin(), played.begin() + long(n)});
            countsOf(*driver);
        }
        if (button)
            driver->clearTable();
        else
            driver->newGame();
        driver->setPosition(PositionStart::START_POSITION, "", opening);
        EXPECT_EQ(countsOf(*driver), expected);
    }
}

TEST(Driver, UseBook) {
    IterativeDeeping driver;
    driver.setUseBook(false);
    EXPECT_FALSE(driver.usesBook());
    EXPECT_FALSE(driver.hasBook());
    driver.setUseBook(true);
    EXPECT_EQ(driver.usesBook(), driver.hasBook());
    driver.setUseBook(false);
    EXPECT_FALSE(driver.hasBook());
}

// ------------------------------------------------------------------------------------------------
// The search signature: fixed positions searched to a fixed depth with an empty table and no time
// limit. The node counts of every iteration ("nodes" of each info line) must stay as recorded: a
// change that moves them changed the search (or the evaluation, move generation or ordering).
// Recorded with the evaluation of commit dfb9a71; a failure prints the counts of the build.

struct Signature {
    const char* fen;
    int depth;
    std::vector<uint64_t> nodes;
};

TEST(SearchSignature, NodeCountsPerIteration) {
    const Signature signatures[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 7, {23, 102, 1298, 1898, 20432, 35327, 278463}},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
         5,
         {34711, 5854, 22571, 94200, 288077}},
        {"r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R b KQ - 3 9", 6, {93, 321, 1598, 9047, 31773, 78198}},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 9, {35, 168, 648, 1908, 16370, 25779, 85797, 277727, 922470}},
        {"8/8/4k3/3p4/3P4/4K3/8/8 w - - 0 1", 12, {9, 23, 117, 143, 317, 470, 969, 1305, 2121, 2568, 9330, 5914}},
    };
    uint64_t total = 0;
    for (const Signature& sig : signatures) {
        auto driver = driverAt(sig.fen);
        auto info = infoLines(runSearch(*driver, sig.depth));
        std::vector<uint64_t> nodes;
        for (const auto& line : info) nodes.push_back(std::stoull(fieldAfter(line, "nodes")));
        std::string recorded;
        for (uint64_t n : nodes) recorded += std::to_string(n) + ", ";
        EXPECT_EQ(nodes, sig.nodes) << sig.fen << "\n    now: {" << recorded << "}";
        for (uint64_t n : nodes) total += n;
    }
    EXPECT_EQ(total, 2258174u);
}

}  // namespace
