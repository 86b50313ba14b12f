// The book builder: turns two text files of SAN opening lines (Polyglot's "dump-book" output)
// into the book text of "tarvelin_book.bin".
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "board/GenMoves.h"
#include "book/OpenBook.h"
#include "platform/Platform.h"

namespace {
// Kinds of piece a SAN word names; ANY_PIECE lets every piece of the side be a candidate.
constexpr int ANY_PIECE = -1;

int kindOfLetter(char letter) {
    switch (letter) {
        case 'N': return KNIGHT;
        case 'B': return BISHOP;
        case 'R': return ROOK;
        case 'Q': return QUEEN;
        case 'K': return KING;
        case 'P': return PAWN;
        default: return ANY_PIECE;
    }
}

// What a SAN word asks for: a kind of piece, its target, and maybe the file or rank it comes from.
struct Candidates {
    int kind, target;
    bool byFile, byRank;
    int restriction;
};

// The first legal move of the side, in the order of generation, that fits. A castle is named by
// its own word, never by the king's letter.
bool firstCandidate(GenMoves& board, int side, const Candidates& wanted, int& from, int& to) {
    Move moves[LIST_CAPACITY];
    MoveList list{moves, 0};
    uint64_t key = board.positionKey;  // scratch: the builder never reads the key
    const EnPassantKept kept(board);
    board.generateLegal(side, list, key);
    for (int i = 0; i < list.size; ++i) {
        const Move& m = moves[i];
        if (wanted.kind != ANY_PIECE && (m.isCastle() || (m.movingPiece & ~1) != wanted.kind)) continue;
        const int mFrom = m.fromSquare(), mTo = m.toSquare();
        if (mTo != wanted.target) continue;
        if (wanted.byFile && FILE_OF[mFrom] != wanted.restriction) continue;
        if (wanted.byRank && RANK_OF[mFrom] != wanted.restriction) continue;
        from = mFrom;
        to = mTo;
        return true;
    }
    return false;
}

// A move number ("12." or "12...") or a weight ("39%}"), or Polyglot 2's line number ("12:").
bool passedOver(const std::string& word) {
    if (word.find('.') != std::string::npos || word.find('%') != std::string::npos) return true;
    if (word.size() < 2 || word.back() != ':') return false;
    for (size_t i = 0; i + 1 < word.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(word[i]))) return false;
    return true;
}

void cutAt(std::string& line, const char* annotation) {
    const size_t at = line.find(annotation);
    if (at != std::string::npos) line.erase(at);
}
}  // namespace

void OpenBook::startBuilder() {
    if (!builder) builder = std::make_unique<GenMoves>();
}

void OpenBook::endBuilder() { builder.reset(); }

bool OpenBook::makeBook(const std::string& whiteFile, const std::string& blackFile) {
    // Built beside the old book under a name of this process's own, and renamed over it only when
    // whole: a failure or a kill leaves the old book, and an engine loading it meanwhile reads
    // either book whole.
    const std::string partName = fileName + "." + std::to_string(platform::processId()) + ".tmp";
    const platform::FileSizeSignalIgnored writeFailsInstead;
    std::FILE* output = std::fopen(partName.c_str(), "wb");
    if (!output) {
        std::printf("file error\n");
        return false;
    }
    auto writeMarker = [&](const char* marker) {
        // The five letters and the zero byte after them.
        if (std::fwrite(marker, 1, 6, output) == 6) return true;
        printWriteError();
        return false;
    };
    startBuilder();
    bool built =
        writeMarker("WHITE") && addLines(whiteFile, output) && writeMarker("BLACK") && addLines(blackFile, output);
    endBuilder();
    // Buffered bytes that find no room on the disk fail only at the flush.
    if (built && std::fflush(output) != 0) {
        printWriteError();
        built = false;
    }
    if (std::fclose(output) != 0 && built) {
        printWriteError();
        built = false;
    }
    if (built && !platform::replaceFile(partName, fileName)) {
        std::printf("file error replacing %s: %s\n", fileName.c_str(), std::strerror(errno));
        built = false;
    }
    if (!built) std::remove(partName.c_str());
    return built;
}

void OpenBook::printWriteError() const {
    std::printf("file error writing %s: %s\n", fileName.c_str(), std::strerror(errno));
}

