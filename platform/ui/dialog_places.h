// Where the file, folder and print-to-file dialogs open. Started from a desktop
// launcher the working folder is "/", which is no place to keep files: each
// dialog opens where the person last chose in it, else in their documents folder.
// UI thread only.
#pragma once
#include <string>

namespace zq::ui {

// A dialog's starting folder and the file name it proposes there.
struct DialogPlace {
  std::wstring folder;
  std::wstring file;
};

// start: the caller's proposal, a path or a bare file name (or empty). An
// absolute path whose folder exists is kept; otherwise its file name goes into
// the folder last chosen in the dialog named by key, else the documents folder.
DialogPlace PlaceFor(const std::string& key, const std::wstring& start);

// The folder a dialog's answer lies in becomes where that dialog next opens.
// folder_chosen: the answer is itself a folder.
void RememberPlace(const std::string& key, const std::wstring& chosen, bool folder_chosen = false);

// Forgets every remembered folder (tests).
void ForgetPlaces();

}  // namespace zq::ui
