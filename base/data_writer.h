// Data writers receive the recovered bytes in order.
#pragma once

#include <cstdint>

class IDataWriter {
public:
    virtual ~IDataWriter() = default;
    // Bytes written; 0 means failure.
    virtual uint32_t Write(const void* buffer, uint32_t size) = 0;
    // `size` zero bytes that the reader knows hold nothing (a sparse
    // stretch, clusters beyond the volume): a writer may leave them as a hole
    // rather than write them. False on failure. By default they are written.
    virtual bool WriteZeros(uint64_t size);
};
