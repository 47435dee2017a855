// The digests of the evidence lists: SHA-256 and MD5, fed in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace cli {

class Digest {
public:
    virtual ~Digest() = default;
    virtual void Update(const void* data, size_t size) = 0;
    // The digest as lowercase hex; the object is spent afterwards.
    virtual std::string HexFinish() = 0;

    // "sha256" or "md5"; null for any other name.
    static std::unique_ptr<Digest> Named(const std::string& name);
};

}  // namespace cli
