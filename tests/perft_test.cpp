// Perft counts against an independent program's, with one thread and several, with and without a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "perft/Perft.h"

namespace {

struct Reference {
    std::string fen;
    std::vector<uint64_t> counts;  // counts[d - 1] for depth d
};

std::vector<Reference> loadReferences() {
    std::vector<Reference> references;
    std::ifstream file(dataPath("perft.epd"));
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Reference r;
        std::getline(fields, r.fen, ';');
        std::string depthField;
        while (std::getline(fields, depthField, ';')) {
            std::istringstream depth(depthField);
            std::string label;
            uint64_t count;
            depth >> label >> count;
            r.counts.push_back(count);
        }
        references.push_back(r);
    }
    return references;
}

uint64_t count(const std::string& fen, int depth, int threads, int hashMb) {
    testing::internal::CaptureStdout();
    Perft perft(fen, depth, threads, hashMb);
    testing::internal::GetCapturedStdout();
    return perft.totalNodes.load();
}

// Every reference position at every depth, in two halves: the depths up to the first count of
// more than a million leaves, and those from it on, which the sanitizer builds leave out (the
// "heavy" label) as counting there is many times slower.
constexpr uint64_t MILLION = 1000000;

void countReferences(bool beyondAMillion) {
    const auto references = loadReferences();
    ASSERT_GE(references.size(), 50u);
    for (const Reference& r : references) {
        bool beyond = false;
        for (size_t d = 1; d <= r.counts.size(); ++d) {
            beyond = beyond || r.counts[d - 1] > MILLION;
            if (beyond != beyondAMillion) continue;
            // Shallow depths on one thread without a table, the deepest on several with one.
            const bool deepest = d == r.counts.size();
            EXPECT_EQ(count(r.fen, int(d), deepest ? 4 : 1, deepest ? 16 : 0), r.counts[d - 1])
                << r.fen << " depth " << d;
        }
    }
}

TEST(Perft, ReferencePositionsUpToAMillionLeaves) { countReferences(false); }

TEST(Perft, ReferencePositionsBeyondAMillionLeaves) { countReferences(true); }

TEST(Perft, ThreadsAndTablesGiveTheSameTotals) {
    const std::string kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";
    const int depth = 4;
    const uint64_t expected = 4085603;
    struct Setting {
        int threads, hashMb;
    } settings[] = {{1, 0}, {3, 0}, {4, 8}, {7, 1}, {48, 0}};
    for (const Setting& s : settings)
        EXPECT_EQ(count(kiwipete, depth, s.threads, s.hashMb), expected)
            << s.threads << " threads, " << s.hashMb << " MB";
    // The start position at depth 5, with the table colliding heavily at 1 MB.
    EXPECT_EQ(count("", 5, 3, 1), 4865609u);
}

TEST(Perft, RootLinesAndSummary) {
    testing::internal::CaptureStdout();
    { Perft perft("", 1, 3, 0); }
    const std::string out = testing::internal::GetCapturedStdout();
    int lines = 0;
    for (size_t at = out.find("\n#"); at != std::string::npos; at = out.find("\n#", at + 1)) ++lines;
    EXPECT_EQ(lines, 20);
    // Slices of 20 root moves over 3 threads: [0,6), [6,12), [12,20).
    EXPECT_NE(out.find("\n#20 cpuID# 2\tNb1-a3\t1 "), std::string::npos) << out;
    EXPECT_NE(out.find("\n#1 cpuID# 0\t h2-h4\t1 "), std::string::npos) << out;
    EXPECT_NE(out.find("\n#7 cpuID# 1\t"), std::string::npos) << out;
    EXPECT_NE(out.find("\n\nPerft moves: 20 in 0 seconds\n"), std::string::npos) << out;

    testing::internal::CaptureStdout();
    { Perft perft("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", 1, 1, 0); }
    const std::string castles = testing::internal::GetCapturedStdout();
    EXPECT_NE(castles.find("\te1g1\t1 "), std::string::npos) << castles;
    EXPECT_NE(castles.find("\tRa1*a8\t1 "), std::string::npos) << castles;
}

// The root-move lines of a run: index -> (worker, count), and each worker's indices as printed.
struct RootLines {
    std::map<int, std::pair<int, uint64_t>> byIndex;
    std::map<int, std::vector<int>> orderOfWorker;
    int lines = 0;
};

