#include "protocol/UciReport.h"

#include <cstdio>

#include "board/MoveText.h"

namespace {
void print(const std::string& lines) {
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::fflush(stdout);
}
}  // namespace

std::string scoreText(const ShownScore& score) {
    return score.mateMoves != 0 ? "mate " + std::to_string(score.mateMoves) : "cp " + std::to_string(score.centipawns);
}

std::string infoLine(const IterationReport& report) {
    std::string line = "info score " + scoreText(report.score) + " depth " + std::to_string(report.depth) + " nodes " +
                       std::to_string(report.nodes) + " time " + std::to_string(report.timeMs) + " pv ";
    // Each move followed by a blank, the last one too.
    for (int i = 0; i < report.lineCount; ++i) line += moveText(report.line[i]) + " ";
    return line;
}

std::string bookInfoLines(const Move& move, int staticScore) {
    // GUIs and match runners expect an info line before the answer: it names the book move, with
    // the evaluation of the position it is played in.
    const std::string text = moveText(move);
    return "info string book move " + text + "\ninfo score cp " + std::to_string(staticScore) + " pv " + text;
}

std::string bestmoveLine(const SearchAnswer& answer) {
    if (!answer.hasMove) return "bestmove 0000";  // mated or stalemated: the null move
    std::string line = "bestmove " + moveText(answer.best);
    if (answer.hasPonder) line += " ponder " + moveText(answer.ponder);
    return line;
}

void UciReporter::iteration(const IterationReport& report) { print(infoLine(report) + "\n"); }

void UciReporter::bookMove(const Move& move, int staticScore) { print(bookInfoLines(move, staticScore) + "\n"); }

void UciReporter::answer(const SearchAnswer& answer) { print(bestmoveLine(answer) + "\n"); }
