#pragma once

namespace eslapi {

// The default file name of the debug-interface connection server's port-map database.
inline constexpr const char* kDefaultPortMapDatabase = "jrdbg.db";

} // namespace eslapi
