#pragma once

// The result code of every automation member. Success codes are not
// negative: S_OK when the member did its work, S_FALSE when the engine
// caught a failure or refused a property put. A negative code means the
// call never got an answer from the engine (no connection, a broken or
// unknown message); the automation client makes those, never the engine.

#include <cstdint>

namespace ZorasvcLib {

using HResult = int32_t;

inline constexpr HResult S_OK = 0;
inline constexpr HResult S_FALSE = 1;
// The call could not be made or answered.
inline constexpr HResult E_FAIL = static_cast<HResult>(0x80004005u);

inline constexpr bool Succeeded(HResult hr) { return hr >= 0; }

}  // namespace ZorasvcLib
