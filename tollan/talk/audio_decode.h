// The PCM talk source: an MP3 file decoded at once to 16-bit PCM in the
// talk's rate and channels (LAME's decoder, libswresample), handed out in
// 40 ms chunks by a periodic timer after a wait of 20 ticks, and
// WM_AUDIO_PLAY_END posted to the talk dialog at the end.
//
// Threads: made, decoded, started, stopped and deleted on the UI thread; the
// callback runs on the timer thread. The UI thread changes the buffer only
// before the timer first runs. Held by a shared_ptr, a source let go during a
// tick that outlasts the timer's kill is freed when that tick returns.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/message.h"
#include "tollan/talk/periodic_timer.h"

namespace tollan {

constexpr UINT WM_AUDIO_PLAY_END = WM_USER + 1001;  // 2025

// The talk dialog's piece callback (TalkFileDataCallBack): user, data, length.
using TalkDataCallBack = void (*)(void* user, const void* data, int length);

// Where the audio of an MP3 file starts: after an ID3v2 tag (10 bytes and its
// syncsafe size), else 0.
size_t Id3v2Skip(const uint8_t* data, size_t length);

class CAudioDecodeBase : public std::enable_shared_from_this<CAudioDecodeBase> {
 public:
  static constexpr unsigned kPeriodMs = 40;
  static constexpr unsigned kWaitTicks = 20;  // 800 ms before the first chunk

  // user: the callback's first argument; notify: the window told of the end.
  CAudioDecodeBase(void* user, zq::ui::WindowHandle notify, std::string path, int sample_rate, int channels,
                   TalkDataCallBack callback);
  virtual ~CAudioDecodeBase();
  CAudioDecodeBase(const CAudioDecodeBase&) = delete;
  CAudioDecodeBase& operator=(const CAudioDecodeBase&) = delete;

  virtual int AllocBuffer(int size);  // 0; -1 without memory; the old buffer goes
  // 0; -1 when the file holds no audio the talk can carry.
  virtual int Decode() = 0;
  void AppendPcm(const void* pcm, int length);

  int StartTimer(int unused = 0);  // 0; -1 when the timer cannot start
  void StopTimer();                // pause: the position stays
  // One timer tick (the timer's procedure).
  void OnTick();

  CPeriodicTimer& Timer() { return m_timer; }
  int ChunkBytes() const { return m_nChunkBytes; }
  float Ratio() const { return m_fRatio; }
  const uint8_t* PcmData() const { return m_block.data() + m_nDataOffset; }
  size_t PcmLength() const { return m_nDataLength; }
  size_t Position() const { return m_nPosition; }

 protected:
  void* m_pUser;
  zq::ui::WindowHandle m_notify;
  TalkDataCallBack m_callback;
  std::string m_strPath;
  int m_nSampleRate;
  int m_nChannels;
  float m_fRatio = 1.0f;
  int m_nChunkBytes;
  CPeriodicTimer m_timer;
  unsigned m_nTicks = 0;
  int m_nRepeat = 1;
  size_t m_nPosition = 0;
  std::vector<uint8_t> m_block;  // the PCM buffer; the data is one run inside it
  size_t m_nDataOffset = 0;
  size_t m_nDataLength = 0;
};

class CAudioDecodeMp3 : public CAudioDecodeBase {
 public:
  CAudioDecodeMp3(void* user, zq::ui::WindowHandle notify, std::string path, int sample_rate, int channels, int unused,
                  TalkDataCallBack callback);
  // 0; -1 for an unreadable file or one that decodes to no PCM. Decodes the
  // whole file into the buffer.
  int Decode() override;
};

}  // namespace tollan
