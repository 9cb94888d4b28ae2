#include "LibraryLookup.h"

// LoadLibrary's own search would also try the current folder and PATH: the
// DLL is only ever taken from beside rtq-deploy.exe.
const char* loaderLibraryName() {
    return nullptr;
}
