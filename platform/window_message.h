// Private messages to a host's window by handle, for libraries that are told
// a window and a message number by their host (the end of a played file).
// The windowing layer installs the way messages reach its windows; a host
// without one (or a test) installs its own. Every function may be called
// from any thread.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

namespace zq {

using WindowMessagePoster = bool (*)(uint32_t window, UINT msg, WPARAM wParam, LPARAM lParam);

// Replaces the installed poster (null: none).
void SetWindowMessagePoster(WindowMessagePoster poster);
// False when no poster is installed or the window is unknown to it.
bool PostWindowMessage(uint32_t window, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace zq
