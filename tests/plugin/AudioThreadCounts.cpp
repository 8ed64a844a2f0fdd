// The counting stand-ins of AudioThreadCounts. They are defined in the test
// program itself, which the dynamic linker searches first, and reach the
// next definition (the sanitizer's interceptor or the library's own) through
// dlsym(RTLD_NEXT), resolved at the first call.
#include "AudioThreadCounts.h"

#include <dlfcn.h>
#include <sqlite3.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's public allocation hooks (GCC ships no header for
// them): called for every allocation and release of any thread.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
#define KEL_COUNTS_WITH_SANITIZER_HOOK 1
#endif

namespace {

thread_local AudioThreadCounts* counting = nullptr;

void countFile()
{
    if (counting)
        ++counting->fileCalls;
}

void countDatabase()
{
    if (counting)
        ++counting->databaseCalls;
}

#ifdef KEL_COUNTS_WITH_SANITIZER_HOOK
void onAllocation(const volatile void*, std::size_t)
{
    if (counting)
        ++counting->allocations;
}
void onFree(const volatile void*) {}
#endif

void installAllocationCount()
{
#ifdef KEL_COUNTS_WITH_SANITIZER_HOOK
    static std::once_flag installed;
    std::call_once(installed, [] { __sanitizer_install_malloc_and_free_hooks(onAllocation, onFree); });
#endif
}

} // namespace

std::string AudioThreadCounts::text() const
{
    return std::to_string(allocations) + " allocations, " + std::to_string(databaseCalls) + " database calls, " +
           std::to_string(fileCalls) + " file calls";
}

AudioThreadCounts::Scope::Scope(AudioThreadCounts& counts) : outer(counting)
{
    installAllocationCount();
    counting = &counts;
}

AudioThreadCounts::Scope::~Scope()
{
    counting = outer;
}

#ifndef KEL_COUNTS_WITH_SANITIZER_HOOK
#include "support/CountingNew.h"

void countAllocation()
{
    if (counting)
        ++counting->allocations;
}
#endif

// ---- The stand-ins --------------------------------------------------------------------
//
// Each is named for the linker by its symbol: a C library header included on
// the way may have given the C name to another symbol (fopen to fopen64).

// A stand-in for name, counted by count, that passes its arguments on.
#define KEL_STAND_IN(count, type, name, parameters, arguments)                                                       \
    type standIn_##name parameters __asm__(#name);                                                                   \
    type standIn_##name parameters                                                                                   \
    {                                                                                                                \
        static const auto real = reinterpret_cast<type(*) parameters>(dlsym(RTLD_NEXT, #name));                      \
        count();                                                                                                     \
        return real arguments;                                                                                       \
    }

// The same for open and its kin, whose mode is passed on whether the flags
// ask for one or not.
#define KEL_OPEN_STAND_IN(name, parameters, arguments)                                                               \
    int standIn_##name parameters __asm__(#name);                                                                    \
    int standIn_##name parameters                                                                                    \
    {                                                                                                                \
        static const auto real = reinterpret_cast<int(*) parameters>(dlsym(RTLD_NEXT, #name));                       \
        va_list more;                                                                                                \
        va_start(more, flags);                                                                                       \
        const mode_t mode = va_arg(more, mode_t);                                                                    \
        va_end(more);                                                                                                \
        countFile();                                                                                                 \
        return real arguments;                                                                                       \
    }

extern "C" {

// SQLite: the calls that prepare or run statements.
KEL_STAND_IN(countDatabase, int, sqlite3_prepare_v2,
             (sqlite3 * db, const char* sql, int bytes, sqlite3_stmt** statement, const char** tail),
             (db, sql, bytes, statement, tail))
KEL_STAND_IN(countDatabase, int, sqlite3_prepare_v3,
             (sqlite3 * db, const char* sql, int bytes, unsigned flags, sqlite3_stmt** statement, const char** tail),
             (db, sql, bytes, flags, statement, tail))
KEL_STAND_IN(countDatabase, int, sqlite3_step, (sqlite3_stmt * statement), (statement))
KEL_STAND_IN(countDatabase, int, sqlite3_exec,
             (sqlite3 * db, const char* sql, int (*callback)(void*, int, char**, char**), void* argument, char** error),
             (db, sql, callback, argument, error))

// Files: opening, reading and writing.
KEL_OPEN_STAND_IN(open, (const char* path, int flags, ...), (path, flags, mode))
KEL_OPEN_STAND_IN(open64, (const char* path, int flags, ...), (path, flags, mode))
KEL_OPEN_STAND_IN(openat, (int folder, const char* path, int flags, ...), (folder, path, flags, mode))
KEL_STAND_IN(countFile, ssize_t, read, (int file, void* data, std::size_t size), (file, data, size))
KEL_STAND_IN(countFile, ssize_t, write, (int file, const void* data, std::size_t size), (file, data, size))
KEL_STAND_IN(countFile, ssize_t, pread64, (int file, void* data, std::size_t size, off_t offset),
             (file, data, size, offset))
KEL_STAND_IN(countFile, ssize_t, pwrite64, (int file, const void* data, std::size_t size, off_t offset),
             (file, data, size, offset))
KEL_STAND_IN(countFile, FILE*, fopen, (const char* path, const char* mode), (path, mode))
KEL_STAND_IN(countFile, FILE*, fopen64, (const char* path, const char* mode), (path, mode))
KEL_STAND_IN(countFile, std::size_t, fread, (void* data, std::size_t size, std::size_t count, FILE* file),
             (data, size, count, file))
KEL_STAND_IN(countFile, std::size_t, fwrite, (const void* data, std::size_t size, std::size_t count, FILE* file),
             (data, size, count, file))

} // extern "C"