RootLines rootLines(const std::string& fen, int depth, int threads, int hashMb) {
    testing::internal::CaptureStdout();
    { Perft perft(fen, depth, threads, hashMb); }
    const std::string out = testing::internal::GetCapturedStdout();
    RootLines r;
    for (size_t at = out.find("\n#"); at != std::string::npos; at = out.find("\n#", at + 1)) {
        const size_t end = out.find('\n', at + 1);
        const std::string line = out.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
        int index = 0, worker = -1;
        if (std::sscanf(line.c_str(), "%d cpuID# %d", &index, &worker) != 2) continue;
        const size_t lastTab = line.rfind('\t');
        r.byIndex[index] = {worker, std::stoull(line.substr(lastTab + 1))};
        r.orderOfWorker[worker].push_back(index);
        ++r.lines;
    }
    return r;
}

// However the counting is shared out, every root move is printed once, by the worker whose
// slice holds it, in that worker's order (last move first), with the count one thread gives.
TEST(Perft, RootLinesOfSharedCounting) {
    const std::string kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";
    const int depth = 4;
    const RootLines alone = rootLines(kiwipete, depth, 1, 0);
    ASSERT_EQ(alone.lines, 48);
    for (int threads : {5, 7, 48}) {
        for (int hashMb : {0, 1}) {
            const RootLines shared = rootLines(kiwipete, depth, threads, hashMb);
            EXPECT_EQ(shared.lines, 48) << threads << " threads";
            const int slice = 48 / threads;
            for (const auto& [index, line] : shared.byIndex) {
                const int expectedWorker = slice == 0 ? threads - 1 : std::min((index - 1) / slice, threads - 1);
                EXPECT_EQ(line.first, expectedWorker) << "#" << index << ", " << threads << " threads";
                EXPECT_EQ(line.second, alone.byIndex.at(index).second) << "#" << index << ", " << threads << " threads";
            }
            for (const auto& [worker, order] : shared.orderOfWorker)
                EXPECT_TRUE(std::is_sorted(order.rbegin(), order.rend())) << "worker " << worker;
        }
    }
}

// The table grows with the positions that the tree holds, not to the size asked for, and all the
// tables of a run together stay within that size.
TEST(Perft, TableFollowsTheTreeWithinTheSizeAsked) {
    const std::string kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";
    struct Case {
        std::string fen;
        int depth, threads, hashMb;
        uint64_t leaves;
    } cases[] = {
        // Sizes that a 32-bit process can have too.
        {"", 5, 1, 1024, 4865609},           // one thread
        {"", 5, 3, 1, 4865609},              // the tree would fill more than 1 MB
        {kiwipete, 4, 7, 2, 4085603},        // seven threads in 2 MB
        {"", 6, 4, 1024, 119060324},         // a hundred million leaves
        {kiwipete, 5, 15, 1024, 193690690},  // on fifteen threads
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        Perft perft(c.fen, c.depth, c.threads, c.hashMb);
        testing::internal::GetCapturedStdout();
        const std::string setting =
            c.fen + " depth " + std::to_string(c.depth) + ", " + std::to_string(c.hashMb) + " MB";
        EXPECT_EQ(perft.totalNodes.load(), c.leaves) << setting;
        EXPECT_LE(perft.tableBytes(), uint64_t(c.hashMb) * 1048576) << setting;
        const PerftTable* table = perft.table.load();
        ASSERT_NE(table, nullptr) << setting;
        EXPECT_EQ(perft.previous.load(), nullptr) << setting;
        // Each table after the first is grown from one with half of its homes taken, GROWTH times
        // smaller; the count of entries taken may miss 63 for each worker.
        const int64_t bound = 2 * Perft::GROWTH * (perft.used + 64 * c.threads);
        EXPECT_LE(int64_t(table->homeCount), std::max<int64_t>(Perft::FIRST_HOMES, bound))
            << setting << ": " << perft.used << " entries taken";
        // These trees fill far less than the size asked for.
        if (c.hashMb > 16) {
            EXPECT_LT(perft.tableBytes() * 8, uint64_t(c.hashMb) * 1048576) << setting;
        }
    }
}

