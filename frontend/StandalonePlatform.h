#pragma once

namespace kl {

// The process-wide standalone-platform flag: set by the prebuilt platform's wrapper when it is
// constructed, false until then.
void markStandalonePlatform();
bool isStandalonePlatform();

} // namespace kl
