/*
 * Computes MD5 or SHA-256 over data fed in pieces, through OpenSSL's EVP interface. Each object
 * owns one context, initialised by the constructor and again by finishHex, so cycles of update and
 * finishHex can follow each other without a new allocation. A failing OpenSSL call becomes an
 * exception through check.
 */
#include "platform/Digest.h"

#include <new>
#include <openssl/evp.h>
#include <stdexcept>

namespace brimvale::platform {

namespace {

// Fetched once per process: the implicit fetch behind EVP_md5() and EVP_sha256() would look the
// implementation up again at every file's start, which shows with many small files.
const EVP_MD* fetched(const char* name, const EVP_MD* fallback) {
    // The fetched object is kept for the life of the process and not freed; when the fetch fails,
    // the built-in one serves.
    const EVP_MD* digest = EVP_MD_fetch(nullptr, name, nullptr);
    return digest ? digest : fallback;
}

const EVP_MD* messageDigest(DigestAlgorithm algorithm) {
    static const EVP_MD* const md5 = fetched("MD5", EVP_md5());
    static const EVP_MD* const sha256 = fetched("SHA2-256", EVP_sha256());
    return algorithm == DigestAlgorithm::md5 ? md5 : sha256;
}

void check(int ok, const char* what) {
    if (ok != 1) {
        throw std::runtime_error(what);
    }
}

} // namespace

Digest::Digest(DigestAlgorithm algorithm) : algorithm_(algorithm), context_(EVP_MD_CTX_new()) {
    if (!context_) {
        throw std::bad_alloc();
    }
    // A constructor that throws gets no destructor call, so the context has to be freed here.
    try {
        reset();
    } catch (...) {
        EVP_MD_CTX_free(context_);
        throw;
    }
}

Digest::~Digest() {
    EVP_MD_CTX_free(context_);
}

void Digest::reset() {
    check(EVP_DigestInit_ex(context_, messageDigest(algorithm_), nullptr), "digest init failed");
}

void Digest::update(const void* data, std::size_t size) {
    if (size > 0) {
        check(EVP_DigestUpdate(context_, data, size), "digest update failed");
    }
}

std::string Digest::finishHex() {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    check(EVP_DigestFinal_ex(context_, value, &length), "digest final failed");
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(digits[value[i] >> 4]);
        text.push_back(digits[value[i] & 0x0f]);
    }
    // A finalised context takes no more data until it is initialised again.
    reset();
    return text;
}

} // namespace brimvale::platform
