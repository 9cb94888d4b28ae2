/*
 * Moves whole files between disk and a Text through the function table that fileApi() returns, so
 * a table installed by a test serves both directions.
 */
#include "FileFunctions.h"

#include <new>

#include "FileApi.h"

namespace rtq {

MaybeText READFILE(const Text& cFile, int& nError) {
    const FileApi& oApi = fileApi();
    nError = 0;
    FileApi::File oFile = oApi.openRead(cFile.c_str());
    if (oFile == FileApi::NoFile) {
        nError = oApi.lastError();
        return std::nullopt;
    }
    std::uint64_t nSize = 0;
    if (!oApi.size(oFile, &nSize)) {
        // Error codes are fetched before close, because lastError() speaks of the latest table
        // operation on this thread and close would become that one.
        nError = oApi.lastError();
        oApi.close(oFile);
        return std::nullopt;
    }
    Text cBuffer;
    try {
        // A size beyond what Text can hold joins the failed-allocation path. Without this test
        // resize would throw std::length_error, which the handler below does not catch, and the
        // cast could cut the size.
        if (nSize > cBuffer.max_size()) {
            throw std::bad_alloc();
        }
        cBuffer.resize(static_cast<std::size_t>(nSize));
    } catch (const std::bad_alloc&) {
        nError = oApi.nNoMemory;
        oApi.close(oFile);
        return std::nullopt;
    }
    std::size_t nRead = 0;
    oApi.read(oFile, cBuffer.data(), cBuffer.size(), &nRead);
    if (nRead != cBuffer.size()) {
        nError = oApi.lastError();
        oApi.close(oFile);
        return std::nullopt;
    }
    oApi.close(oFile);
    return cBuffer;
}

bool WRITEFILE(const Text& cFile, const Text& cText, int& nError) {
    const FileApi& oApi = fileApi();
    nError = 0;
    FileApi::File oFile = oApi.create(cFile.c_str());
    if (oFile == FileApi::NoFile) {
        nError = oApi.lastError();
        return false;
    }
    std::size_t nWritten = 0;
    // An empty text writes 0 bytes, which matches its size and leaves the file as create emptied
    // it.
    oApi.write(oFile, cText.data(), cText.size(), &nWritten);
    if (nWritten != cText.size()) {
        nError = oApi.lastError();
    }
    oApi.close(oFile);
    return nError == 0;
}

}  // namespace rtq
