/*
 * Hashes through a CNG provider and a hash object made anew for each call and released before the
 * result is returned. A failure at any step gives an empty string.
 */
#include "platform/Sha256.h"

#include <windows.h>

#include <bcrypt.h>

namespace ftpdeploy {

std::string Sha256::digest(const std::string& cData) {
    BCRYPT_ALG_HANDLE hAlgorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&hAlgorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
        return std::string();
    }
    unsigned char aDigest[32];
    BCRYPT_HASH_HANDLE hHash = nullptr;
    // Given no object buffer, CNG allocates the hash object's memory itself.
    bool bDone = BCryptCreateHash(hAlgorithm, &hHash, nullptr, 0, nullptr, 0, 0) == 0;
    if (bDone) {
        // The cast is for the signature only: CNG does not change the input.
        bDone = BCryptHashData(hHash, reinterpret_cast<PUCHAR>(const_cast<char*>(cData.data())),
                               static_cast<ULONG>(cData.size()), 0) == 0 &&
                BCryptFinishHash(hHash, aDigest, sizeof(aDigest), 0) == 0;
        BCryptDestroyHash(hHash);
    }
    BCryptCloseAlgorithmProvider(hAlgorithm, 0);
    return bDone ? std::string(reinterpret_cast<const char*>(aDigest), sizeof(aDigest)) : std::string();
}

}  // namespace ftpdeploy
