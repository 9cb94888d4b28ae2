/*
 * Serves the platform's file functions unless a live scope has installed others.
 */
#include "FileApi.h"

namespace rtq {

namespace {
const FileApi* g_pInstalled = nullptr;
}

const FileApi& fileApi() {
    return g_pInstalled ? *g_pInstalled : platformFileApi();
}

ScopedFileApi::ScopedFileApi(const FileApi& oApi) : _Previous(g_pInstalled) {
    g_pInstalled = &oApi;
}

ScopedFileApi::~ScopedFileApi() {
    // Scopes must end in reverse order of creation.
    g_pInstalled = _Previous;
}

}  // namespace rtq
