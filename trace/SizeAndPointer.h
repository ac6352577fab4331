#pragma once

#include <cstdint>

namespace kl {

// A trace value of up to N bytes: a count and a pointer to that many bytes.
// Count 0 with a null pointer is the empty value.
template <unsigned N>
struct size_and_pointer {
    uint32_t size = 0;
    const uint8_t* pointer = nullptr;

    size_and_pointer() = default;
    size_and_pointer(uint32_t count, const uint8_t* bytes) : size(count > N ? N : count), pointer(bytes) {}
};

} // namespace kl
