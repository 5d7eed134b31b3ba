// Texts that a window shows cut: captions wider than their controls, entries
// of closed lists wider than the list. Each finding is a line
// "text: needs N, has M" (pixels), for failure messages.
//
// Threads: UI thread only.
#pragma once
#include <string>
#include <vector>

class wxWindow;

namespace zq::testing {

// Shown static texts, check boxes, radio buttons and buttons of the window and
// of the panels inside it.
std::vector<std::string> ClippedCaptions(const wxWindow* window);
// Entries of the shown drop-down lists of the window and of its panels that do
// not fit the closed list; the lists in skip are left out.
std::vector<std::string> ClippedListEntries(const wxWindow* window, const std::vector<const wxWindow*>& skip = {});

}  // namespace zq::testing
