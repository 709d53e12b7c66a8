/*
 * Defines functions of libsndfile, FFTW and SQLite under their own names and passes each call on
 * to the real library, opened at run time. StartLoadingLateLibraries opens all three on a
 * background thread; a wrapper called sooner opens them itself or waits, as both go through one
 * once_flag. Each wrapper looks up its function at its first call and keeps the address. A library
 * or function that can't be found ends the process.
 */
#include "shell/LateLibraries.h"

#include <dlfcn.h>
#include <fftw3.h>
#include <sndfile.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// The values index kSonames and handles, so the order must match the list of sonames.
// kLibraryCount must stay last: it is the arrays' size and LoadAll's bound.
enum Library { kSndfile, kFftw, kSqlite, kLibraryCount };

// The Debian 12 packages' sonames, which the player was built against.
constexpr const char* kSonames[kLibraryCount] = {"libsndfile.so.1", "libfftw3.so.3",
                                                 "libsqlite3.so.0"};

// Whoever comes first runs LoadAll; others block until it is done. After call_once returns,
// handles is complete and may be read without a lock.
std::once_flag loading;
// Nothing here closes these, so the addresses kept in the slots stay valid.
void* handles[kLibraryCount] = {};

// Words the message and picks status 127 as the system's loader does for a missing library. It may
// run on the background thread while others work, and _Exit skips static destructors and exit
// handlers.
[[noreturn]] void CannotLoad(const char* what) {
    std::fprintf(stderr, "pulsadeck: error while loading shared libraries: %s\n", what);
    std::fflush(stderr);
    std::_Exit(127);
}

void LoadAll() {
    for (int library = 0; library < kLibraryCount; ++library) {
        // RTLD_NOW binds the library's symbols here, so a missing dependency shows at loading and
        // not in the middle of a call. RTLD_LOCAL keeps its names out of the lookups of other
        // libraries.
        handles[library] = dlopen(kSonames[library], RTLD_NOW | RTLD_LOCAL);
        if (handles[library] == nullptr) CannotLoad(dlerror());
    }
}

// The library's function of that name, looked up once per function.
template <typename Function>
Function* Resolve(std::atomic<void*>& slot, Library library, const char* name) {
    // The acquire pairs with the release store below. After the first call this load is the only
    // extra work.
    void* function = slot.load(std::memory_order_acquire);
    if (function == nullptr) {
        // The first call into one library waits for all three: an early fftw_free also opens
        // SQLite.
        std::call_once(loading, LoadAll);
        function = dlsym(handles[library], name);
        if (function == nullptr) CannotLoad(dlerror());
        // Two threads may both get here on a first call; they found the same address, so the
        // second store changes nothing.
        slot.store(function, std::memory_order_release);
    }
    return reinterpret_cast<Function*>(function);
}

}  // namespace

