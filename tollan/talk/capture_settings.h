// The camera settings of the talk dialog that are read, changed and written
// back: the audio capture block (507 -> 527: capture and play volume, answer
// by key) and the picture flip of the video capture block (504 -> 524), and
// the intercom extension record sent by discovery.
//
// Threads: UI thread; the maps have their locks as the answers could come from elsewhere.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "tollan/discovery/device_records.h"
#include "tollan/talk/device_files.h"

namespace tollan {

struct AudioCaptureValues {
  int capture_volume = 50;
  int play_volume = 80;
  int answer_by_key = 0;
};

struct FlipValues {
  int horizontal = 0;
  int vertical = 0;
};

class CCaptureSettings {
 public:
  explicit CCaptureSettings(DeviceFilesHost& host) : m_host(host) {}

  // Asks each device for its block; a refused request marks the row.
  void ReadAudio(const std::vector<CheckedRow>& rows);
  void ReadVideo(const std::vector<CheckedRow>& rows);
  // The answer of an asked device: the block with the values set is written
  // back. 0 written, -1 not asked (ignored), 1 the write was refused.
  int ApplyAudio(int login_handle, const char* xml, const AudioCaptureValues& values);
  int ApplyVideo(int login_handle, const char* xml, const FlipValues& values);

 private:
  DeviceFilesHost& m_host;
  std::mutex m_csAudio;
  std::map<int, std::unique_ptr<ZQ_NETSDK_AUDIO_CAPTURE>> m_audio;  // null: answer awaited
  std::mutex m_csVideo;
  std::map<int, std::unique_ptr<ZQ_NETSDK_VIDEO_CAPTURE>> m_video;
};

// The extension record: the device type and the six texts (extension number,
// main number, extension name, address box IP, notes, managing centre), each
// in the ANSI code page and cut to 31 bytes at a character boundary.
ExtensionConfigStruct MakeExtensionRecord(const std::wstring& ext_number, const std::wstring& main_number,
                                          const std::wstring& ext_name, const std::wstring& address_box_ip,
                                          const std::wstring& notes, const std::wstring& manage_center);

}  // namespace tollan
