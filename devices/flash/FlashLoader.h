#pragma once

#include <cstdint>

// The image side of a flash transfer: a loader hands this to each flash, which pulls its contents from
// it (load) or pushes them into it (save). Counts are bytes.
class FlashLoader {
public:
    virtual ~FlashLoader() = default;
    // Reads up to n bytes of the image into buffer; fewer at the end of the image or on an error.
    virtual uint64_t readImageData(uint8_t* buffer, uint64_t n) = 0;
    // Writes up to n bytes of buffer to the image; fewer on an error.
    virtual uint64_t writeImageData(const uint8_t* buffer, uint64_t n) = 0;
};
