// Shared test helpers: the tables set up as main does, and the engine driven over pipes.
#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <vector>

#include "board/GenMoves.h"
#include "search/TimeControl.h"

// The engine command under test: $TARVELIN_ENGINE, else the binary of this build.
std::string engineCommand();
// Is that the Windows program under wine?
bool engineUnderWine();
// Does an emulator (wine, qemu) start it? A limit on the process then bounds the emulator too.
bool engineUnderEmulator();
std::string dataPath(const std::string& name);

// The legal moves of the side on the board, which is left as it was (en-passant state included).
std::vector<Move> legalMoves(GenMoves& board, int side);
// Plays coordinate moves as the command loop does: read, side switched, made with repetition entry.
void playMoves(GenMoves& board, const std::vector<std::string>& moves);
// Is (from, to) a legal move of the side; if so, it is made with the board's own key.
bool playLegal(GenMoves& board, int side, int from, int to);

// Is the output of a "go" the answer of the book, without a search: the info lines that name
// its move (and the evaluation of the position), then the bestmove with that move alone?
bool isBookAnswer(const std::vector<std::string>& lines);

// What "go movetime ms" (with "ponder" when asked) gives the search.
SearchLimits movetimeLimits(int ms, bool ponder = false);

// The square a two-letter name names, or -1.
int squareNamed(const std::string& name);
void writeFile(const std::string& name, const std::string& bytes);
std::string readFile(const std::string& name);
// Book line bytes (without the closing zero byte) of blank-separated coordinate moves.
std::string lineBytes(const std::string& moves);
// The text with its closing zero byte, as book lines and section names are stored.
std::string zero(const std::string& text);
// A book file's bytes: a white and a black section of coordinate-move lines.
std::string bookText(const std::vector<std::string>& white, const std::vector<std::string>& black);

#if !defined(_WIN32)
// A fresh folder under the system's temporary folder, removed with all it holds at the end.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "tarvelin");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;  // empty when no folder could be made
};
#endif

// The engine as a child process, fed and read over pipes as a GUI does.
class EngineProcess {
public:
    // args are appended to the engine command; the shell splits them. The shell runs setUp (such as
    // a ulimit) before it starts the engine.
    explicit EngineProcess(const std::string& args = "", const std::string& workDir = "",
                           const std::string& setUp = "");
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    void send(const std::string& line);
    void closeInput();
    // The next output line, or nothing when none came in time or the output ended.
    std::optional<std::string> readLine(int timeoutMs = 10000);
    // Lines up to and including the first that starts with prefix; empty when it never came.
    std::vector<std::string> readUntil(const std::string& prefix, int timeoutMs = 10000);
    // Exit status, or -1 when the process did not end in time (it is then killed).
    int waitExit(int timeoutMs = 10000);
    pid_t processId() const { return pid; }

private:
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string buffer;
    bool ended = false;
};

struct RunResult {
    std::string output;
    int status;
};
// Runs the engine with the arguments and the whole input, to its end.
RunResult runEngine(const std::string& args, const std::string& input = "", int timeoutMs = 60000,
                    const std::string& workDir = "");
