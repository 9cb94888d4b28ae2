/*
 * Implements the FileApi operations on the wide Windows API and offers them as one constant table
 * through platformFileApi. Paths arrive as UTF-8 and pass through widePath before a call; open
 * files travel as FileApi::File values that are really HANDLEs. Most operations record their
 * outcome per thread through succeed or fail, and lastError reads it back, so it must be asked on
 * the same thread before the next operation.
 */
#include <windows.h>

#include "FileApi.h"
#include "common/Wide-win32.h"

namespace rtq {

namespace {

thread_local int t_nLastError = 0;

bool succeed() {
    t_nLastError = 0;
    return true;
}

// Must directly follow the failed call, because another API call in between may replace the value
// GetLastError returns.
bool fail() {
    t_nLastError = static_cast<int>(::GetLastError());
    return false;
}

HANDLE toHandle(FileApi::File oFile) {
    return reinterpret_cast<HANDLE>(oFile);
}

// The wide form of a UTF-8 path; false (with the error set) when it has none.
bool widePath(const char* cPath, std::wstring& cWide) {
    std::optional<std::wstring> cConverted = widen(cPath);
    if (!cConverted) {
        // No API call has failed here, so the code is set by hand for lastError.
        t_nLastError = ERROR_NO_UNICODE_TRANSLATION;
        return false;
    }
    cWide = std::move(*cConverted);
    return true;
}

FileApi::File openRead(const char* cPath) {
    std::wstring cWide;
    if (!widePath(cPath, cWide)) {
        return FileApi::NoFile;
    }
    // Others may go on reading and writing the file while it is open, but not delete or rename it.
    // A folder fails to open, as FILE_FLAG_BACKUP_SEMANTICS is not given.
    HANDLE hFile = ::CreateFileW(cWide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        fail();
        return FileApi::NoFile;
    }
    succeed();
    return reinterpret_cast<FileApi::File>(hFile);
}

FileApi::File create(const char* cPath) {
    std::wstring cWide;
    if (!widePath(cPath, cWide)) {
        return FileApi::NoFile;
    }
    // CREATE_ALWAYS empties an existing file, and the share mode 0 keeps others from opening it
    // until it is closed.
    HANDLE hFile = ::CreateFileW(cWide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        fail();
        return FileApi::NoFile;
    }
    succeed();
    return reinterpret_cast<FileApi::File>(hFile);
}

bool size(FileApi::File oFile, std::uint64_t* pSize) {
    LARGE_INTEGER oSize;
    if (!::GetFileSizeEx(toHandle(oFile), &oSize)) {
        return fail();
    }
    *pSize = static_cast<std::uint64_t>(oSize.QuadPart);
    return succeed();
}

// ReadFile and WriteFile take a 32-bit count; larger transfers go in pieces.
constexpr std::size_t kMaxPiece = 0x40000000;

bool read(FileApi::File oFile, char* pBuffer, std::size_t nCount, std::size_t* pRead) {
    std::size_t nDone = 0;
    while (nDone < nCount) {
        // With kMaxPiece at 1 GiB, a request for 2.5 GiB goes as 1, 1 and 0.5 GiB.
        DWORD nPiece = static_cast<DWORD>(nCount - nDone < kMaxPiece ? nCount - nDone : kMaxPiece);
        DWORD nGot = 0;
        if (!::ReadFile(toHandle(oFile), pBuffer + nDone, nPiece, &nGot, nullptr)) {
            *pRead = nDone;
            return fail();
        }
        // Success with no bytes means the end of the file, so a short count in pRead is still a
        // success.
        if (nGot == 0) {
            break;
        }
        nDone += nGot;
    }
    *pRead = nDone;
    return succeed();
}

bool write(FileApi::File oFile, const char* pBuffer, std::size_t nCount, std::size_t* pWritten) {
    std::size_t nDone = 0;
    while (nDone < nCount) {
        DWORD nPiece = static_cast<DWORD>(nCount - nDone < kMaxPiece ? nCount - nDone : kMaxPiece);
        DWORD nPut = 0;
        if (!::WriteFile(toHandle(oFile), pBuffer + nDone, nPiece, &nPut, nullptr)) {
            *pWritten = nDone;
            return fail();
        }
        if (nPut == 0) {
            // Nothing taken and no error reported: never call that success.
            *pWritten = nDone;
            t_nLastError = ERROR_WRITE_FAULT;
            return false;
        }
        nDone += nPut;
    }
    *pWritten = nDone;
    return succeed();
}

// Leaves the recorded error alone, so a failed read or write can still be asked about after
// closing.
void close(FileApi::File oFile) {
    ::CloseHandle(toHandle(oFile));
}

int lastError() {
    return t_nLastError;
}

// A failed attribute query just means false and does not touch the recorded error; only a path
// that cannot be widened sets it.
bool isFile(const char* cPath) {
    std::wstring cWide;
    if (!widePath(cPath, cWide)) {
        return false;
    }
    DWORD nAttributes = ::GetFileAttributesW(cWide.c_str());
    return nAttributes != INVALID_FILE_ATTRIBUTES && !(nAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The entries are matched to FileApi's fields by position, so their order must follow its
// declaration.
const FileApi g_oWin32FileApi = {
    openRead, create, size, read, write, close, lastError, isFile, ERROR_NOT_ENOUGH_MEMORY, '\\',
};

}  // namespace

const FileApi& platformFileApi() {
    return g_oWin32FileApi;
}

}  // namespace rtq
