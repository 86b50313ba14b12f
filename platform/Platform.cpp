/*
 * Gives the program one set of calls for threads, table memory, file facts and standard input,
 * with a Windows and a POSIX body chosen at compile time. A new thread gets only the address of
 * its handle, so the handle must stay in place until the join. Input passes through one buffer:
 * fill makes a single system read, take appends the bytes or drops them when memory runs out, and
 * read cuts lines off the front. Of these only fill depends on the system.
 */
#include "platform/Platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if !defined(_WIN32)
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

#if defined(_WIN32)
static DWORD WINAPI threadEntry(LPVOID start) {
    const ThreadHandle& handle = *static_cast<const ThreadHandle*>(start);
    handle.entry(handle.context);
    return 0;
}

bool startThread(ThreadHandle& handle, void (*entry)(void*), void* context) {
    // Both fields are set before the thread exists, since it may read them at once.
    handle.entry = entry;
    handle.context = context;
    handle.native = CreateThread(nullptr, 0, threadEntry, &handle, 0, nullptr);
    return handle.native != nullptr;
}

bool joinThread(ThreadHandle& handle) {
    if (!handle.native) return false;
    WaitForSingleObject(handle.native, INFINITE);
    CloseHandle(handle.native);
    // Clearing the handle makes a second join return false instead of closing it twice.
    handle.native = nullptr;
    return true;
}

std::tm localTime(std::time_t time) {
    std::tm local{};
    localtime_s(&local, &time);
    return local;
}

void* allocateTable(size_t bytes) { return std::calloc(bytes, 1); }

void freeTable(void* table, size_t) { std::free(table); }

uint64_t physicalMemoryBytes() {
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
    // A 32-bit process can address less than the machine may hold, so the smaller figure counts.
    return status.ullTotalPhys < status.ullTotalVirtual ? status.ullTotalPhys : status.ullTotalVirtual;
}

int64_t fileSize(const std::string& name) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) return -1;
    // The high half is widened before the shift: high 1 and low 0 give 4294967296.
    return (int64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool replaceFile(const std::string& from, const std::string& to) {
    // std::rename will not replace an existing file here.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    const DWORD error = GetLastError();
    const bool inUse = error == ERROR_SHARING_VIOLATION || error == ERROR_USER_MAPPED_FILE;
    // The system call leaves errno alone, so its error is translated: a file in use or denied
    // gives EACCES, anything else EIO.
    errno = inUse || error == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}

unsigned long processId() { return GetCurrentProcessId(); }

void InputLines::fill(bool block) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    // Returns early where a read could wait: on an empty pipe or a console with no event. A disk
    // file goes straight to the read.
    if (!block) {
        const DWORD type = GetFileType(in);
        DWORD available = 0;
        // A broken pipe is the end of the input, which a read finds at once.
        if (type == FILE_TYPE_PIPE && PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr) && available == 0)
            return;
        if (type == FILE_TYPE_CHAR && WaitForSingleObject(in, 0) != WAIT_OBJECT_0) return;
    }
    char chunk[4096];
    DWORD got = 0;
    if (!ReadFile(in, chunk, sizeof chunk, &got, nullptr) || got == 0)
        ended = true;
    else
        take(chunk, got);
}

// Windows has no file-size signal.
FileSizeSignalIgnored::FileSizeSignalIgnored() {}
FileSizeSignalIgnored::~FileSizeSignalIgnored() {}
#else
static void* threadEntry(void* start) {
    const ThreadHandle& handle = *static_cast<const ThreadHandle*>(start);
    handle.entry(handle.context);
    return nullptr;
}

bool startThread(ThreadHandle& handle, void (*entry)(void*), void* context) {
    handle.entry = entry;
    handle.context = context;
    // pthread_t has no portable null value, so a flag of its own tells whether there is a thread
    // to join.
    handle.set = pthread_create(&handle.native, nullptr, threadEntry, &handle) == 0;
    return handle.set;
}

bool joinThread(ThreadHandle& handle) {
    if (!handle.set) return false;
    pthread_join(handle.native, nullptr);
    handle.set = false;
    return true;
}

std::tm localTime(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    return local;
}

