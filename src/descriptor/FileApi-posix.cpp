#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileApi.h"

namespace rtq {

namespace {

thread_local int t_nLastError = 0;

bool succeed() {
    t_nLastError = 0;
    return true;
}

bool fail(int nError) {
    t_nLastError = nError;
    return false;
}

FileApi::File openRead(const char* cPath) {
    // Without blocking: a FIFO would wait here for a writer.
    int fd;
    do {
        fd = ::open(cPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        fail(errno);
        return FileApi::NoFile;
    }
    // A folder opens for reading on POSIX; on Windows it does not, and the
    // system treats it as a file that cannot be read. Nor is anything else
    // read that is not a regular file (a FIFO, a device, a socket).
    struct stat oStat;
    int nError = 0;
    if (::fstat(fd, &oStat) != 0) {
        nError = errno;
    } else if (S_ISDIR(oStat.st_mode)) {
        nError = EISDIR;
    } else if (!S_ISREG(oStat.st_mode)) {
        nError = EINVAL;
    }
    if (nError != 0) {
        ::close(fd);
        fail(nError);
        return FileApi::NoFile;
    }
    succeed();
    return fd;
}

FileApi::File create(const char* cPath) {
    int fd;
    do {
        fd = ::open(cPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        fail(errno);
        return FileApi::NoFile;
    }
    succeed();
    return fd;
}

bool size(FileApi::File oFile, std::uint64_t* pSize) {
    struct stat oStat;
    if (::fstat(static_cast<int>(oFile), &oStat) != 0) {
        return fail(errno);
    }
    *pSize = static_cast<std::uint64_t>(oStat.st_size);
    return succeed();
}

// read() may return less than asked (signals, transfers over 2 GiB); the
// operation means the whole count, so it goes on until the end of the file.
bool read(FileApi::File oFile, char* pBuffer, std::size_t nCount, std::size_t* pRead) {
    std::size_t nDone = 0;
    while (nDone < nCount) {
        ssize_t n = ::read(static_cast<int>(oFile), pBuffer + nDone, nCount - nDone);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            *pRead = nDone;
            return fail(errno);
        }
        if (n == 0) {
            break;
        }
        nDone += static_cast<std::size_t>(n);
    }
    *pRead = nDone;
    return succeed();
}

bool write(FileApi::File oFile, const char* pBuffer, std::size_t nCount, std::size_t* pWritten) {
    std::size_t nDone = 0;
    while (nDone < nCount) {
        ssize_t n = ::write(static_cast<int>(oFile), pBuffer + nDone, nCount - nDone);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            *pWritten = nDone;
            return fail(errno);
        }
        nDone += static_cast<std::size_t>(n);
    }
    *pWritten = nDone;
    return succeed();
}

void close(FileApi::File oFile) {
    ::close(static_cast<int>(oFile));
}

int lastError() {
    return t_nLastError;
}

bool isFile(const char* cPath) {
    struct stat oStat;
    return ::stat(cPath, &oStat) == 0 && S_ISREG(oStat.st_mode);
}

const FileApi g_oPosixFileApi = {
    openRead, create, size, read, write, close, lastError, isFile, ENOMEM, '/',
};

}  // namespace

const FileApi& platformFileApi() {
    return g_oPosixFileApi;
}

}  // namespace rtq
