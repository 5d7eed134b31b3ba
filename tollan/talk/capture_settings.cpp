/*
 * Changes a few camera settings while the rest of their block goes back as it was read. Ask sends
 * the read request and notes each accepted login handle in a map; when the XML answer comes, Take
 * parses it into that entry, an Apply method overwrites its own fields in a copy, and WriteBack
 * sends the result. A read must come first, or the apply returns -1. Audio and video have separate
 * maps and locks. MakeExtensionRecord stands apart and fills fixed-size text fields.
 */
#include "tollan/settings/lang_key.h"
#include "tollan/talk/capture_settings.h"

#include <cstring>

#include "platform/codepage.h"

namespace tollan {
namespace {

constexpr int kGetVideoCapture = 504;
constexpr int kGetAudioCapture = 507;
constexpr int kSetVideoCapture = 524;
constexpr int kSetAudioCapture = 527;

// A refusal is written to the row itself: a row without a login has no handle to find it by.
template <class Record>
void Ask(DeviceFilesHost& host, std::mutex& lock, std::map<int, std::unique_ptr<Record>>& asked,
         const std::vector<CheckedRow>& rows, int command) {
  std::lock_guard<std::mutex> guard(lock);
  // A new read forgets the previous one: a late answer from a device outside the new rows is then
  // ignored.
  asked.clear();
  for (const CheckedRow& r : rows) {
    // The request goes out with the lock held, so an answer handled on another thread waits in
    // Take until its handle is in the map.
    if (ZQ_NETSDK_IPC_GetDVRConfig(r.login_handle, command, 0, "", 0, nullptr) != 0) {
      host.SetRowStatusOfRow(r.row, "IDS_STR_ZH_CN_SET_FAILED"_key);
    } else {
      asked[r.login_handle] = nullptr;
    }
  }
}

// Takes the answer into a record kept for the device; false when it was not asked.
template <class Record, class Parse>
bool Take(std::mutex& lock, std::map<int, std::unique_ptr<Record>>& asked, int handle, const char* xml, Parse parse,
          Record* out) {
  std::lock_guard<std::mutex> guard(lock);
  auto it = asked.find(handle);
  // A null answer leaves the entry as it is, so a later answer for the handle can still be taken.
  if (it == asked.end() || xml == nullptr) return false;
  it->second = std::make_unique<Record>();
  std::memset(it->second.get(), 0, sizeof(Record));
  parse(it->second.get(), xml);
  *out = *it->second;
  return true;
}

// Takes ownership of text and frees it whether or not the device accepts it. A null text returns 1
// without touching the row.
int WriteBack(DeviceFilesHost& host, int handle, int command, char* text) {
  if (text == nullptr) return 1;
  int result = ZQ_NETSDK_IPC_SetDVRConfig(handle, command, 0, text, static_cast<int>(std::strlen(text)));
  ZQ_NETSDK_IPC_XMLGET_SAFE_FREE(text);
  if (result != 0) host.SetRowStatusByHandle(handle, "IDS_STR_ZH_CN_SET_FAILED"_key);
  return result != 0 ? 1 : 0;
}

// At most 31 bytes of the text in the ANSI code page, never half a character.
template <size_t N>
void PutCut(char (&field)[N], const std::wstring& text) {
  std::memset(field, 0, N);
  std::string out;
  for (wchar_t c : text) {
    std::string one = zq::WideToAnsi(std::wstring(1, c));
    // N - 1 keeps the last byte as the terminating zero. With N = 32 and 30 bytes held, a two-byte
    // character would make 32 > 31, so copying ends there; later, shorter characters are not
    // pulled forward.
    if (out.size() + one.size() > N - 1) break;
    out += one;
  }
  std::memcpy(field, out.data(), out.size());
}

}  // namespace

void CCaptureSettings::ReadAudio(const std::vector<CheckedRow>& rows) {
  Ask(m_host, m_csAudio, m_audio, rows, kGetAudioCapture);
}

void CCaptureSettings::ReadVideo(const std::vector<CheckedRow>& rows) {
  Ask(m_host, m_csVideo, m_video, rows, kGetVideoCapture);
}

int CCaptureSettings::ApplyAudio(int handle, const char* xml, const AudioCaptureValues& v) {
  ZQ_NETSDK_AUDIO_CAPTURE record;
  if (!Take(m_csAudio, m_audio, handle, xml, ZQ_NETSDK_IPC_Media_getAudioCaptureByXml, &record)) return -1;
  // Only the caller's copy changes; the record in the map keeps the device's own values.
  record.sVolume = static_cast<int16_t>(v.capture_volume);
  record.sVolumePlay = static_cast<int16_t>(v.play_volume);
  record.nAnswerByKey = v.answer_by_key;
  return WriteBack(m_host, handle, kSetAudioCapture, ZQ_NETSDK_IPC_XMLGET_AudioCaptureConfig(&record));
}

int CCaptureSettings::ApplyVideo(int handle, const char* xml, const FlipValues& v) {
  ZQ_NETSDK_VIDEO_CAPTURE record;
  if (!Take(m_csVideo, m_video, handle, xml, ZQ_NETSDK_IPC_Media_getVideoCaptureByXml, &record)) return -1;
  record.nHFlip = v.horizontal;
  record.nVFlip = v.vertical;
  return WriteBack(m_host, handle, kSetVideoCapture, ZQ_NETSDK_IPC_XMLGET_VideoCaptureConfig(&record));
}

ExtensionConfigStruct MakeExtensionRecord(const std::wstring& ext_number, const std::wstring& main_number,
                                          const std::wstring& ext_name, const std::wstring& address_box_ip,
                                          const std::wstring& notes, const std::wstring& manage_center) {
  ExtensionConfigStruct r;
  PutCut(r.DEVICETYPE, L"对讲广播分机");
  PutCut(r.EXTNUMBER, ext_number);
  PutCut(r.MAINNUMBER, main_number);
  PutCut(r.EXTNAME, ext_name);
  PutCut(r.ADDRESSBOXIP, address_box_ip);
  PutCut(r.NOTES, notes);
  PutCut(r.MANAGECENTER, manage_center);
  return r;
}

}  // namespace tollan
