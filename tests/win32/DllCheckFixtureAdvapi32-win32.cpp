// A registry call bound at link time, which the table check must refuse.
#include <windows.h>

extern "C" LONG rtqOpenSoftwareKey(HKEY* pKey) {
    return ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, pKey);
}
