// The files a device holds (its MP3 and application files): the list read
// page by page, delete, the upload of several files one after another, and
// playing a file on the device.
//
// Threads: UI thread only; the device's answers and upload ends arrive as
// posted messages of the main window, which hands them here.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "tollan/settings/lang_key.h"

namespace tollan {

// A checked row of the main list and its login (0 or a failed login's result when it has none).
struct CheckedRow {
  int row;
  int login_handle;
};

class DeviceFilesHost {
 public:
  virtual ~DeviceFilesHost() = default;
  // The language text of key into the status column of that device's row.
  virtual void SetRowStatusByHandle(int login_handle, LangKey key) = 0;
  // The same for a row of the list, logged in or not.
  virtual void SetRowStatusOfRow(int row, LangKey key) = 0;
};

// The list request of one page of application files (command 1021).
std::string AppFileListRequest(int page);
// The delete request of one device file (command 1024).
std::string DeleteFileRequest(const std::string& device_file);

class CDeviceFiles {
 public:
  static constexpr int kMaxPages = 200;  // a device that never ends its list stops here

  explicit CDeviceFiles(DeviceFilesHost& host) : m_host(host) {}

  // Empties the list and asks for the first page of MP3 (or application) files.
  void Query(int login_handle, bool mp3);
  // A list answer (1021): new rows; the next page while a page brings new
  // names. The number of entries in the page, or 0.
  int OnFileListAnswer(int login_handle, const char* xml);
  // Deletes each file on the device and from the list.
  void Delete(int login_handle, const std::vector<std::wstring>& files);
  // Queues the paths (UTF-8) and starts the first upload.
  void Upload(int login_handle, const std::vector<std::string>& paths);
  // The next queued file, when the upload device is this one; 0.
  int UploadNextFile(int login_handle);
  // Plays the file on the device, or stops the playing one; the new state
  // of the toggle (one for the whole program).
  bool TogglePlay(int login_handle, const std::wstring& device_file);
  static bool PlayToggle();

  const std::vector<std::wstring>& Files() const { return m_files; }
  size_t QueuedUploads() const { return m_queue.size(); }

 private:
  void RequestPage();
  // The name as the device listed it (its code page) for a shown row text.
  std::string DeviceName(const std::wstring& shown) const;

  DeviceFilesHost& m_host;
  std::vector<std::wstring> m_files;       // as shown
  std::vector<std::string> m_deviceNames;  // the same rows as the device sent them (ANSI code page)
  int m_nQueryLogin = 0;
  int m_nPage = 0;
  // The kind chosen at the query: the next pages ask for that kind, so a radio
  // switched while pages arrive does not mix two kinds of files in one list.
  bool m_bMp3 = true;
  int m_nUploadLogin = 0;
  std::deque<std::string> m_queue;
};

}  // namespace tollan
