/*
 * Chooses the folder and file name a dialog opens with: the caller's start path if usable, else
 * the folder remembered under the key, else the documents folder. The remembered folders last only
 * as long as the process.
 */
#include "platform/ui/dialog_places.h"

#include <map>

#include "platform/codepage.h"
#include "platform/paths.h"

namespace zq::ui {
namespace {

std::map<std::string, std::wstring>& Remembered() {
  static std::map<std::string, std::wstring> places;
  return places;
}

bool IsFolder(const std::wstring& path) { return !path.empty() && FolderExists(WideToUtf8(path)); }

std::wstring ParentOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'/');
  if (slash == std::wstring::npos) return {};
  // For "/a.txt" the slash is at 0 and substr would give an empty string, so the root is returned
  // explicitly.
  return slash == 0 ? L"/" : path.substr(0, slash);
}

std::wstring NameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

DialogPlace PlaceFor(const std::string& key, const std::wstring& start) {
  const bool absolute = !start.empty() && start[0] == L'/';
  if (absolute && IsFolder(start)) return {start, L""};
  // "/a/new.txt" with an existing "/a" gives folder "/a" and name "new.txt".
  if (absolute && IsFolder(ParentOf(start))) return {ParentOf(start), NameOf(start)};
  auto it = Remembered().find(key);
  // Checked again here, since the folder may have vanished after it was remembered.
  const std::wstring folder =
      it != Remembered().end() && IsFolder(it->second) ? it->second : Utf8ToWideLenient(DocumentsFolder());
  return {folder, NameOf(start)};
}

void RememberPlace(const std::string& key, const std::wstring& chosen, bool folder_chosen) {
  const std::wstring folder = folder_chosen ? chosen : ParentOf(chosen);
  // A bare file name has no parent, so the earlier entry stays.
  if (!folder.empty() && folder[0] == L'/') Remembered()[key] = folder;
}

void ForgetPlaces() { Remembered().clear(); }

}  // namespace zq::ui
