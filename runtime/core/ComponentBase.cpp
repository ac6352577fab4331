#include "runtime/core/ComponentBase.h"

#include <new>

namespace kl {

ComponentBase::~ComponentBase() = default;

void* ComponentBase::operator new(size_t size)
{
    return ::operator new(size);
}

void* ComponentBase::operator new[](size_t size)
{
    return ::operator new[](size);
}

void ComponentBase::operator delete(void* memory) noexcept
{
    ::operator delete(memory);
}

void ComponentBase::operator delete[](void* memory) noexcept
{
    ::operator delete[](memory);
}

} // namespace kl
