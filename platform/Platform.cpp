#include "platform/Platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#if !defined(_WIN32)
#include <fcntl.h>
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
    handle.entry = entry;
    handle.context = context;
    handle.native = CreateThread(nullptr, 0, threadEntry, &handle, 0, nullptr);
    return handle.native != nullptr;
}

bool joinThread(ThreadHandle& handle) {
    if (!handle.native) return false;
    WaitForSingleObject(handle.native, INFINITE);
    CloseHandle(handle.native);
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
    return status.ullTotalPhys < status.ullTotalVirtual ? status.ullTotalPhys : status.ullTotalVirtual;
}

int64_t fileSize(const std::string& name) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (int64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool mapFile(const std::string& name, FileMapping& mapping) {
    HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0 || uint64_t(size.QuadPart) > SIZE_MAX) {
        CloseHandle(file);
        return false;
    }
    HANDLE view = CreateFileMappingA(file, nullptr, PAGE_WRITECOPY, 0, 0, nullptr);
    CloseHandle(file);
    if (!view) return false;
    void* data = MapViewOfFile(view, FILE_MAP_COPY, 0, 0, size_t(size.QuadPart));
    if (!data) {
        CloseHandle(view);
        return false;
    }
    mapping.data = static_cast<const unsigned char*>(data);
    mapping.size = size.QuadPart;
    mapping.mapping = view;
    return true;
}

void unmapFile(FileMapping& mapping) {
    if (mapping.data) UnmapViewOfFile(mapping.data);
    if (mapping.mapping) CloseHandle(mapping.mapping);
    mapping = FileMapping{};
}

bool replaceFile(const std::string& from, const std::string& to) {
    // std::rename will not replace an existing file here.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    const DWORD error = GetLastError();
    errno = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_USER_MAPPED_FILE
                ? EACCES
                : EIO;
    return false;
}

unsigned long processId() { return GetCurrentProcessId(); }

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
    if (bytes == 0) return nullptr;
    void* table = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (table == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
    madvise(table, bytes, MADV_HUGEPAGE);
#endif
    return table;
}

void freeTable(void* table, size_t bytes) {
    if (table) munmap(table, bytes);
}

uint64_t physicalMemoryBytes() {
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return UINT64_MAX;
    return uint64_t(pages) * uint64_t(pageSize);
}

int64_t fileSize(const std::string& name) {
    struct stat info;
    if (stat(name.c_str(), &info) != 0) return -1;
    return info.st_size;
}

bool mapFile(const std::string& name, FileMapping& mapping) {
    int fd = open(name.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_size <= 0 || uint64_t(info.st_size) > SIZE_MAX) {
        close(fd);
        return false;
    }
    void* data = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (data == MAP_FAILED) return false;
    mapping.data = static_cast<const unsigned char*>(data);
    mapping.size = info.st_size;
    return true;
}

void unmapFile(FileMapping& mapping) {
    if (mapping.data) munmap(const_cast<unsigned char*>(mapping.data), size_t(mapping.size));
    mapping = FileMapping{};
}

bool replaceFile(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

unsigned long processId() { return static_cast<unsigned long>(getpid()); }

FileSizeSignalIgnored::FileSizeSignalIgnored() : previous(std::signal(SIGXFSZ, SIG_IGN)) {}
FileSizeSignalIgnored::~FileSizeSignalIgnored() {
    if (previous != SIG_ERR) std::signal(SIGXFSZ, previous);
}
#endif

void touchTable(void* table, size_t bytes) {
    volatile unsigned char* bytesOf = static_cast<unsigned char*>(table);
    for (size_t at = 0; at < bytes; at += 4096) bytesOf[at] = 0;
}

}  // namespace platform
