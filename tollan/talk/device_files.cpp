/*
 * Keeps the file list of one device in step with the device and feeds it uploads one at a time.
 * Query resets the list and asks for page 0; each answer passed to OnFileListAnswer adds rows and
 * may ask for the next page. Upload fills a queue that UploadNextFile drains, one accepted file
 * per call. The list lives in two parallel vectors, shown text and device bytes, which must change
 * together because a row index is used across both.
 */
#include "tollan/settings/lang_key.h"
#include "tollan/talk/device_files.h"

#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/codepage.h"
#include "platform/xml_text.h"

namespace tollan {
namespace {

constexpr int kCommandListFiles = 1021;
constexpr int kCommandDeleteFile = 1024;

std::atomic<bool> g_playing{false};

// One empty element REQUEST_PARAM with the attributes, as TinyXML prints it.
std::string RequestText(const std::vector<std::pair<const char*, std::string>>& attributes) {
  TiXmlDocument doc;
  // InsertEndChild stores a copy of the element, so the attributes must be set on the node it
  // returns. TinyXML escapes their values when printing, which keeps a file name with & or a quote
  // well formed.
  TiXmlElement* e = doc.InsertEndChild(TiXmlElement("REQUEST_PARAM"))->ToElement();
  for (const auto& [name, value] : attributes) e->SetAttribute(name, value);
  TiXmlPrinter printer;
  doc.Accept(&printer);
  return printer.Str();
}

bool IsMp3Path(const std::string& path) {
  // Without this check the subtraction below would wrap for a short path.
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  // toupper is undefined for negative values, which bytes of a UTF-8 path can be where char is
  // signed.
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tail == ".MP3";
}

}  // namespace

std::string AppFileListRequest(int page) {
  return RequestText({{"SearchMode", "0"}, {"MediaType", "OEMAPP"}, {"Page", std::to_string(page)}});
}

std::string DeleteFileRequest(const std::string& device_file) { return RequestText({{"FileName", device_file}}); }

void CDeviceFiles::Query(int login_handle, bool mp3) {
  // An invalid login leaves the current list and its paging untouched.
  if (login_handle <= 0) return;
  m_files.clear();
  m_deviceNames.clear();
  m_nPage = 0;
  m_nQueryLogin = login_handle;
  m_bMp3 = mp3;
  RequestPage();
}

void CDeviceFiles::RequestPage() {
  if (m_bMp3) {
    ZQ_NETSDK_IPC_SearchOEMMp3File(m_nQueryLogin, m_nPage);
  } else {
    ZQ_NETSDK_IPC_SystemControl(m_nQueryLogin, kCommandListFiles, 0, AppFileListRequest(m_nPage).c_str());
  }
  // From here m_nPage is both the next page number and the count of pages asked for: after Query
  // it is 1, and at 200 pages 0 to 199 have been requested.
  ++m_nPage;
}

int CDeviceFiles::OnFileListAnswer(int login_handle, const char* xml) {
  if (login_handle != m_nQueryLogin || xml == nullptr) return 0;
  TiXmlDocument doc;
  zq::ParseXmlText(&doc, xml, TIXML_ENCODING_LEGACY);
  if (doc.Error() || doc.RootElement() == nullptr) return 0;
  int entries = 0;
  int added = 0;
  for (const TiXmlElement* e = doc.RootElement()->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    if (std::string(e->Value()) != "RECORD_FILE") continue;
    // Counted before the path and duplicate checks, so the result is the size of the page, not the
    // rows gained: 20 repeated names return 20 with added still 0.
    ++entries;
    const char* path = e->Attribute("FilePath");
    if (path == nullptr) continue;
    if (std::find(m_deviceNames.begin(), m_deviceNames.end(), path) != m_deviceNames.end()) continue;
    m_files.push_back(zq::AnsiToWide(path));
    m_deviceNames.push_back(path);
    ++added;
  }
  // A page with nothing new (a device repeating its last page) ends the list, as does the cap.
  if (entries > 0 && added > 0 && m_nPage < kMaxPages) RequestPage();
  return entries;
}

// The argument must not be the vector returned by Files(), since erasing rows would invalidate the
// loop over it.
void CDeviceFiles::Delete(int login_handle, const std::vector<std::wstring>& files) {
  if (login_handle < 1) return;
  for (const std::wstring& file : files) {
    ZQ_NETSDK_IPC_SystemControl(login_handle, kCommandDeleteFile, 0, DeleteFileRequest(DeviceName(file)).c_str());
    auto row = std::find(m_files.begin(), m_files.end(), file);
    if (row == m_files.end()) continue;
    // The index comes from row, so this erase must precede the one on m_files, which invalidates
    // row.
    m_deviceNames.erase(m_deviceNames.begin() + (row - m_files.begin()));
    m_files.erase(row);
  }
}

void CDeviceFiles::Upload(int login_handle, const std::vector<std::string>& paths) {
  if (login_handle <= 0) return;
  // Replaces whatever was still queued, even for another device.
  m_queue.assign(paths.begin(), paths.end());
  m_nUploadLogin = login_handle;
  UploadNextFile(login_handle);
}

int CDeviceFiles::UploadNextFile(int login_handle) {
  if (login_handle != m_nUploadLogin) return 0;
  // A refused file brings no end-of-upload event: the next one goes at once,
  // or the rest of the queue would wait for an event that never comes.
  while (!m_queue.empty()) {
    // A copy, because pop_front destroys the string in the queue.
    std::string path = m_queue.front();
    m_queue.pop_front();
    int result = IsMp3Path(path) ? ZQ_NETSDK_IPC_UploadOEMMp3File(login_handle, path.c_str())
                                 : ZQ_NETSDK_IPC_UploadOEMAppFile(login_handle, path.c_str());
    // An accepted file ends the loop until the next call. With three paths and the first refused,
    // the row is marked, the second starts and the third stays queued.
    if (result == 0) break;
    m_host.SetRowStatusByHandle(login_handle, "MSGTIP7"_key);
  }
  return 0;
}

bool CDeviceFiles::TogglePlay(int login_handle, const std::wstring& device_file) {
  if (login_handle <= 0 || device_file.empty()) return g_playing;
  if (g_playing) {
    ZQ_NETSDK_IPC_StopPlayMp3File(login_handle);
  } else {
    ZQ_NETSDK_IPC_PlayMp3File(login_handle, DeviceName(device_file).c_str(), 1);
  }
  g_playing = !g_playing;
  return g_playing;
}

bool CDeviceFiles::PlayToggle() { return g_playing; }

std::string CDeviceFiles::DeviceName(const std::wstring& shown) const {
  // The stored bytes are preferred because converting to wide text and back may not reproduce
  // them. If two rows show the same text, the first one wins.
  auto row = std::find(m_files.begin(), m_files.end(), shown);
  return row == m_files.end() ? zq::WideToAnsi(shown) : m_deviceNames[row - m_files.begin()];
}

}  // namespace tollan