// A position whose last move was a double step is kept apart from the same position without the
// right only where a pawn can take en passant. In each tree the two meet three plies down, after
// e2e4, a king move and Ng1f3 in either order; with a black pawn on d4 or f4 the right is live.
TEST(Perft, EnPassantRightSharesATableEntryOnlyWhenNoPawnCanUseIt) {
    for (const char* fen :
         {"4k3/8/8/8/3p4/8/4P3/4K1N1 w - -", "4k3/8/8/8/5p2/8/4P3/4K1N1 w - -", "4k3/8/8/8/2p5/8/4P3/4K1N1 w - -"}) {
        const uint64_t leaves = count(fen, 5, 1, 0);  // no table
        for (int threads : {1, 3}) EXPECT_EQ(count(fen, 5, threads, 1), leaves) << fen << ", " << threads;
    }
}

// A table grown after the last task was taken would be ready only after the run's end, which
// would wait for its pages: it is given up, and the counting keeps the table it has.
TEST(Perft, NoTableIsGrownOnceEveryTaskIsTaken) {
    testing::internal::CaptureStdout();
    Perft perft("", 5, 2, 64);
    testing::internal::GetCapturedStdout();
    ASSERT_GE(perft.nextTask.load(), int32_t(perft.tasks.size()));
    const PerftTable* before = perft.table.load();
    const uint64_t bytes = perft.tableBytes();
    perft.growAt = 0;
    perft.grow();
    EXPECT_EQ(perft.table.load(), before);
    EXPECT_EQ(perft.tableBytes(), bytes);
    EXPECT_EQ(perft.growAt.load(), INT64_MAX);
}

