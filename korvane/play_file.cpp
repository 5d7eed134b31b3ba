#include "korvane/play_file.h"

#include <algorithm>

#include "korvane/debug_log.h"
#include "korvane/decoder_class.h"
#include "korvane/ring_buffer.h"
#include "platform/clock.h"

namespace korvane {

namespace {
constexpr char kFileLock[] = "file_fp";
constexpr int kSoundOff = -999986;
constexpr int kVideoRingFull = -999974;

bool IsBusy(int result) {
  return result == kVideoRingFull || result == RING_ERR_NO_BLOCK || result == DECODER_ERR_CHANGING;
}

bool IsSpeed(int n) { return n == 2 || n == 4 || n == 8 || n == 16 || n == 32; }

// An eighth of a second of the file's PCM, 1024 bytes when the header gives
// none. The header's numbers are the file's: their product is taken in
// floating point and bounded, so a damaged header overflows nothing.
int AudioUnitBytes(const AUDIO_MEDIA_INFO& audio) {
  constexpr double kMaxUnit = 1 << 24;
  if (audio.nSampleRate <= 0 || audio.nBitsPerSample <= 0 || audio.nChannels <= 0) return 1024;
  const double unit = double(audio.nSampleRate) * audio.nBitsPerSample * audio.nChannels / 8 / 8;
  return unit < 1 ? 1024 : static_cast<int>(std::min(unit, kMaxUnit));
}

#define PF_LOG(fn, ...) DebugLog(fn, "PlayAviFileThread", __LINE__, nullptr, this, __VA_ARGS__)
}  // namespace

int CPlayFileClass::ControlPlay(int command, int param) {
  int result = 0;
  LockNamed(kFileLock);
  switch (command) {
    case FILE_PLAY:
      m_command = FILE_PLAY;
      m_param = 1;
      break;
    case FILE_STOP:
    case FILE_STEP:
    case FILE_PAUSE:
      m_command = command;
      m_param = param;
      break;
    case FILE_FAST:
    case FILE_SLOW:
    case FILE_FAST_NO_JUMP:
      if (IsSpeed(param)) {
        m_command = command;
        m_param = param;
      } else {
        result = FILE_ERR_PARAM;
      }
      break;
    default:
      result = FILE_ERR_COMMAND;
  }
  UnlockNamed(kFileLock);
  return result;
}

int CPlayFileClass::GetPlayTime(int* seconds) {
  if (!IsRunning()) return FILE_ERR_NOT_RUNNING;
  if (seconds) *seconds = m_second.load();
  return 0;
}

int CPlayFileClass::GetFileTime(int* seconds) {
  if (!IsRunning()) return FILE_ERR_NOT_RUNNING;
  if (seconds) *seconds = m_duration.load();
  return 0;
}

int CPlayFileClass::CloseFile() {
  LockNamed(kFileLock);
  UnlockNamed(kFileLock);
  return 0;
}

int CPlayFileClass::GetMediaInfo(char*, VIDEO_MEDIA_INFO*, AUDIO_MEDIA_INFO*) { return -1; }

CPlayAviFileThread::CPlayAviFileThread(CStreamDataOutput* sink) : m_frame(kFrameBuffer), m_sink(sink) {
  SetName("CPlayAviFileThread");
}

CPlayAviFileThread::~CPlayAviFileThread() {
  Kill(-1);
  m_reader.Close();
  CloseFile();
}

int CPlayAviFileThread::ControlPlay(int command, int param) {
  if (!IsRunning()) return FILE_ERR_NO_THREAD;
  // The reader is shared with the file thread: "file_fp" keeps a seek apart from a read.
  if (command == FILE_SEEK) {
    LockNamed(kFileLock);
    const int r = m_reader.SeekTimeOffset(static_cast<unsigned>(param));
    UnlockNamed(kFileLock);
    return r;
  }
  if (command == FILE_FAST) {
    LockNamed(kFileLock);
    m_keySecond = m_reader.GetKeyFrameIndex();
    UnlockNamed(kFileLock);
  }
  return CPlayFileClass::ControlPlay(command, param);
}

int CPlayAviFileThread::Start(int stackSize) {
  // Normal play is set before the thread runs, so that a command the host
  // gives right after the start is not overwritten by the thread's own start.
  if (!IsRunning()) CPlayFileClass::ControlPlay(FILE_PLAY, 1);
  return CPlayFileClass::Start(stackSize);
}

int CPlayAviFileThread::OpenFile(const char* path) {
  if (IsRunning()) return FILE_ERR_RUNNING;
  CloseFile();
  m_reader.Close();
  m_path = path ? path : "";
  if (m_reader.Open(path) != 1) return FILE_ERR_OPEN;
  m_duration = m_reader.Duration();
  return 0;
}

int CPlayAviFileThread::GetMediaInfo(char* kind, VIDEO_MEDIA_INFO* video, AUDIO_MEDIA_INFO* audio) {
  return m_reader.GetMediaInfo(kind, video, audio);
}

int CPlayAviFileThread::SetFileEndMsgWnd(long window, long message, FileEndPoster poster) {
  m_endWindow = window;
  m_endMessage = message;
  if (poster) m_poster = std::move(poster);
  return 0;
}

int CPlayAviFileThread::Thread() {
  const int sought = ControlPlay(FILE_SEEK, 0);
  if (sought != 0) {
    m_sink->OnFileEvent(sought, m_path.c_str());
    return -1;
  }
  VIDEO_MEDIA_INFO video;
  AUDIO_MEDIA_INFO audio;
  m_reader.GetMediaInfo(nullptr, &video, &audio);
  PF_LOG("CPlayAviFileThread::Thread", "avi file framerate=%d,video type=%s,audio type=%s", m_reader.FrameRate(),
         video.szCodecName, audio.szCodecName);
  if (m_reader.ConfigLength() > 0) m_sink->InputVideoFrame(m_reader.Config(), m_reader.ConfigLength(), 1, 0);
  PlayLoop();
  m_sink->OnFileEvent(2, m_path.c_str());
  if (m_endWindow.load() && m_poster) m_poster(m_endWindow.load(), m_endMessage.load());
  return 0;
}

void CPlayAviFileThread::PlayLoop() {
  const int rate = std::max(m_reader.FrameRate(), 1);
  const int64_t interval = 900 / rate;
  VIDEO_MEDIA_INFO video;
  AUDIO_MEDIA_INFO audio;
  m_reader.GetMediaInfo(nullptr, &video, &audio);
  const int audioUnit = AudioUnitBytes(audio);
  int64_t due = static_cast<int64_t>(zq::GetTickCount64());
  int64_t lastJump = 0;
  zq::RecordingPace pace;
  bool have = false, audioSeen = false;
  int len = 0, isVideo = 0, isKey = 0;
  while (IsRunning()) {
    if (!have) {
      LockNamed(kFileLock);
      len = m_reader.GetMediaFrame(m_frame.data(), static_cast<int>(m_frame.size()), &isVideo, &isKey);
      const int64_t position = m_reader.Position();
      UnlockNamed(kFileLock);
      if (len == CMarvexAviFile::kTooLong) continue;  // passed over: the rest of the file still plays
      if (len < 0) return;                            // the end of the data, or a file that ends inside it
      have = true;
      const int64_t data = m_reader.DataLength();
      const int64_t second = data > 0 ? m_duration.load() * (position + 1 - m_reader.FirstChunk()) / data : 0;
      m_second = static_cast<int>(std::max<int64_t>(second, 0));
      if (len == 0) {  // an empty chunk carries nothing to decode, and the decoders refuse it
        have = false;
        continue;
      }
    }
    const int command = m_command.load();
    const int param = m_param.load();
    if (command == FILE_STOP) return;
    if (command == FILE_PAUSE) {
      SleepWhileRunning(300, 50);
      continue;
    }
    if (!isVideo && command != FILE_PLAY) {
      have = false;  // sound plays only at normal speed
      continue;
    }
    const int64_t now = static_cast<int64_t>(zq::GetTickCount64());
    if (command == FILE_PLAY) {
      if (!isVideo) {
        audioSeen = true;
        const int r = m_sink->InputAudioFrame(m_frame.data(), len, 0);
        if (r == kSoundOff || Judge(r, "audio") != Sent::kBusy)
          have = false;
        else
          SleepWhileRunning(10, 10);
        continue;
      }
      if (!m_sink->PacesPictures()) {
        // Each picture reaches the host as it is decoded: the file keeps the recording's rate itself.
        pace.SetRate(rate);
        if (const uint32_t wait = pace.Wait(static_cast<uint64_t>(now)); wait > 0) {
          SleepWhileRunning(std::min<uint32_t>(wait, 10), 10);
          continue;
        }
        const Sent sent = SendVideo(len, isKey);
        if (sent == Sent::kBusy) {
          SleepWhileRunning(10, 10);
          continue;
        }
        if (sent == Sent::kTaken) pace.Shown(static_cast<uint64_t>(now));
        have = false;
        due = now + interval;
        continue;
      }
      // Far off either way (ahead, or behind after a pause, a step or a busy
      // player) the pace starts again from now: a resume goes on at the
      // file's rate instead of sending the frames it missed at once.
      if (due > now + 2 * interval || due + 2 * interval < now) {
        due = now + interval;
      } else if (due > now) {
        zq::Sleep(10);
        continue;
      } else {
        due += interval;
      }
      if (SendVideo(len, isKey) == Sent::kBusy) {
        SleepWhileRunning(10, 10);
        continue;
      }
      have = false;
      if (audioSeen) {
        const int pending = m_sink->GetAudioPending();
        if (pending > std::min(3 * audioUnit, 0x6000)) due += 5;
        if (pending < 2 * audioUnit) due -= 5;
      }
      continue;
    }
    if (command == FILE_STEP) {
      if (param <= 0) {
        SleepWhileRunning(10, 10);  // waits for the next command
      } else if (const Sent sent = SendVideo(len, isKey); sent == Sent::kBusy) {
        zq::Sleep(10);
      } else {
        have = false;
        if (sent == Sent::kTaken) {  // a step counts the pictures it shows
          LockNamed(kFileLock);
          if (m_command.load() == FILE_STEP) m_param = m_param.load() - 1;
          UnlockNamed(kFileLock);
        }
      }
      continue;
    }
    if (command != FILE_FAST && command != FILE_SLOW && command != FILE_FAST_NO_JUMP) {
      SleepWhileRunning(10, 10);
      continue;
    }
    const int n = command == FILE_FAST_NO_JUMP && param <= 1 ? 2 : std::max(param, 1);
    const int64_t period = command == FILE_SLOW ? n * interval : interval / n;
    if (command == FILE_FAST && n >= 8 && now - lastJump > 5000 / n) {
      LockNamed(kFileLock);
      const int index = m_reader.GetKeyFrameIndex();
      // -1: past the last key second there is nothing ahead to jump to; the frames play on to the end.
      int key = -1;
      if (index >= 0) {
        key = m_keySecond.load();
        key = (key < index || key >= index + 10) ? index + 5 : key + 5;
        m_keySecond = key;
        if (key < m_duration.load()) m_reader.SeekTimeOffset(static_cast<unsigned>(key));
      }
      UnlockNamed(kFileLock);
      if (key >= m_duration.load()) return;  // jumped past the end
      lastJump = now;
    }
    auto wait = [&] {
      if (command == FILE_FAST_NO_JUMP)
        SleepWhileRunning(1, 10);
      else
        zq::Sleep(10);
    };
    if (due > now && due - now <= 2 * period) {
      wait();
      continue;
    }
    if (command != FILE_SLOW && m_sink->IsVideoBufferFull()) {
      SleepWhileRunning(10, 10);
      if (command == FILE_FAST) zq::Sleep(10);
      continue;
    }
    if (SendVideo(len, isKey) == Sent::kBusy) {
      wait();
      continue;
    }
    have = false;
    due = (due + 2 * period < now || due > now + 2 * period) ? now + period : due + period;
  }
}

CPlayAviFileThread::Sent CPlayAviFileThread::SendVideo(int len, int isKey) {
  return Judge(m_sink->InputVideoFrame(m_frame.data(), len, isKey, 0), "video");
}

CPlayAviFileThread::Sent CPlayAviFileThread::Judge(int result, const char* kind) {
  if (result == 0) return Sent::kTaken;
  if (IsBusy(result)) return Sent::kBusy;
  if (result != m_lastRefusal)
    PF_LOG("CPlayAviFileThread::Thread", "%s frame refused by the player (%d), skipped", kind, result);
  m_lastRefusal = result;
  return Sent::kRefused;
}

}  // namespace korvane