// The library's function, called with the wrapper's own parameters.
#define PD_LATE(library, name)        \
    static std::atomic<void*> slot{}; \
    return Resolve<decltype(name)>(slot, library, #name)

// A head start only: without it the first wrapper call does the loading. The thread is detached,
// so nobody waits for it except through the once_flag.
void StartLoadingLateLibraries() {
    std::thread([] { std::call_once(loading, LoadAll); }).detach();
}

// Hidden: the program's own calls reach these, while the libraries' calls of
// their own functions stay inside them.
#pragma GCC visibility push(hidden)
extern "C" {

// libsndfile

SNDFILE* sf_open(const char* path, int mode, SF_INFO* info) {
    // The macro declares this wrapper's own static slot and ends in a return of the function
    // pointer; the list after it makes the call. decltype takes the type from the library's
    // header.
    PD_LATE(kSndfile, sf_open)(path, mode, info);
}
SNDFILE* sf_open_fd(int descriptor, int mode, SF_INFO* info, int closeDescriptor) {
    PD_LATE(kSndfile, sf_open_fd)(descriptor, mode, info, closeDescriptor);
}
int sf_close(SNDFILE* file) {
    PD_LATE(kSndfile, sf_close)(file);
}
int sf_command(SNDFILE* file, int command, void* data, int size) {
    PD_LATE(kSndfile, sf_command)(file, command, data, size);
}
sf_count_t sf_seek(SNDFILE* file, sf_count_t frames, int whence) {
    PD_LATE(kSndfile, sf_seek)(file, frames, whence);
}
sf_count_t sf_readf_short(SNDFILE* file, short* samples, sf_count_t frames) {
    PD_LATE(kSndfile, sf_readf_short)(file, samples, frames);
}
sf_count_t sf_readf_int(SNDFILE* file, int* samples, sf_count_t frames) {
    PD_LATE(kSndfile, sf_readf_int)(file, samples, frames);
}
sf_count_t sf_readf_float(SNDFILE* file, float* samples, sf_count_t frames) {
    PD_LATE(kSndfile, sf_readf_float)(file, samples, frames);
}
sf_count_t sf_write_raw(SNDFILE* file, const void* bytes, sf_count_t count) {
    PD_LATE(kSndfile, sf_write_raw)(file, bytes, count);
}

// FFTW

double* fftw_alloc_real(size_t count) {
    PD_LATE(kFftw, fftw_alloc_real)(count);
}
fftw_complex* fftw_alloc_complex(size_t count) {
    PD_LATE(kFftw, fftw_alloc_complex)(count);
}
// Memory from the two alloc wrappers must come back here, not to free. Returning a void call is
// valid C++, so the same macro serves.
void fftw_free(void* memory) {
    PD_LATE(kFftw, fftw_free)(memory);
}
int fftw_alignment_of(double* memory) {
    PD_LATE(kFftw, fftw_alignment_of)(memory);
}
fftw_plan fftw_plan_dft_r2c_1d(int size, double* in, fftw_complex* out, unsigned flags) {
    PD_LATE(kFftw, fftw_plan_dft_r2c_1d)(size, in, out, flags);
}
// The arrays may differ from those the plan was made with, but need the same alignment, which
// fftw_alignment_of tells.
void fftw_execute_dft_r2c(const fftw_plan plan, double* in, fftw_complex* out) {
    PD_LATE(kFftw, fftw_execute_dft_r2c)(plan, in, out);
}

// SQLite

int sqlite3_open_v2(const char* path, sqlite3** database, int flags, const char* vfs) {
    PD_LATE(kSqlite, sqlite3_open_v2)(path, database, flags, vfs);
}
int sqlite3_close_v2(sqlite3* database) {
    PD_LATE(kSqlite, sqlite3_close_v2)(database);
}
int sqlite3_busy_timeout(sqlite3* database, int milliseconds) {
    PD_LATE(kSqlite, sqlite3_busy_timeout)(database, milliseconds);
}
int sqlite3_db_readonly(sqlite3* database, const char* name) {
    PD_LATE(kSqlite, sqlite3_db_readonly)(database, name);
}
int sqlite3_exec(sqlite3* database, const char* sql, int (*callback)(void*, int, char**, char**),
                 void* argument, char** error) {
    PD_LATE(kSqlite, sqlite3_exec)(database, sql, callback, argument, error);
}
const char* sqlite3_errmsg(sqlite3* database) {
    PD_LATE(kSqlite, sqlite3_errmsg)(database);
}
const char* sqlite3_errstr(int code) {
    PD_LATE(kSqlite, sqlite3_errstr)(code);
}
int sqlite3_prepare_v2(sqlite3* database, const char* sql, int bytes, sqlite3_stmt** statement,
                       const char** tail) {
    PD_LATE(kSqlite, sqlite3_prepare_v2)(database, sql, bytes, statement, tail);
}
int sqlite3_finalize(sqlite3_stmt* statement) {
    PD_LATE(kSqlite, sqlite3_finalize)(statement);
}
int sqlite3_reset(sqlite3_stmt* statement) {
    PD_LATE(kSqlite, sqlite3_reset)(statement);
}
int sqlite3_step(sqlite3_stmt* statement) {
    PD_LATE(kSqlite, sqlite3_step)(statement);
}
int sqlite3_bind_int(sqlite3_stmt* statement, int index, int value) {
    PD_LATE(kSqlite, sqlite3_bind_int)(statement, index, value);
}
int sqlite3_bind_int64(sqlite3_stmt* statement, int index, sqlite3_int64 value) {
    PD_LATE(kSqlite, sqlite3_bind_int64)(statement, index, value);
}
// The destructor may be a marker such as SQLITE_TRANSIENT instead of a real function, so it is
// only passed on.
int sqlite3_bind_blob(sqlite3_stmt* statement, int index, const void* bytes, int count,
                      void (*destructor)(void*)) {
    PD_LATE(kSqlite, sqlite3_bind_blob)(statement, index, bytes, count, destructor);
}
int sqlite3_column_int(sqlite3_stmt* statement, int column) {
    PD_LATE(kSqlite, sqlite3_column_int)(statement, column);
}
sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* statement, int column) {
    PD_LATE(kSqlite, sqlite3_column_int64)(statement, column);
}
const void* sqlite3_column_blob(sqlite3_stmt* statement, int column) {
    PD_LATE(kSqlite, sqlite3_column_blob)(statement, column);
}
int sqlite3_column_bytes(sqlite3_stmt* statement, int column) {
    PD_LATE(kSqlite, sqlite3_column_bytes)(statement, column);
}
int sqlite3_create_function(sqlite3* database, const char* name, int arguments, int flags,
                            void* data, void (*function)(sqlite3_context*, int, sqlite3_value**),
                            void (*step)(sqlite3_context*, int, sqlite3_value**),
                            void (*final)(sqlite3_context*)) {
    // The macro's text stops before the call, so the argument list can stand on the next line.
    PD_LATE(kSqlite, sqlite3_create_function)
    (database, name, arguments, flags, data, function, step, final);
}
const void* sqlite3_value_blob(sqlite3_value* value) {
    PD_LATE(kSqlite, sqlite3_value_blob)(value);
}
int sqlite3_value_bytes(sqlite3_value* value) {
    PD_LATE(kSqlite, sqlite3_value_bytes)(value);
}
void sqlite3_result_int(sqlite3_context* context, int value) {
    PD_LATE(kSqlite, sqlite3_result_int)(context, value);
}

}  // extern "C"
#pragma GCC visibility pop