void* allocateTable(size_t bytes) {
    // mmap refuses a length of zero.
    if (bytes == 0) return nullptr;
    void* table = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (table == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
    // Only advice, so its result is ignored: without large pages the table works on ordinary ones.
    madvise(table, bytes, MADV_HUGEPAGE);
#endif
    return table;
}

void freeTable(void* table, size_t bytes) {
    // munmap needs the length, so the caller passes the same size as at the allocation.
    if (table) munmap(table, bytes);
}

uint64_t physicalMemoryBytes() {
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    // Unknown memory reads as no limit at all.
    if (pages <= 0 || pageSize <= 0) return UINT64_MAX;
    return uint64_t(pages) * uint64_t(pageSize);
}

int64_t fileSize(const std::string& name) {
    struct stat info;
    if (stat(name.c_str(), &info) != 0) return -1;
    return info.st_size;
}

bool replaceFile(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

unsigned long processId() { return static_cast<unsigned long>(getpid()); }

void InputLines::fill(bool block) {
    if (!block) {
        pollfd in{0, POLLIN, 0};
        // A timeout of zero only asks. A closed pipe counts as ready, so the read below runs and
        // finds the end.
        if (::poll(&in, 1, 0) <= 0) return;
    }
    char chunk[4096];
    ssize_t got;
    // A signal can interrupt the read before any byte comes; that is retried, not taken for the
    // end of the input.
    do got = ::read(0, chunk, sizeof chunk);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        ended = true;
    else
        take(chunk, size_t(got));
}

FileSizeSignalIgnored::FileSizeSignalIgnored() : previous(std::signal(SIGXFSZ, SIG_IGN)) {}
FileSizeSignalIgnored::~FileSizeSignalIgnored() {
    // SIG_ERR means that the handler was never changed, so there is nothing to put back.
    if (previous != SIG_ERR) std::signal(SIGXFSZ, previous);
}
#endif

// Normally appends the whole chunk, line ends included. Within a dropped line, the chunk "ab\ncd"
// adds 2 to skippedBytes, ends the skipping and hands "cd" to a second call, which appends it.
void InputLines::take(const char* bytes, size_t count) {
    const char* end = static_cast<const char*>(std::memchr(bytes, '\n', count));
    if (!skipping) {
        try {
            buffer.append(bytes, count);
            return;
        } catch (const std::bad_alloc&) {
            // The buffer holds no end of line when it is filled: all of it is the line that
            // does not fit.
            skippedBytes = buffer.size();
            // The swap gives the memory back; clear would keep the capacity.
            std::string().swap(buffer);
            searched = 0;
            skipping = true;
        }
    }
    if (!end) {
        skippedBytes += count;
        return;
    }
    skippedBytes += size_t(end - bytes);
    skipping = false;
    skipped = true;
    take(end + 1, count - size_t(end + 1 - bytes));
}

size_t InputLines::lineEnd() {
    // Only the bytes come since the last look: a line of many megabytes is read in linear time.
    const size_t end = buffer.find('\n', searched);
    // When an end is found, searched stays on it, so asking again finds it at once.
    searched = end == std::string::npos ? buffer.size() : end;
    return end;
}

bool InputLines::read(std::string& line) {
    droppedBytes = 0;
    for (;;) {
        // The dropped line came before everything now in the buffer, so it is reported first.
        if (skipped) {
            skipped = false;
            droppedBytes = skippedBytes;
            line.clear();
            return true;
        }
        const size_t end = lineEnd();
        if (end != std::string::npos) {
            try {
                line.assign(buffer, 0, end);
            } catch (const std::bad_alloc&) {
                line.clear();
                // No memory for the copy: the line is reported as dropped, yet still erased below,
                // so reading goes on with the next one.
                droppedBytes = end;
            }
            buffer.erase(0, end + 1);
            searched = 0;
            // What a long line left is given back.
            if (buffer.capacity() > 65536 && buffer.size() < buffer.capacity() / 4) buffer.shrink_to_fit();
            return true;
        }
        if (ended) {
            // The input ended inside a dropped line: the next turn reports that line, and the call
            // after it returns false.
            if (skipping) {
                skipping = false;
                skipped = true;
                continue;
            }
            // A last line without its end of line is a line too.
            if (buffer.empty()) return false;
            // A swap needs no new memory, unlike a copy.
            line.swap(buffer);
            buffer.clear();
            searched = 0;
            return true;
        }
        fill(true);
    }
}

// Makes one read at most, without waiting. A part of a line stays in the buffer and gives false.
bool InputLines::waiting() {
    if (ended || skipped || lineEnd() != std::string::npos) return true;
    fill(false);
    return ended || skipped || lineEnd() != std::string::npos;
}

void touchTable(void* table, size_t bytes) {
    volatile unsigned char* bytesOf = static_cast<unsigned char*>(table);
    // One write in every 4096 bytes reaches each page, and volatile keeps the compiler from
    // dropping it. The writes are zeros, so call this before the table holds data.
    for (size_t at = 0; at < bytes; at += 4096) bytesOf[at] = 0;
}

}  // namespace platform
