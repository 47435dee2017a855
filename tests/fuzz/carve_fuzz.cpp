// Fuzzes the found-by-content parsers: the input is the bytes at a candidate
// start. Identify looks at its head; Measure then walks it as the family found
// there, and as one family chosen by the first byte, with a limit taken from
// the second. Neither may read past the input or the limit, nor answer a size
// beyond the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "carve/carve.h"

namespace {

// A copy of the input of its own, so that the sanitizers see a read past its end.
class Source : public carve::ByteSource {
public:
    explicit Source(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    size_t Read(uint64_t offset, void* buffer, size_t size) override {
        carve::MemorySource inner(bytes_.data(), bytes_.size());
        return inner.Read(offset, buffer, size);
    }

private:
    std::vector<uint8_t> bytes_;
};

void Check(carve::Family family, const std::vector<uint8_t>& bytes, uint64_t limit) {
    Source source(bytes);
    const carve::Measured m = carve::Measure(family, source, limit);
    if (m.size > limit || m.size > carve::MaximumSize(family)) std::abort();
    if (m.status == carve::Status::NotThisType && m.size != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t pick = data[0];
    const uint8_t cut = data[1];
    std::vector<uint8_t> bytes(data + 2, data + size);
    const carve::Family found = carve::Identify(bytes.data(), bytes.size());
    // Limits: the whole input, or a part of it (a run that ends early).
    const uint64_t whole = bytes.size();
    const uint64_t part = cut == 0 ? whole : whole * cut / 256;
    if (found != carve::Family::None) {
        Check(found, bytes, whole);
        Check(found, bytes, part);
    }
    const auto chosen = static_cast<carve::Family>(1 + pick % static_cast<unsigned>(carve::Family::Elf));
    if (chosen != found) Check(chosen, bytes, part);
    return 0;
}
