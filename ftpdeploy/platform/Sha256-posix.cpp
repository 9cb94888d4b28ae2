/*
 * Hashes the whole text in one EVP call, which also sets nSize: the part of the larger buffer that
 * is digest.
 */
#include "platform/Sha256.h"

#include <openssl/evp.h>

namespace ftpdeploy {

std::string Sha256::digest(const std::string& cData) {
    unsigned char aDigest[EVP_MAX_MD_SIZE];
    unsigned int nSize = 0;
    if (EVP_Digest(cData.data(), cData.size(), aDigest, &nSize, EVP_sha256(), nullptr) != 1) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(aDigest), nSize);
}

}  // namespace ftpdeploy
