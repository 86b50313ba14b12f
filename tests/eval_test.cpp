// Static evaluation. Every expected value below is worked out by hand from the rules;
// the comments give the sums. Sums are written white's part minus black's part, and the score for
// white to move is 5 + (white - black), for black to move 5 + (black - white).
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "eval/Eval.h"
#include "eval/EvalTables.h"

namespace {

constexpr int FULL = 32000;

Eval& board() {
    static Eval eval;
    return eval;
}

// The evaluation of fen for its side to move with the full window.
int scoreOf(const std::string& fen) {
    Eval& e = board();
    const int side = e.loadFen(fen);
    return e.evaluate(side, -FULL, FULL);
}

// The same position with colours exchanged and the board turned upside down.
std::string mirrored(const std::string& fen) {
    std::istringstream in(fen);
    std::string placement, side = "w", castling = "-", enPassant = "-";
    in >> placement >> side >> castling >> enPassant;
    std::vector<std::string> ranks;
    std::string rank;
    for (char c : placement + "/") {
        if (c == '/') {
            ranks.push_back(rank);
            rank.clear();
        } else {
            rank += char(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
        }
    }
    std::string out;
    for (auto it = ranks.rbegin(); it != ranks.rend(); ++it) out += (out.empty() ? "" : "/") + *it;
    std::string swapped;
    for (char c : castling)
        swapped += char(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
    std::string ep = enPassant;
    if (ep.size() == 2) ep[1] = char('1' + ('8' - ep[1]));
    return out + (side == "w" ? " b " : " w ") + (swapped.empty() ? "-" : swapped) + " " + ep;
}

struct Fixture {
    const char* what;
    const char* fen;
    int expected;
};

void expectScores(const std::vector<Fixture>& fixtures) {
    for (const Fixture& f : fixtures) EXPECT_EQ(scoreOf(f.fen), f.expected) << f.what << ": " << f.fen;
}

// What one evaluation learns of a pawn structure is kept for later ones: a position must score
// the same, and leave the same scratch, whatever was evaluated before it. Random games meet
// enough structures to reuse and to displace kept ones.
TEST(Eval, ScoresDoNotDependOnEarlierEvaluations) {
    std::mt19937 random(5);
    Eval warm;
    auto evaluateBoth = [&warm](const GenMoves& board, int side) {
        auto cold = std::make_unique<Eval>();
        for (Eval* e : {&warm, cold.get()}) {
            std::memcpy(e->pieceBoards, board.pieceBoards, sizeof board.pieceBoards);
            e->material = board.material;
        }
        ASSERT_EQ(warm.evaluate(side, -FULL, FULL), cold->evaluate(side, -FULL, FULL)) << board.toFen();
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(warm.isolatedPawns[c], cold->isolatedPawns[c]);
            EXPECT_EQ(warm.rookPawnFiles[c], cold->rookPawnFiles[c]);
        }
        EXPECT_EQ(warm.openFiles, cold->openFiles);
    };
    for (int game = 0; game < 25; ++game) {
        GenMoves board;
        int side = board.loadFen(START_FEN);
        for (int ply = 0; ply < 120; ++ply) {
            const std::vector<Move> moves = legalMoves(board, side);
            if (moves.empty()) break;
            const Move& m = moves[random() % moves.size()];
            ASSERT_TRUE(playLegal(board, side, m.fromSquare(), m.toSquare()));
            side ^= 1;
            evaluateBoth(board, side);
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace

TEST(EvalTables, RulesAtTheEdges) {
    const int e4 = squareOf(4, 4), a2 = squareOf(0, 2), h7 = squareOf(7, 7);
    EXPECT_EQ(PAWN_DEFENDERS[WHITE][a2], RANK_MASK[a2]);
    EXPECT_EQ(PAWN_DEFENDERS[WHITE][e4], SQUARE_BIT[squareOf(3, 3)] | SQUARE_BIT[squareOf(5, 3)]);
    EXPECT_EQ(PAWN_DEFENDERS[BLACK][h7], RANK_MASK[h7]);
    EXPECT_EQ(ADJACENT_FILES[SQ_H1], FILE_MASK[SQ_G1]);
    EXPECT_EQ(ADJACENT_FILES[e4], FILE_MASK[squareOf(3, 1)] | FILE_MASK[squareOf(5, 1)]);
    EXPECT_EQ(PAWN_NEIGHBOURS[WHITE][squareOf(7, 4)], SQUARE_BIT[squareOf(6, 4)] | SQUARE_BIT[squareOf(6, 3)]);
    EXPECT_EQ(PAWN_NEIGHBOURS[BLACK][squareOf(0, 7)], SQUARE_BIT[squareOf(1, 7)]);
    EXPECT_EQ(PASSED_MASK[BLACK][squareOf(0, 2)], SQUARE_BIT[SQ_A1] | SQUARE_BIT[SQ_B1]);
    EXPECT_EQ(PASSED_MASK[WHITE][squareOf(3, 8)], 0u);
    EXPECT_EQ(std::popcount(KING_ZONE[squareOf(1, 2)]), 15);  // b2: 4 by 4 block less b2
    EXPECT_EQ(KING_TABLE_MIDDLE[squareOf(4, 5)], -24);
    EXPECT_EQ(KING_TABLE_END[squareOf(6, 2)], 32);
    EXPECT_EQ(KING_ATTACK_BONUS[7], 256);
    EXPECT_EQ(KING_ATTACK_BONUS[8], 512);
    EXPECT_EQ(KING_ATTACK_BONUS[15], 512);
}

// The pawn term computes its per-pawn rules on whole sets; they must pick exactly the pawns the
// tables pick, on any pawn set (back ranks included, which a FEN may hold).
template <int side>
void expectPawnSetsMatchTables(Bitboard own, Bitboard enemy) {
    Bitboard undefended = 0, isolated = 0, doubled = 0, lonely = 0, passed = 0;
    for (int q = 0; q < 64; ++q) {
        if (!(own & SQUARE_BIT[q])) continue;
        if (!(own & PAWN_DEFENDERS[side][q])) undefended |= SQUARE_BIT[q];
        if (!(own & ADJACENT_FILES[q])) isolated |= SQUARE_BIT[q];
        if (own & FILE_MASK[q] & NOT_SQUARE_BIT[q]) doubled |= SQUARE_BIT[q];
        if (!(own & PAWN_NEIGHBOURS[side][q])) lonely |= SQUARE_BIT[q];
        if (!(enemy & PASSED_MASK[side][q])) passed |= SQUARE_BIT[q];
    }
    EXPECT_EQ(evalsets::undefended<side>(own), undefended) << side << " " << own;
    EXPECT_EQ(evalsets::isolated(own), isolated) << own;
    EXPECT_EQ(evalsets::doubled(own), doubled) << own;
    EXPECT_EQ(evalsets::withoutNeighbour<side>(own), lonely) << side << " " << own;
    EXPECT_EQ(evalsets::passed<side>(own, enemy), passed) << side << " " << own << " " << enemy;
}

TEST(EvalTables, PawnSetFormsMatchTheTables) {
    uint64_t state = 0x1234567;
    auto next = [&state] {  // splitmix64
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    };
    for (int i = 0; i < 20000; ++i) {
        // Sparse and dense sets alike.
        const Bitboard own = next() & next() & (i & 1 ? next() : ~Bitboard(0));
        const Bitboard enemy = next() & next() & next() & ~own;
        expectPawnSetsMatchTables<WHITE>(own, enemy);
        expectPawnSetsMatchTables<BLACK>(own, enemy);
        if (HasFailure()) return;
    }
    // Every single pawn and every pair on one file or neighbouring files.
    for (int a = 0; a < 64; ++a)
        for (int b = 0; b < 64; ++b) {
            expectPawnSetsMatchTables<WHITE>(SQUARE_BIT[a] | SQUARE_BIT[b], SQUARE_BIT[63 - a]);
            expectPawnSetsMatchTables<BLACK>(SQUARE_BIT[a] | SQUARE_BIT[b], SQUARE_BIT[63 - b]);
            if (HasFailure()) return;
        }
}

// The evaluation as its rules read, one piece at a time, with no cache and no set forms: the
// engine's evaluation must give the same score for every position and window.
int referenceEvaluate(const Bitboard (&pb)[12], int side, int alpha, int beta) {
    auto count = [](Bitboard b) { return std::popcount(b); };
    auto squares = [](Bitboard b) {
        std::vector<int> out;
        for (int q = 0; q < 64; ++q)
            if (b & SQUARE_BIT[q]) out.push_back(q);
        return out;
    };
    int material[2];
    for (int c = 0; c < 2; ++c)
        material[c] = 100 * count(pb[PAWN + c]) + 520 * count(pb[ROOK + c]) + 335 * count(pb[BISHOP + c]) +
                      330 * count(pb[KNIGHT + c]) + 980 * count(pb[QUEEN + c]);
    const int lazy = side ? material[WHITE] - material[BLACK] : material[BLACK] - material[WHITE];
    if (lazy > beta + 154 || lazy < alpha - 154) return lazy + 5;

    int n = 0;
    for (int kind : {ROOK, BISHOP, KNIGHT, QUEEN}) n += count(pb[kind] | pb[kind + 1]);
    const int phase = n >= 11 ? 0 : n >= 4 ? 1 : 2;  // open, middle, end
    Bitboard all[2] = {}, occupied = 0;
    for (int p = 0; p < 12; ++p) all[p & 1] |= pb[p];
    occupied = all[0] | all[1];
    int king[2];
    Bitboard attackers[2] = {};  // the enemy pieces that attack the king of the colour
    for (int c = 0; c < 2; ++c) {
        king[c] = pb[KING + c] ? std::countr_zero(pb[KING + c]) : -1;
        if (king[c] < 0) continue;
        const int k = king[c], e = c ^ 1;
        attackers[c] = (KING_ATTACKS[k] & pb[KING + e]) | (KNIGHT_ATTACKS[k] & pb[KNIGHT + e]) |
                       (PAWN_ATTACKS[c][k] & pb[PAWN + e]);
        for (int d = 0; d < 8; ++d) {
            const Bitboard sliders = pb[QUEEN + e] | (d < 4 ? pb[BISHOP + e] : pb[ROOK + e]);
            const int step = DIRECTION_STEP[d], end = RAY_END[d][k];
            for (int q = k + step; step > 0 ? q <= end : q >= end; q += step) {
                if (!(occupied & SQUARE_BIT[q])) continue;
                if (sliders & SQUARE_BIT[q]) attackers[c] |= SQUARE_BIT[q];
                break;
            }
        }
    }
    Bitboard openFiles = 0, rookPawnFiles[2] = {};
    for (int c = 0; c < 2; ++c)
        for (int q : squares(pb[ROOK + c])) {
            const Bitboard f = FILE_MASK[q];
            if (!(f & (pb[BLACK_PAWN] | pb[WHITE_PAWN])))
                openFiles |= f;
            else if (f & pb[PAWN + (c ^ 1)])
                rookPawnFiles[c] |= f;
        }

    int safety[2] = {};
    auto zone = [&](int c, int q) { return king[c] >= 0 && (KING_ZONE[king[c]] & SQUARE_BIT[q]); };
    auto bookkeep = [&](int c, int q, bool pawn) {
        if (phase == 0) return;
        if (zone(c, q)) safety[c] += 1;
        if (zone(c ^ 1, q)) safety[pawn ? c ^ 1 : c] -= 2;
    };
    int sum[2] = {material[BLACK], material[WHITE]};
    for (int c = 0; c < 2; ++c) {
        const int e = c ^ 1;
        const auto relRank = [c](int q) { return c == WHITE ? q / 8 + 1 : 8 - q / 8; };
        const Bitboard own = pb[PAWN + c], enemy = pb[PAWN + e];
        if (!own) continue;
        int t = 30 * count(own & attackers[e]) - (count(enemy) == 8 ? 8 : 0);
        for (int q : squares(own)) {
            if (phase == 0 &&
                (q == squareOf(3, 4) || q == squareOf(4, 4) || q == squareOf(3, 5) || q == squareOf(4, 5)))
                t += 15;
            if (phase != 0 && relRank(q) == 7) {
                t += 32;
                if (!(all[BLACK] & SQUARE_BIT[c == WHITE ? q + 8 : q - 8])) t += 114;
            }
        }
        for (int q : squares(own)) {
            bookkeep(c, q, true);
            if (!(own & PAWN_DEFENDERS[c][q])) t -= 5;
            const bool isolated = !(own & ADJACENT_FILES[q]);
            if (isolated) t -= 3;
            if (own & FILE_MASK[q] & NOT_SQUARE_BIT[q]) t -= isolated ? 5 : 19;
            if (!(own & PAWN_NEIGHBOURS[c][q])) t -= 2;
            if (!(enemy & PASSED_MASK[c][q])) t += PASSED_BONUS[c][q];
        }
        sum[c] += t;
    }
    for (int c = 0; c < 2; ++c) {
        const Bitboard bishops = pb[BISHOP + c], own = pb[PAWN + c];
        if (!bishops) continue;
        const bool white = c == WHITE;
        if ((bishops & SQUARE_BIT[squareOf(0, white ? 2 : 7)]) && (own & SQUARE_BIT[squareOf(1, white ? 3 : 6)]))
            sum[c] -= 35;
        if ((bishops & SQUARE_BIT[squareOf(7, white ? 2 : 7)]) && (own & SQUARE_BIT[squareOf(6, white ? 3 : 6)]))
            sum[c] -= 35;
        for (int q : squares(bishops)) {
            if (phase == 0 && (q == squareOf(2, white ? 1 : 8) || q == squareOf(5, white ? 1 : 8))) sum[c] -= 9;
            bookkeep(c, q, false);
        }
        if (phase == 2 && count(bishops) >= 2) sum[c] += 18;
    }
    for (int c = 0; c < 2; ++c)
        for (int q : squares(pb[QUEEN + c])) {
            if (FILE_MASK[q] & pb[PAWN + (c ^ 1)]) sum[c] += 3;
            if ((FILE_MASK[q] & occupied) == SQUARE_BIT[q]) sum[c] += 3;
            if (BISHOP_LINES[q] & pb[BISHOP + c]) sum[c] += 2;
            bookkeep(c, q, false);
        }
    for (int c = 0; c < 2; ++c) {
        const std::vector<int> rooks = squares(pb[ROOK + c]);
        for (int q : rooks) {
            if (phase == 1 && (c == WHITE ? q / 8 == 6 : q / 8 == 1)) sum[c] += 10;
            if (phase != 0) {
                bookkeep(c, q, false);
                const Bitboard beside =
                    tables::bit(tables::row(q), tables::col(q) - 1) | tables::bit(tables::row(q), tables::col(q) + 1);
                if ((beside & occupied) == beside) sum[c] -= 13;
            }
            if (!(FILE_MASK[q] & pb[BLACK_PAWN])) sum[c] += 10;
            if (!(FILE_MASK[q] & pb[WHITE_PAWN])) sum[c] += 10;
        }
        if (rooks.size() >= 2 && !(BETWEEN[rooks.front()][rooks.back()] & occupied)) sum[c] += 7;
    }
    for (int c = 0; c < 2; ++c)
        for (int q : squares(pb[KNIGHT + c])) {
            const bool white = c == WHITE;
            if (phase == 0 && (q == squareOf(1, white ? 1 : 8) || q == squareOf(6, white ? 1 : 8))) sum[c] -= 9;
            bookkeep(c, q, false);
        }
    for (int c = 0; c < 2; ++c) {
        const int k = king[c];
        if (k < 0) continue;
        int t = phase == 2 ? KING_TABLE_END[k] : KING_TABLE_MIDDLE[k];
        if (phase != 0 && (SQUARE_BIT[k] & (openFiles | rookPawnFiles[c ^ 1]))) t -= 6;
        if (!(KING_ATTACKS[k] & pb[PAWN + c])) t -= 2;
        sum[c] += t + safety[c];
    }
    for (int c = 0; c < 2; ++c) {
        const int a = count(attackers[c ^ 1]);
        sum[c] += 30 * a + (phase != 0 ? KING_ATTACK_BONUS[a < 15 ? a : 15] : 0);
    }
    const int g = sum[BLACK] - sum[WHITE];
    return side ? 5 - g : g + 5;
}

// Every position one or two plies from the perft positions, with the full window and with
// windows on both sides of each lazy-exit edge.
TEST(Eval, SameScoresAsTheRulesReadPieceByPiece) {
    std::vector<std::string> fens;
    std::ifstream file(dataPath("perft.epd"));
    for (std::string line; std::getline(file, line);)
        if (!line.empty() && line[0] != '#') fens.push_back(line.substr(0, line.find(';')));
    ASSERT_FALSE(fens.empty());
    Eval& e = board();
    long positions = 0;
    auto compare = [&](int side) {
        ++positions;
        const int full = referenceEvaluate(e.pieceBoards, side, -FULL, FULL);
        ASSERT_EQ(e.evaluate(side, -FULL, FULL), full) << e.toFen();
        const int lazy = referenceEvaluate(e.pieceBoards, side, FULL, FULL) - 5;  // the material alone
        const int windows[][2] = {{-FULL, lazy - 154}, {-FULL, lazy - 155},  {lazy + 154, FULL},
                                  {lazy + 155, FULL},  {lazy - 1, lazy + 1}, {lazy - 300, lazy - 200}};
        for (const auto& w : windows)
            ASSERT_EQ(e.evaluate(side, w[0], w[1]), referenceEvaluate(e.pieceBoards, side, w[0], w[1]))
                << e.toFen() << " window " << w[0] << " " << w[1];
    };
    for (const std::string& fen : fens) {
        const int side = e.loadFen(fen);
        compare(side);
        if (HasFatalFailure()) return;
        for (const Move& first : legalMoves(e, side)) {
            e.loadFen(fen);
            ASSERT_TRUE(playLegal(e, side, first.fromSquare(), first.toSquare()));
            compare(side ^ 1);
            if (HasFatalFailure()) continue;
            const std::vector<Move> replies = legalMoves(e, side ^ 1);
            for (const Move& second : replies) {
                e.loadFen(fen);
                playLegal(e, side, first.fromSquare(), first.toSquare());
                ASSERT_TRUE(playLegal(e, side ^ 1, second.fromSquare(), second.toSquare()));
                compare(side);
                if (HasFatalFailure()) return;
            }
        }
    }
    EXPECT_GT(positions, 1000);
}

TEST(Eval, StartPositionGivesTheTempoToTheSideToMove) {
    EXPECT_EQ(scoreOf(START_FEN), 5);
    EXPECT_EQ(scoreOf("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"), 5);
}

TEST(Eval, ScoreCommandPrintsWhitesPointOfView) {
    Eval& e = board();
    struct Case {
        const char* fen;
        const char* printed;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Score: 5\n"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", "Score: -5\n"},
        // Black: rook 520 + 20 for its pawnless file; white nothing; no king terms without kings.
        {"8/8/8/8/8/8/8/7r w - - 0 1", "Score: -535\n"},
        {"8/8/8/8/8/8/8/7r b - - 0 1", "Score: -545\n"},
    };
    for (const Case& c : cases) {
        e.loadFen(c.fen);
        testing::internal::CaptureStdout();
        e.printScore();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.fen;
    }
}

TEST(Eval, LazyExitReturnsMaterialPlusTempo) {
    // White is a queen up: L = 980 for white to move, -980 for black to move.
    const std::string w = "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    const std::string b = "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1";
    Eval& e = board();
    e.loadFen(w);
    const int fullWhite = e.evaluate(WHITE, -FULL, FULL);
    EXPECT_EQ(e.evaluate(WHITE, -1000, 825), 985);        // 980 > 825 + 154
    EXPECT_EQ(e.evaluate(WHITE, -1000, 826), fullWhite);  // 980 is not > 980
    EXPECT_EQ(e.evaluate(WHITE, 1135, 2000), 985);        // 980 < 1135 - 154
    EXPECT_EQ(e.evaluate(WHITE, 1134, 2000), fullWhite);
    EXPECT_NE(fullWhite, 985);
    e.loadFen(b);
    const int fullBlack = e.evaluate(BLACK, -FULL, FULL);
    EXPECT_EQ(e.evaluate(BLACK, -825, 1000), -975);  // -980 < -825 - 154
    EXPECT_EQ(e.evaluate(BLACK, -826, 1000), fullBlack);
    EXPECT_EQ(e.evaluate(BLACK, -2000, -1135), -975);  // -980 > -1135 + 154
    EXPECT_NE(fullBlack, -975);
}

TEST(Eval, PhaseBySumOfPieces) {
    expectScores({
        // 11 pieces, OPEN. White 4093 = 4150 material - 8 (8 enemy pawns) - 18 (bishops home)
        // - 18 (knights home) + 3 (queen: enemy pawn on its file) - 16 (king e1).
        // Black 3125 = 3155 - 8 - 9 (bishop f8 home) + 3 - 16.
        {"open", "r2qkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5 + 4093 - 3125},
        // 10 pieces, MIDDLE. White 4112 = 4150 - 8 (pawns) + 3 (queen) - 26 (rooks: neighbour
        // squares b1, g1 occupied) + (king e1: -16 + kingSafety 9: pawns c2-g2, Bc1, Bf1, Qd1, Ng1).
        // Black 2805 = 2820 - 8 + 3 + 0 (rooks, b8/g8 empty, d8/e8 between) + (-16 + 6: c7-g7, Qd8).
        {"middle", "r2qk2r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5 + 4112 - 2805},
        // 3 pieces, END. White 1824 = 1795 - 8 + (king table 30 + kingSafety 7: c2-g2, Bc1, Ng1).
        // Black 827 = 800 - 8 + (30 + 5).
        {"end", "4k3/pppppppp/8/8/8/8/PPPPPPPP/1NB1K1N1 w - - 0 1", 5 + 1824 - 827},
        // 4 pieces, MIDDLE: no bishop pair bonus. White 670 + king (-22 - 2); black 660 - 24.
        {"middle, 4 pieces", "n6n/8/4k3/8/8/4K3/8/B6B w - - 0 1", 15},
        // 3 pieces, END: bishop pair +18. White 670 + 18 + king 32 (34 - 2); black 330 + 32.
        {"end, 3 pieces", "n7/8/4k3/8/8/4K3/8/B6B w - - 0 1", 363},
    });
}

TEST(Eval, PawnStructure) {
    // Kings h1 and h8 are 28 each (table 30, no own pawn beside them) and cancel.
    expectScores({
        // b2: on its starting rank, so defended; isolated -3, no neighbour -2.
        {"pawn on its starting rank", "7k/8/8/8/8/8/1P6/7K w - - 0 1", 5 + 100 - 5},
        // b3: undefended -5, isolated -3, no neighbour -2.
        {"undefended pawn", "7k/8/8/8/8/1P6/8/7K w - - 0 1", 5 + 100 - 10},
        // b3: -5 -3 -5 (doubled isolated) -2; b4: -5 -3 -5 -2 +13 (passed, rank 4).
        {"doubled isolated", "7k/8/8/8/1P6/1P6/8/7K w - - 0 1", 5 + 200 - 15 - 2},
        // c2: -2; b3 (defended by c2): -19; b4: -5 -19 -2 +13.
        {"doubled with a neighbour file", "7k/8/8/8/1P6/1P6/2P5/7K w - - 0 1", 5 + 300 - 2 - 19 - 13},
    });
}

TEST(Eval, OpeningCentrePawn) {
    // 1.e4 from the start: white's pawn term -8 becomes 0 (+15 centre, e4 undefended -5, no
    // neighbour -2); everything else as in the start position (4093 each).
    expectScores({{"e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 5 + 4093 - 4101}});
}

TEST(Eval, PawnsAndTheKings) {
    expectScores({
        // Only black has seven pawns, so only black loses 8. Kings e1/e8: 30 + 5 pawns in zone.
        {"eight enemy pawns", "4k3/ppppppp1/8/8/8/8/PPPPPPPP/4K3 w - - 0 1", 5 + (800 + 35) - (700 - 8 + 35)},
        // Pawn f6 in black's king zone: kingSafety[black] -2. The pawn: -5 -3 -2 + 40 (passed).
        // Kings a1 28, h8 30 - 2 - 2.
        {"pawn in the enemy king zone", "7k/8/5P2/8/8/8/8/K7 w - - 0 1", 5 + 100 + 30 + 28 - 26},
        // And b2 beside the own king: b2 -5 (isolated, no neighbour); king a1 30 + 1.
        {"pawn in the own king zone", "7k/8/5P2/8/8/8/1P6/K7 w - - 0 1", 5 + 200 + 30 - 5 + 31 - 26},
        // g5 attacks h6: +30 in the pawn term and 30 king attack; -5 -3 -2 + 19 (passed, rank 5);
        // in black's king zone, so black's king is 30 - 2 - 2.
        {"pawn attacking the king", "8/8/7k/6P1/8/8/8/K7 w - - 0 1", 5 + 100 + 30 - 10 + 19 + 30 + 28 - 26},
        // Black's rook on the e-file with white's pawn there: white's king e1 loses 6
        // (30 - 6 + 1 for e2 in its zone); e2 -5; rook +10 (no black pawn on the file).
        {"king on an enemy rook's pawn file", "4r2k/8/8/8/8/8/4P3/4K3 w - - 0 1", 5 + (100 - 5 + 25) - (520 + 10 + 28)},
    });
}

TEST(Eval, Queen) {
    // Kings a1 and h8, 28 each.
    expectScores({
        // Alone on the d-file: +3.
        {"alone on its file", "7k/8/8/8/8/3Q4/8/K7 w - - 0 1", 5 + 980 + 3},
        // And an own bishop on its diagonal: +2.
        {"bishop on its diagonal", "7k/8/8/8/8/3Q4/8/K4B2 w - - 0 1", 5 + 980 + 335 + 3 + 2},
        // An enemy pawn on its file: +3, no longer alone. Pawn d7: isolated -3, no neighbour -2.
        {"enemy pawn on its file", "7k/3p4/8/8/8/3Q4/8/K4B2 w - - 0 1", 5 + 980 + 335 + 3 + 2 - (100 - 5)},
    });
}

TEST(Eval, OpenFilesAreRebuiltEveryCall) {
    // The rook of the first position leaves the d-file in openFiles; the second has no rook, so
    // its king on d8 must not lose 6 (kings a1 and d8 are 28 each).
    scoreOf("7k/8/8/8/8/8/8/K2R4 w - - 0 1");
    EXPECT_EQ(scoreOf("3k4/8/8/8/8/8/8/K7 w - - 0 1"), 5);
}

TEST(Eval, TwoRookBonus) {
    // Kings e3 and e6 are 32 each (34 - 2) and cancel; each rook +20 on a pawnless file.
    expectScores({
        {"a1 and h1, b1-g1 empty", "8/8/4k3/8/8/4K3/8/R6R w - - 0 1", 5 + 1040 + 40 + 7},
        // a1's only row neighbour b1 is occupied: -13; adjacent rooks get no +7.
        {"adjacent on a rank", "8/8/4k3/8/8/4K3/8/RR6 w - - 0 1", 5 + 1040 + 40 - 13},
        {"a1 and b2", "8/8/4k3/8/8/4K3/1R6/R7 w - - 0 1", 5 + 1040 + 40},
    });
}

TEST(Eval, TrappedBishop) {
    // Kings e3 and e6 are 32 each. Pawn b6 (black): undefended -5, isolated -3, no neighbour -2.
    expectScores({
        {"a7 behind b6", "8/b7/1p2k3/8/8/4K3/8/8 b - - 0 1", 5 + 100 + 335 - 10 - 35},
        {"a7 behind b6, white to move", "8/b7/1p2k3/8/8/4K3/8/8 w - - 0 1", 5 - (100 + 335 - 10 - 35)},
        // And h7 behind g6: pawns -10 each, bishops +18 (pair, END) - 70; g6 is in black's king
        // zone, so black's king term gets +1.
        {"both trapped", "8/b6b/1p2k1p1/8/8/4K3/8/8 b - - 0 1", 5 + 200 + 670 - 20 + 18 - 70 + 1},
    });
}

TEST(Eval, PawnOnTheSeventhRank) {
    // Kings on corner rings, 28 each. The pawn: undefended -5, isolated -3, no neighbour -2,
    // passed on the seventh +100, and +32 for the seventh rank.
    expectScores({
        // A white piece ahead: +114 still.
        {"white pawn, white piece ahead", "4N3/4P3/8/8/8/8/7k/K7 w - - 0 1", 5 + 430 + 32 + 114 - 10 + 100},
        // A black piece ahead: no 114.
        {"white pawn, black piece ahead", "4n3/4P3/8/8/8/8/7k/K7 w - - 0 1", 5 + 100 + 32 - 10 + 100 - 330},
        // Black pawns are tested against black pieces too: the mirror images of the two above.
        {"black pawn, black piece ahead", "k7/7K/8/8/8/8/4p3/4n3 b - - 0 1", 5 + 430 + 32 - 10 + 100},
        {"black pawn, white piece ahead", "k7/7K/8/8/8/8/4p3/4N3 b - - 0 1", 5 + 100 + 32 + 114 - 10 + 100 - 330},
    });
}

TEST(Eval, KingAttackAndOpenFiles) {
    // MIDDLE (5 pieces). Qa4 and Re1 attack the black king: 2 × 30 + KING_ATTACK_BONUS[2] 8.
    // White: 1830 + rook e1 20 + king g1 (-16 - 2 + kingSafety 2: Re1, Nf3) + 68 = 1902.
    // Black: 1040 + rooks 40 (no +7: e8 between) + king e8 (-16 - 6 on the open e-file - 2) = 1056.
    expectScores({{"two attackers", "r3k2r/8/8/8/Q7/5N2/8/4R1K1 w - - 0 1", 5 + 1902 - 1056}});
}

TEST(Eval, MirrorImageScoresAlike) {
    // Colour-mirrored positions score the same for the side to move. (The seventh-rank 114 is
    // asymmetric by rule and three rooks of one side pick first/last by square order, so the
    // positions avoid both.)
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r1b2rk1/pp1n1ppp/2pbpn2/q7/2PP4/2N1PN2/PPQB1PPP/R3KB1R w KQ - 0 1",
        "2r3k1/1R3pp1/p3p2p/8/3b4/P5P1/5PBP/6K1 b - - 0 1",
        "6k1/b4pp1/1p4p1/8/8/6P1/5PPB/6K1 w - - 0 1",
        "r3k2r/8/8/8/Q7/5N2/8/4R1K1 w - - 0 1",
        "8/5k2/8/3Q4/8/2q5/5K2/8 b - - 0 1",
        "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R b KQkq - 0 1",
        "4k3/2Q5/3n4/8/1B6/8/2N2p2/R3K2q w - - 0 1",
        "3qk3/3ppp2/8/8/8/8/3PPP2/3QK3 w - - 0 1",
        "8/8/4k3/3p4/2PP4/8/5K2/8 w - - 0 1",
    };
    for (const char* fen : fens) {
        const std::string other = mirrored(fen);
        EXPECT_EQ(scoreOf(fen), scoreOf(other)) << fen << " / " << other;
    }
}

TEST(Eval, PositionsWithoutKings) {
    expectScores({
        {"empty board", "8/8/8/8/8/8/8/8 w - - 0 1", 5},
        {"rook alone", "8/8/8/8/8/8/8/7r w - - 0 1", 5 - 520 - 20},
    });
    // No king of one side, with pieces that would attack it or stand in its zone: must simply run
    // (the sanitizer build checks that nothing is read outside a table).
    const char* fens[] = {
        "4k3/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1BNR w kq - 0 1",
        "rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQ - 0 1",
        "8/8/8/3q4/8/8/8/8 b - - 0 1",
        "r6r/1b4q1/8/8/3N4/8/PP6/K7 w - - 0 1",
        "k7/8/8/8/8/8/8/R6R w - - 0 1",
    };
    Eval& e = board();
    for (const char* fen : fens)
        for (int flip : {0, 1}) {
            const int side = e.loadFen(fen);
            const int score = e.evaluate(side ^ flip, -FULL, FULL);
            EXPECT_GT(score, -FULL) << fen;
            EXPECT_LT(score, FULL) << fen;
        }
    // The evaluation's own record of the pieces that attack each king: none without kings.
    const int side = e.loadFen("8/8/8/3q4/8/8/8/8 b - - 0 1");
    e.evaluate(side, -FULL, FULL);
    EXPECT_EQ(e.kingAttackers[WHITE], 0u);
    EXPECT_EQ(e.kingAttackers[BLACK], 0u);
}

TEST(Eval, KingAttackersByRay) {
    // White king e1: Re8 behind an empty file attacks; Bb4 attacks; the knight d3 attacks; the
    // rook h1 is blocked by the bishop g1 (a black piece, not a slider of the right kind).
    // The full evaluation records them.
    Eval& e = board();
    const int side = e.loadFen("4r2k/8/8/8/1b6/3n4/8/4K1br w - - 0 1");
    e.evaluate(side, -FULL, FULL);
    const Bitboard expected = SQUARE_BIT[squareOf(4, 8)] | SQUARE_BIT[squareOf(1, 4)] | SQUARE_BIT[squareOf(3, 3)];
    EXPECT_EQ(e.kingAttackers[WHITE], expected);
    EXPECT_EQ(e.kingAttackers[BLACK], 0u);
}

// Outside the opening a rook whose neighbours on its rank are both occupied is hemmed in; at the
// board's edge, beyond which nothing is, the one neighbour it has decides. In each pair a knight
// stands beside the rook or elsewhere, away from the kings: only the hemmed rule tells them apart.
TEST(Eval, HemmedRookByItsRankNeighbours) {
    const struct {
        const char* hemmed;
        const char* free;
    } cases[] = {
        {"4k3/8/8/2NRN3/8/8/8/4K3 w - -", "4k3/8/8/2NR2N1/8/8/8/4K3 w - -"},  // d5: c5 and e5
        {"4k3/8/8/2NRN3/8/8/8/4K3 w - -", "4k3/8/8/3RN1N1/8/8/8/4K3 w - -"},
        {"4k3/8/8/8/8/8/8/RN2K3 w - -", "4k3/8/8/8/N7/8/8/R3K3 w - -"},   // a1: b1
        {"4k1nr/8/8/8/8/8/8/4K3 b - -", "4k2r/5n2/8/8/8/8/8/4K3 b - -"},  // h8: g8
    };
    for (const auto& c : cases) EXPECT_EQ(scoreOf(c.free) - scoreOf(c.hemmed), HEMMED_ROOK) << c.hemmed;
}
