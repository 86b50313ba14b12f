/*
 * Sets up positions and book bytes for the tests, and drives the engine as a child process over
 * two pipes. Bytes from the child gather in one buffer, from which readLine cuts lines; readUntil
 * and runEngine are loops over readLine, and waitExit adds to the same buffer while it waits. An
 * fd of -1 means closed, and a flag records that the child has been reaped, so that its pid is not
 * signalled again. runEngine shows the order for a whole run: send, close the input, read to the
 * end, then wait for the exit.
 */
#include "TestSupport.h"

// The process helpers are POSIX only; the Windows build runs the unit tests alone.
#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "board/BitBoard.h"
#include "book/OpenBook.h"

namespace {
// A test that writes to a child that has gone gets the error, not the signal.
struct SigpipeIgnored {
    SigpipeIgnored() {
#if !defined(_WIN32)
        // An ignored signal stays ignored through fork and exec, so the child starts with it
        // ignored as well.
        signal(SIGPIPE, SIG_IGN);
#endif
    }
} sigpipeIgnored;
}  // namespace

std::vector<Move> legalMoves(GenMoves& board, int side) {
    Move moves[LIST_CAPACITY];
    MoveList list{moves, 0};
    uint64_t key = board.positionKey;
    // Lives until the return value has been built, so it spans the whole generation.
    const EnPassantKept kept(board);
    board.generateLegal(side, list, key);
    return std::vector<Move>(moves, moves + list.size);
}

void playMoves(GenMoves& board, const std::vector<std::string>& moves) {
    for (const std::string& text : moves) {
        Move m;
        // Flipping the low bit turns side 0 into 1 and 1 into 0; the board has the new side before
        // makeMove runs.
        board.sideToMove = uint8_t(board.parseMoveText(text, m) ^ 1);
        board.makeMove(m, board.positionKey, true);
    }
}

bool playLegal(GenMoves& board, int side, int from, int to) {
    // Only the two squares are compared: where several moves share them, as promotions do, the
    // first in the list is played.
    for (const Move& m : legalMoves(board, side))
        if (m.fromSquare() == from && m.toSquare() == to) {
            // The key must lose the en-passant term while the square is still known, since the
            // square is the index into the table; XOR with the same entry takes it out again.
            if (board.enPassantSquare != -1) board.positionKey ^= RANDOM_ENPASSANT[board.enPassantSquare];
            board.enPassantSquare = -1;
            board.makeMove(m, board.positionKey, true);
            return true;
        }
    return false;
}

std::string engineCommand() {
    const char* fromEnvironment = std::getenv("TARVELIN_ENGINE");
    // A variable that is set but empty counts as not set.
    return fromEnvironment && *fromEnvironment ? fromEnvironment : TARVELIN_ENGINE;
}

bool engineUnderWine() { return engineCommand().find("wine") != std::string::npos; }

bool engineUnderEmulator() { return engineUnderWine() || engineCommand().find("qemu") != std::string::npos; }

std::string dataPath(const std::string& name) { return std::string(TARVELIN_DATA_DIR) + "/" + name; }

bool isBookAnswer(const std::vector<std::string>& lines) {
    if (lines.size() != 3 || lines[2].rfind("bestmove ", 0) != 0) return false;
    // "bestmove " is 9 characters long. The rest must be exactly 4, such as "e2e4", so a ponder
    // move after it makes the answer fail.
    const std::string move = lines[2].substr(9);
    const std::string pv = " pv " + move;
    // The score line must be longer than the " pv " ending, or the subtraction of the sizes would
    // wrap below zero.
    return move.size() == 4 && lines[0] == "info string book move " + move &&
           lines[1].rfind("info score cp ", 0) == 0 && lines[1].size() > pv.size() &&
           lines[1].compare(lines[1].size() - pv.size(), pv.size(), pv) == 0;
}

SearchLimits movetimeLimits(int ms, bool ponder) {
    SearchLimits limits;
    limits.hasMovetime = true;
    limits.movetime = ms;
    limits.ponder = ponder;
    return limits;
}

int squareNamed(const std::string& name) {
    for (int s = 0; s < 64; ++s)
        if (name == SQUARE_NAME[s].text) return s;
    return -1;
}

void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Two bytes a move, from and to: "e2e4 e7e5" gives 4 bytes. Characters after the fourth, such as a
// promotion letter, are dropped.
std::string lineBytes(const std::string& moves) {
    std::istringstream words(moves);
    std::string move, bytes;
    while (words >> move) {
        bytes.push_back(char(squareNamed(move.substr(0, 2)) + BOOK_CHAR_OFFSET));
        bytes.push_back(char(squareNamed(move.substr(2, 2)) + BOOK_CHAR_OFFSET));
    }
    return bytes;
}

// The count and character form is needed: a "\0" literal would convert to an empty string and add
// nothing.
std::string zero(const std::string& text) { return text + std::string(1, '\0'); }

