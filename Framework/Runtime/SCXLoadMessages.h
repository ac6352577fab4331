#pragma once

// Message identifiers of application and data loads, shared by the engine and the subsystems.
namespace scx::loadmessages {

inline constexpr const char* kTargetNotFound = "target instance not found";
inline constexpr const char* kLoadApplicationFailed = "load application failed";
inline constexpr const char* kLoadDataFailed = "load data failed";

} // namespace scx::loadmessages
