#include "LibraryLookup.h"

// The soname (veltrane.rtq.deployment-provider.so.N), which dlopen looks up
// in the program's RUNPATH ($ORIGIN/../lib once installed) and the system's
// library folders.
const char* loaderLibraryName() {
    return RTQ_LIBRARY_SONAME;
}
