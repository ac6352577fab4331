#pragma once

#include <cstddef>

namespace pv {

// `count` uninitialised 4 KiB pages from the heap, aligned to 4096; null when
// out of memory or when the size does not fit in an address.
void* alignedPageAlloc(size_t count);

// Frees a block from `alignedPageAlloc` (null does nothing).
void alignedPageFree(void* pointer);

} // namespace pv
