// Files dropped anywhere on a window go to one handler, also when the drop
// lands on one of its text boxes: as a dialog that accepts dropped files takes
// them from its edit controls.
//
// Threads: UI thread only.
#pragma once
#include <functional>
#include <string>

class wxWindow;

namespace zq::ui {

// on_drop gets the first dropped path (a file manager's drag: text/uri-list).
// The window's text boxes made so far are no drop sites of their own any more:
// GTK's text box would take the drag as text and insert the file's URI there.
void AcceptDroppedFiles(wxWindow* window, std::function<void(const std::wstring& path)> on_drop);

}  // namespace zq::ui