// One white line of two moves and no black line give 6 + 5 + 6 = 17 bytes.
std::string bookText(const std::vector<std::string>& white, const std::vector<std::string>& black) {
    std::string text = zero("WHITE");
    for (const auto& line : white) text += zero(lineBytes(line));
    text += zero("BLACK");
    for (const auto& line : black) text += zero(lineBytes(line));
    return text;
}

#if !defined(_WIN32)
TempDir::TempDir(const std::string& prefix) {
    // mkdtemp writes the final name over the six X's, so it needs a string of its own to change.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
    path = mkdtemp(pattern.data()) ? pattern : std::string();
}

TempDir::~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}
#endif

#if !defined(_WIN32)
namespace {
int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

EngineProcess::EngineProcess(const std::string& args, const std::string& workDir, const std::string& setUp) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    const std::string command = engineCommand() + (args.empty() ? "" : " " + args);
    pid = fork();
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[0]);
        // If the child kept this write end of its own input, it would never see that input end.
        close(toChild[1]);
        close(fromChild[0]);
        close(fromChild[1]);
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
        // The exec puts the command in the shell's place, so pid, signals and exit status are the
        // command's own. A setUp of "ulimit -t 5" gives "ulimit -t 5; exec ...".
        execl("/bin/sh", "sh", "-c", (setUp + (setUp.empty() ? "" : "; ") + "exec " + command).c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toChild[0]);
    // While the parent held this write end, reading would not see the end of the output after the
    // child had gone.
    close(fromChild[1]);
    in = toChild[1];
    out = fromChild[0];
}

EngineProcess::~EngineProcess() {
    closeInput();
    // Once waitExit has reaped the child, the system may give its pid to another process, so it
    // must not be killed here.
    if (pid > 0 && !ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
}

void EngineProcess::send(const std::string& line) {
    const std::string text = line + "\n";
    if (in >= 0 && write(in, text.data(), text.size()) < 0) closeInput();
}

void EngineProcess::closeInput() {
    if (in >= 0) close(in);
    in = -1;
}

std::optional<std::string> EngineProcess::readLine(int timeoutMs) {
    const int64_t deadline = nowMs() + timeoutMs;
    while (true) {
        // The buffer comes before the clock: a line already received is returned even with a
        // timeout of 0.
        size_t end = buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        if (out < 0) return std::nullopt;
        const int64_t left = deadline - nowMs();
        if (left <= 0) return std::nullopt;
        pollfd request{out, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which decides.
        if (poll(&request, 1, int(left)) <= 0) continue;
        char chunk[4096];
        ssize_t n = read(out, chunk, sizeof chunk);
        if (n <= 0) {
            close(out);
            out = -1;
            // Text after the last newline is handed out once as a line; the next call returns
            // nothing.
            if (!buffer.empty()) {
                std::string rest = buffer;
                buffer.clear();
                return rest;
            }
            return std::nullopt;
        }
        buffer.append(chunk, size_t(n));
    }
}

std::vector<std::string> EngineProcess::readUntil(const std::string& prefix, int timeoutMs) {
    const int64_t deadline = nowMs() + timeoutMs;
    std::vector<std::string> lines;
    while (true) {
        // One deadline covers all the lines, so steady output cannot extend the wait.
        const int64_t left = deadline - nowMs();
        auto line = readLine(int(left > 0 ? left : 0));
        if (!line) return {};
        lines.push_back(*line);
        if (line->rfind(prefix, 0) == 0) return lines;
    }
}

int EngineProcess::waitExit(int timeoutMs) {
    if (pid <= 0) return -1;
    const int64_t deadline = nowMs() + timeoutMs;
    while (true) {
        int status;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            ended = true;
            // A child killed by signal 9 gives 137, as a shell reports it.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (nowMs() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            ended = true;
            return -1;
        }
        // Keep draining output so the child never blocks on a full pipe.
        char chunk[4096];
        // Waits 5 ms at most, so the exit and the deadline are checked again soon.
        pollfd request{out, POLLIN, 0};
        if (out >= 0 && poll(&request, 1, 5) > 0) {
            ssize_t n = read(out, chunk, sizeof chunk);
            if (n > 0)
                buffer.append(chunk, size_t(n));
            else {
                close(out);
                out = -1;
            }
        } else {
            // With the output closed, this pause alone keeps the loop from spinning.
            usleep(2000);
        }
    }
}

RunResult runEngine(const std::string& args, const std::string& input, int timeoutMs, const std::string& workDir) {
    EngineProcess engine(args, workDir);
    if (!input.empty()) {
        std::string text = input;
        // send adds a newline, so one at the end is taken off to avoid an extra empty line.
        if (text.back() == '\n') text.pop_back();
        engine.send(text);
    }
    engine.closeInput();
    RunResult result;
    const int64_t deadline = nowMs() + timeoutMs;
    while (auto line = engine.readLine(int(std::max<int64_t>(0, deadline - nowMs())))) result.output += *line + "\n";
    // The exit gets at least a second, even when reading has used up the time: with 100 ms left,
    // it still waits up to 1000.
    result.status = engine.waitExit(int(std::max<int64_t>(1000, deadline - nowMs())));
    return result;
}
#endif
