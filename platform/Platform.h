// Everything that differs between the operating systems: threads, clocks, files, table memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace platform {

// What a new thread runs: entry(context). The handle keeps both, and outlives the thread.
struct ThreadHandle {
    void (*entry)(void*) = nullptr;
    void* context = nullptr;
#if defined(_WIN32)
    HANDLE native = nullptr;
#else
    pthread_t native{};
    bool set = false;
#endif
};

// False when the system could not create the thread.
bool startThread(ThreadHandle& handle, void (*entry)(void*), void* context);
// Waits for the thread of the last start; false when there is none.
bool joinThread(ThreadHandle& handle);

// Size of the named file, or -1 when it does not exist.
int64_t fileSize(const std::string& name);

// Standard input a line at a time, read through a buffer of its own, so that a search running on
// the command thread can ask whether a line is waiting without blocking.
class InputLines {
public:
    // The next line without its end of line; false once the input has ended. A line too long for
    // the memory left is thrown away up to its end and read as an empty line, dropped() its length.
    bool read(std::string& line);
    // Is a whole line, or the end of the input, there to be read at once?
    bool waiting();
    // The length of the line read last when it was thrown away, else 0.
    size_t dropped() const { return droppedBytes; }

private:
    std::string buffer;
    size_t searched = 0;  // the buffer's first bytes, known to hold no end of line
    bool ended = false;
    bool skipping = false;    // within a line that did not fit: its bytes are thrown away
    bool skipped = false;     // such a line has ended: read reports it next
    size_t skippedBytes = 0;  // its length so far
    size_t droppedBytes = 0;
    // Where the buffer's first line ends, or npos.
    size_t lineEnd();
    // One read from the system into the buffer; without block, only when that cannot wait.
    void fill(bool block);
    // Bytes read from the system, added to the buffer or thrown away.
    void take(const char* bytes, size_t count);
};

// Milliseconds of a clock that never goes back (not the calendar time).
inline int64_t monotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Renames a file over another, replacing it in one step: a reader opens the old file or the new
// one, never a part of either. Windows refuses while another process has the file open. False
// with errno set when it cannot be done.
bool replaceFile(const std::string& from, const std::string& to);
unsigned long processId();

// While one lives, a write past the file-size limit fails (EFBIG) instead of ending the process.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored();
    ~FileSizeSignalIgnored();
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    void (*previous)(int) = nullptr;
};

// The clock reading as local calendar time.
std::tm localTime(std::time_t time);

// Zero-filled memory for a large table, backed by large pages where the system offers them
// (fewer address-translation misses on random probes); nullptr when it cannot be had.
void* allocateTable(size_t bytes);
void freeTable(void* table, size_t bytes);
// Has the system back every page of a table now rather than at its first use.
void touchTable(void* table, size_t bytes);

// Physical memory of the machine in bytes (the largest block worth asking for).
uint64_t physicalMemoryBytes();

constexpr const char* WORD_SIZE_TEXT = sizeof(void*) == 8 ? "64-bit" : "32-bit";

// What the book reports for an empty book file: the Windows build has long called it a failed
// load, the others a book without lines.
#if defined(_WIN32)
constexpr const char* EMPTY_BOOK_MESSAGE = "error on load open book";
#else
constexpr const char* EMPTY_BOOK_MESSAGE = "invalid open book";
#endif

}  // namespace platform
