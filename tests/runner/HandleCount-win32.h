#pragma once

#include <windows.h>

#include <cstddef>

namespace rtq::test {

// The handles this process has open, found by trying each handle value:
// Wine's GetProcessHandleCount answers 0 whatever is open. Windows gives a
// new handle the lowest free value, so the search ends after a long run of
// values that name nothing.
inline std::size_t countOpenHandles() {
    constexpr ULONG_PTR nStep = 4;
    constexpr ULONG_PTR nGap = 1024 * nStep;
    std::size_t nCount = 0;
    ULONG_PTR nLast = 0;
    for (ULONG_PTR nValue = nStep; nValue <= nLast + nGap; nValue += nStep) {
        DWORD nFlags = 0;
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(nValue), &nFlags)) {
            ++nCount;
            nLast = nValue;
        }
    }
    return nCount;
}

}  // namespace rtq::test
