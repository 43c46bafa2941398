#pragma once

#include <cstddef>
#include <string>

struct evp_md_ctx_st;

namespace brimvale::platform {

enum class DigestAlgorithm { md5, sha256 };

// Incremental MD5 or SHA-256. One object is meant to be reused for many files: finishHex() returns the
// digest of everything fed since the last reset and resets the object, ready for the next file.
class Digest final {
public:
    explicit Digest(DigestAlgorithm algorithm);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    DigestAlgorithm algorithm() const { return algorithm_; }

    // Discards anything fed so far.
    void reset();
    void update(const void* data, std::size_t size);
    // Lower-case hex, 32 characters for MD5 and 64 for SHA-256; the object is reset afterwards.
    std::string finishHex();

private:
    DigestAlgorithm algorithm_;
    evp_md_ctx_st* context_;
};

} // namespace brimvale::platform
