/*
 * Defines the defaulted destructor out of line, in one translation unit.
 */
#include "runtime/core/GroupComponent.h"

namespace kl {

GroupComponent::~GroupComponent() = default;

} // namespace kl
