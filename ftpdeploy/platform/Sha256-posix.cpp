#include "platform/Sha256.h"

#include <openssl/evp.h>

namespace ftpdeploy {

std::string Sha256::digest(const std::string& cData) {
    return digest([&](const std::function<void(const std::string&)>& fnPart) { fnPart(cData); });
}

std::string Sha256::digest(const Parts& fnParts) {
    EVP_MD_CTX* pContext = EVP_MD_CTX_new();
    if (pContext == nullptr) {
        return std::string();
    }
    bool bDone = EVP_DigestInit_ex(pContext, EVP_sha256(), nullptr) == 1;
    fnParts([&](const std::string& cPart) {
        bDone = bDone && EVP_DigestUpdate(pContext, cPart.data(), cPart.size()) == 1;
    });
    unsigned char aDigest[EVP_MAX_MD_SIZE];
    unsigned int nSize = 0;
    bDone = bDone && EVP_DigestFinal_ex(pContext, aDigest, &nSize) == 1;
    EVP_MD_CTX_free(pContext);
    return bDone ? std::string(reinterpret_cast<const char*>(aDigest), nSize) : std::string();
}

}  // namespace ftpdeploy