TEST(Perft, ElapsedText) {
    struct Case {
        uint64_t nodes;
        int64_t ms;
        const char* text;
    } cases[] = {
        {20, 999, "0 seconds"},
        {0, 90000, "1 minutes, 30 seconds (0k nodes per seconds)"},
        {3661000000, 3661000, "1 hours, 1 minutes, 1 seconds (1000k nodes per seconds)"},
        {5432100, 1000, "1 seconds (5000k nodes per seconds)"},
        {0, 2 * 86400000LL + 5000, "2 days, 0 hours, 0 minutes,  (0k nodes per seconds)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Perft::elapsedText(c.nodes, c.ms), c.text);
}

// Below the root the count generates from one check and pin mask per node: it must give the moves
// that the full test of each move on the board gives, field for field and in their order, and
// consume the en-passant right alike. At the last ply legal::countLeaves makes them where it finds
// them: as many, with the board given back as it was but for the en-passant right, and no list
// written.
template <int side>
void compareGenerators(GenMoves& board, uint64_t key, int depth, const std::string& fen) {
    const int32_t enPassant = board.enPassantSquare;
    board.openList();
    uint64_t expectedKey = key;
    legal::Generator<side, legal::ALL, legal::TESTED>(board, &board.currentList(), expectedKey).run();
    const std::vector<Move> expected(board.currentList().moves, board.currentList().moves + board.currentList().size);
    board.closeList();

    board.enPassantSquare = enPassant;
    std::array<Bitboard, 12> boards;
    std::copy(std::begin(board.pieceBoards), std::end(board.pieceBoards), boards.begin());
    const int32_t material = board.material;
    const uint8_t rights = board.castlingRights;
    board.openList();
    uint64_t leavesKey = key;
    EXPECT_EQ(legal::countLeaves<side>(board, leavesKey), expected.size()) << fen;
    EXPECT_EQ(board.currentList().size, 0) << fen;
    board.closeList();
    EXPECT_TRUE(std::equal(boards.begin(), boards.end(), board.pieceBoards)) << fen;
    EXPECT_EQ(board.material, material) << fen;
    EXPECT_EQ(board.castlingRights, rights) << fen;
    EXPECT_EQ(board.enPassantSquare, -1) << fen;
    EXPECT_EQ(leavesKey, expectedKey) << fen;

    board.enPassantSquare = enPassant;
    board.openList();
    legal::generateWhereApplies<side>(board, board.currentList(), key);
    const MoveList& list = board.currentList();
    ASSERT_EQ(list.size, int32_t(expected.size())) << fen;
    EXPECT_EQ(key, expectedKey) << fen;
    EXPECT_EQ(board.enPassantSquare, -1) << fen;
    for (int i = 0; i < list.size; ++i) {
        const Move &m = list.moves[i], &e = expected[size_t(i)];
        ASSERT_TRUE(m.promotion == e.promotion && m.movingPiece == e.movingPiece && m.captured == e.captured &&
                    m.from == e.from && m.to == e.to && m.side == e.side && m.type == e.type && !m.used)
            << fen << " move " << i << ": " << moveText(m) << " against " << moveText(e);
    }
    if (depth > 1)
        for (int i = 0; i < list.size; ++i) {
            const Move m = list.moves[i];
            uint64_t child = key;
            board.makeMoveT<side>(m, child, false);
            compareGenerators<side ^ 1>(board, child, depth - 1, fen + " " + moveText(m));
            board.unmakeMoveT<side>(m, key, child, false);
        }
    board.closeList();
}

TEST(Perft, MasksGiveTheMovesOfTheFullTest) {
    std::vector<std::string> fens = {
        // En passant out of a pin along the rank, into check and out of it; castling past
        // attacked squares.
        "8/8/8/KPp4r/8/8/8/4k3 w - c6 0 1",
        "8/8/8/8/k2Pp2Q/8/8/4K3 b - d3 0 1",
        "8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1",
        "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
        "r3k2r/8/8/1b6/6b1/8/8/R3K2R w KQkq - 0 1",
        // Fifteen queens: the generator that tests the list's end before every move.
        "6pk/Q4Qpp/2QQ1Q1Q/Q6Q/4Q3/5Q1Q/QQ5Q/3Q3K w - -",
    };
    for (const Reference& r : loadReferences()) fens.push_back(r.fen);
    const int depth = 3;
    for (const std::string& fen : fens) {
        GenMoves board;
        board.loadFen(fen);
        board.legalOnly = true;
        const bool white = board.sideToMove == WHITE;
        ASSERT_TRUE(white ? legal::applies<WHITE>(board) : legal::applies<BLACK>(board)) << fen;
        const uint64_t key = board.computeKey();
        if (white)
            compareGenerators<WHITE>(board, key, depth, fen);
        else
            compareGenerators<BLACK>(board, key, depth, fen);
    }
    // Not for a board with a king missing, nor with the side not to move in check.
    GenMoves board;
    board.loadFen("8/8/8/8/3Q4/8/8/8 w - -");
    EXPECT_FALSE(legal::applies<WHITE>(board));
    board.loadFen("4k3/8/8/8/8/8/8/4KR2 w - -");
    EXPECT_TRUE(legal::applies<WHITE>(board));
    board.loadFen("4k3/8/8/8/8/8/8/4R1K1 w - -");
    EXPECT_FALSE(legal::applies<WHITE>(board));
}

TEST(Perft, BoardsWithoutKingsCount) {
    EXPECT_EQ(count("8/8/8/8/8/8/8/8 w - -", 3, 2, 1), 0u);
    // A lone queen without kings: 27 moves from d4, then no reply for the empty side.
    EXPECT_EQ(count("8/8/8/8/3Q4/8/8/8 w - -", 1, 1, 0), 27u);
    EXPECT_EQ(count("8/8/8/8/3Q4/8/8/8 w - -", 2, 1, 0), 0u);
    EXPECT_GT(count("4k3/8/8/8/8/8/4P3/8 w - -", 4, 2, 1), 0u);
}

// Boards that the masks do not apply to have each move tested on the board: a side without its
// king or with two, and a side to move that can take the enemy king (whose capture ends the count
// of the node with 0). The counts are those the engine has always given.
TEST(Perft, BoardsTheMasksRefuseCountMoveByMove) {
    const struct {
        const char* fen;
        std::vector<uint64_t> counts;  // depths 1, 2, ...
    } cases[] = {
        {"4k3/8/8/8/8/8/4P3/8 w - -", {2, 10, 10, 64}},          {"k7/8/8/8/8/8/8/K6K w - -", {6, 18, 162, 972}},
        {"kk6/8/8/8/8/8/8/K3K2R w K -", {18, 102, 1984, 15995}}, {"4k3/8/8/8/8/8/8/4R1K1 w - -", {17, 64, 1149, 5650}},
        {"4k3/4r3/8/8/8/8/4B3/4K3 w - -", {4, 64, 790, 12690}},
    };
    for (const auto& c : cases)
        for (size_t d = 1; d <= c.counts.size(); ++d)
            EXPECT_EQ(count(c.fen, int(d), 1, 0), c.counts[d - 1]) << c.fen << " depth " << d;
}

}  // namespace