bool OpenBook::addLines(const std::string& inputName, std::FILE* output) {
    std::ifstream input(inputName);
    if (!input) {
        std::printf("error file not found: %s\n", inputName.c_str());
        return false;
    }
    std::string textLine, encoded;
    int written = 0;
    while (std::getline(input, textLine)) {
        if (encodeLine(textLine, encoded) != LineOutcome::Written) continue;
        encoded.push_back('\0');
        if (std::fwrite(encoded.data(), 1, encoded.size(), output) != encoded.size()) {
            printWriteError();
            return false;
        }
        ++written;
    }
    // A section without lines would make a book that no engine loads.
    if (written == 0) {
        std::printf("error no book lines in file: %s\n", inputName.c_str());
        return false;
    }
    return true;
}

OpenBook::LineOutcome OpenBook::encodeLine(const std::string& textLine, std::string& encoded, std::string* failedWord) {
    encoded.clear();
    if (textLine.find('{') == std::string::npos) return LineOutcome::NoBrace;
    std::string line = textLine;
    cutAt(line, " {cycle");
    cutAt(line, " {tran");
    for (char& c : line)
        if (c == '{') c = ' ';
    for (const char* mark : {"=Q", "=R", "=N", "=B", "#"})
        if (line.find(mark) != std::string::npos) return LineOutcome::Filtered;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();

    startBuilder();
    GenMoves& board = *builder;
    board.loadFen(std::string());
    int side = WHITE;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        if (passedOver(word)) continue;
        int from = -1, to = -1;
        // The move is replayed from its squares with parseMoveText, which stops the program on
        // an empty from square: a castle after the king has left e1 or e8 fails here instead.
        bool resolved = resolveSan(word, side, from, to) && (board.sidePieces(side) & SQUARE_BIT[from]);
        if (!resolved) {
            encoded.clear();
            if (failedWord) *failedWord = word;
            return LineOutcome::Dropped;
        }
        encoded.push_back(char(from + BOOK_CHAR_OFFSET));
        encoded.push_back(char(to + BOOK_CHAR_OFFSET));
        Move move;
        board.parseMoveText(std::string(SQUARE_NAME[from].text) + SQUARE_NAME[to].text, move);
        uint64_t key = board.positionKey;  // scratch
        board.makeMove(move, key, true);
        side ^= 1;
    }
    return LineOutcome::Written;
}

bool OpenBook::resolveSan(const std::string& sanWord, int side, int& from, int& to) {
    if (!builder) return false;
    std::string word;
    for (char c : sanWord)
        if (c != 'x' && c != '+') word.push_back(c);
    if (word.empty()) return false;

    if (word[0] == 'O') {
        from = side == WHITE ? SQ_E1 : SQ_E8;
        if (word == "O-O")
            to = side == WHITE ? SQ_G1 : SQ_G8;
        else
            to = side == WHITE ? SQ_C1 : SQ_C8;
        return true;
    }
    // Promotions to other pieces than those the line filter knows: not handled.
    if (word.find('=') != std::string::npos) return false;

    const unsigned char first = static_cast<unsigned char>(word[0]);
    int kind = ANY_PIECE;
    // A restricting character that names no file or rank leaves no candidate.
    bool byFile = false, byRank = false;
    int restriction = 0;
    if (std::toupper(first) == first) {
        kind = kindOfLetter(char(first));
        if (word.size() == 4) {
            const unsigned char c = static_cast<unsigned char>(word[1]);
            byRank = std::isdigit(c) != 0;
            byFile = !byRank;
            restriction = byRank ? c - '1' : 104 - c;
        }
    } else if (word.size() == 2) {
        kind = PAWN;
    } else {
        byFile = true;
        restriction = 104 - first;
    }
    // The to square is named by the last two characters (a shorter word names none).
    const std::string targetName = word.size() >= 2 ? word.substr(word.size() - 2) : word;
    const int target = squareIndex(targetName);
    if (target < 0) {
        std::printf("\n%s\n", targetName.c_str());  // the name that is no square, on a line of its own
        return false;
    }

    const Candidates wanted{kind, target, byFile, byRank, restriction};
    return firstCandidate(*builder, side, wanted, from, to);
}
