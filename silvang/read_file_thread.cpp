#include "silvang/read_file_thread.h"

#include <cstdio>

#include "platform/clock.h"
#include "silvang/debug_log.h"

namespace silvang {

namespace {
constexpr size_t kBufferBytes = zq::kMarvexMaxChunk;  // every chunk the reader takes
constexpr int kModeStopped = 0, kModeFast = 6, kModeRewind = 7, kModeNormal = 8, kModeEnded = 11;
constexpr int kPlayStateStopping = 4;
constexpr int kEventStop = 14, kEventError = 16;
constexpr int kMaxQueued = 5;
constexpr uint32_t kRewindJumpMs = 1000;
constexpr uint32_t kSoundOutMs = 3000;  // the most a file's end waits for its sound to be heard, its pictures shown

#define RF_LOG(fn, ...) DebugLog(fn, "read_file_thread", __LINE__, nullptr, this, __VA_ARGS__)
}  // namespace

ReadFileThread::ReadFileThread(IFilePlayerHost* host, CMarvexAviFile* reader)
    : m_host(host), m_reader(reader), m_buffer(kBufferBytes) {
  SetName("ReadFileThread");
}

ReadFileThread::~ReadFileThread() { Kill(-1); }

namespace {
// Where a disowned thread's calls go.
class NoFileHost : public IFilePlayerHost {
 public:
  void InputVideoStream(const uint8_t*, int, int, uint32_t) override {}
  void InputAudioStream(const uint8_t*, int, uint32_t) override {}
  int VideoQueueDepth() override { return 0; }
  void SetPlayMode(int) override {}
  void SetPlayState(int) override {}
  bool AudioIsOn() override { return false; }
  void SetAudioOn(bool) override {}
  void PlayFile(const char*) override {}
  void PostEvent(int, const char*) override {}
};
}  // namespace

IFilePlayerHost& ReadFileThread::Host() {
  static NoFileHost nobody;
  return m_bDisowned ? nobody : *m_host;
}

void ReadFileThread::SetReader(CMarvexAviFile* reader) {
  zq::AutoLock g(m_critical);
  m_reader = reader;
}

void ReadFileThread::SetPath(const std::string& path) {
  m_path = path.substr(0, 999);
  m_bHasPath = !m_path.empty();
}

void ReadFileThread::OnPlay() {
  SetSpeedText(-100);
  m_command = kPlay;
  // Also while the thread is still on its way out after the file's end (event and
  // status already told): a play then would otherwise be lost.
  if ((!IsRunning() || m_bEnded) && !m_path.empty() && m_host) Host().PlayFile(m_path.c_str());
}

void ReadFileThread::OnPause() {
  SetSpeedText(-100);
  m_command = kPause;
}

void ReadFileThread::OnStep() {
  if (m_command == kPause) {
    m_step = true;
    return;
  }
  SetSpeedText(-100);
  m_command = kEnd;
}

void ReadFileThread::OnStepBack() {
  if (m_command == kPause && IsRunning()) {
    zq::AutoLock g(m_critical);
    if (m_reader) {
      m_reader->MovePrevKeyFrame();
      if (m_keySent) m_reader->MovePrevKeyFrame();
    }
    m_step = true;
    return;
  }
  SetSpeedText(-100);
  m_command = kRestart;
}

namespace {
void Press(std::atomic<int>& command, std::atomic<int>& level, int which) {
  if (command == which) {
    ++level;
  } else {
    command = which;
    level = 0;
  }
  if (level > 4) {
    command = ReadFileThread::kPlay;
    level = 0;
  }
}
}  // namespace

void ReadFileThread::OnFast() {
  Press(m_command, m_level, kFast);
  if (m_command == kPlay) SetSpeedText(-100);
}

void ReadFileThread::OnSlow() {
  SetSpeedText(-100);
  Press(m_command, m_level, kRewind);
  zq::AutoLock g(m_critical);
  m_rewindSecond = -1;
}

void ReadFileThread::OnStop() { Kill(5000); }

void ReadFileThread::OnSeek(int second) {
  zq::AutoLock g(m_critical);
  if (m_reader) m_reader->SeekTimeOffset(second);
}

int ReadFileThread::Thread() {
  if (!Begin(zq::GetTickCount())) {
    Stop();
    return -1;
  }
  RF_LOG("ReadFileThread::Thread", "ReadFileThread::Thread() enter while!");
  while (IsRunning() && Pass(zq::GetTickCount())) zq::Sleep(1);
  // A file that ends is seen and heard to its end before its sound goes off
  // (a stop does not wait): its last pictures wait their turn at its rate.
  const uint32_t since = zq::GetTickCount();
  while (IsRunning() && m_command != kStop && m_command != kStop2 && zq::GetTickCount() - since < kSoundOutMs &&
         (Host().SoundStillToPlay() || Host().PicturesStillToShow()))
    zq::Sleep(10);
  Finish();
  return 0;
}

bool ReadFileThread::Begin(uint32_t now) {
  if (!m_host) {
    RF_LOG("ReadFileThread::Thread", "ReadFileThread::Thread() exit,parent == NULL ");
    return false;
  }
  zq::AutoLock g(m_critical);
  if (!m_reader || m_reader->GetFrameRate() <= 0) {
    Host().PostEvent(kEventError, "m_reader==NULL");
    RF_LOG("ReadFileThread::Thread", "ReadFileThread::Thread() exit,reader vidoe param Error!");
    return false;
  }
  m_bEnded = false;
  m_step = false;
  m_command = kPlay;
  m_level = 0;
  m_interval = 0;
  m_keySent = false;
  m_rewindSecond = -1;
  m_reader->SeekDataStart();
  int video = 0, key = 0, n = 0;
  // Sound and damage passed over (the reader always moves on) up to the first picture.
  while (((n = m_reader->GetMediaFrame(m_buffer.data(), int(m_buffer.size()), &video, &key)) > 0 && !video) || n == 0 ||
         n == -3) {
  }
  if (n <= 0) {
    Host().PostEvent(kEventError, "read file return error!");
    RF_LOG("ReadFileThread::Thread", "ReadFileThread::Thread() GetMediaFrame return Error %d", n);
    return false;
  }
  // The first picture twice, so the decoder shows it at once.
  Host().InputVideoStream(m_buffer.data(), n, 1, now);
  Host().InputVideoStream(m_buffer.data(), n, 1, now);
  m_reader->SeekDataStart();
  SetTotal(m_reader->GetDuration());
  m_pos = 0;
  Host().SetPlayMode(kModeNormal);
  m_lastTime = m_lastJump = now;
  return true;
}

bool ReadFileThread::PlayOne(uint32_t now) {
  zq::AutoLock g(m_critical);
  int video = 0, key = 0;
  const int n = m_reader->GetMediaFrame(m_buffer.data(), int(m_buffer.size()), &video, &key);
  if (n == -2) return false;
  if (n == -3) return true;  // damage passed over: the reader went on to the next sound chunk itself
  if (n < 0) {
    RF_LOG("ReadFileThread::Thread", "ReadFileThread::Thread() GetMediaFrame return Error %d,MoveNextKeyFrame", n);
    m_reader->MoveNextKeyFrame();
    return true;
  }
  if (n == 0) return true;
  if (video) {
    Host().InputVideoStream(m_buffer.data(), n, key, now);
    m_keySent = key != 0;
    m_lastLength = n;
    m_lastKey = key != 0;
    m_lastTime += m_interval;
    m_pos = int(m_reader->GetProgress() * m_total);
  } else {
    Host().InputAudioStream(m_buffer.data(), n, now);
  }
  return true;
}

// The reader's second of the position, which it answers -1 after the last
// key frame: the position lies in the file's last stretch then, whose next
// second is the end.
int ReadFileThread::CurrentSecond() const {
  const int second = m_reader->GetCurrentSecond();
  return second >= 0 ? second : m_reader->GetDuration();
}

void ReadFileThread::Rewind(uint32_t now) {
  const int g = 1 << (m_level + 1);
  SetSpeedText(g);
  Host().SetPlayMode(kModeRewind);
  if (now - m_lastJump > kRewindJumpMs) {
    zq::AutoLock lock(m_critical);
    const int from = m_rewindSecond >= 0 ? m_rewindSecond : CurrentSecond();
    const int target = from - g;
    m_lastJump = now;
    m_rewindPasses = 0;
    if (target <= 1) {
      m_reader->SeekTimeOffset(0);
      m_rewindSecond = -1;
      m_command = kPlay;
      m_level = 0;
      SetSpeedText(-100);
    } else {
      m_reader->SeekTimeOffset(target);
      m_rewindSecond = target;
    }
  } else {
    // Between jumps: a picture from further back, else the last one again.
    m_lastTime = now;
    ++m_rewindPasses;
    zq::AutoLock lock(m_critical);
    const int target = m_rewindSecond - int(uint32_t(m_rewindPasses) * m_interval * uint32_t(g) / 1000);
    if (target >= 1 && target < m_total && target != CurrentSecond() - 1 && m_reader->SeekTimeOffset(target) == 0) {
      int video = 0, key = 0;
      const int n = m_reader->GetMediaFrame(m_buffer.data(), int(m_buffer.size()), &video, &key);
      if (n > 0 && video) {
        Host().InputVideoStream(m_buffer.data(), n, key, now);
        m_lastLength = n;
        return;
      }
    }
    if (m_lastLength > 0) Host().InputVideoStream(m_buffer.data(), m_lastLength, m_lastKey, now);
    return;
  }
  PlayOne(now);
}

bool ReadFileThread::Pass(uint32_t now) {
  if (Host().VideoQueueDepth() >= kMaxQueued) return true;
  if (m_interval == 0) {
    m_interval = uint32_t(900 / m_reader->GetFrameRate());
    return true;
  }
  const int command = m_command, level = m_level;
  // The file's sound sets the pace of normal play: it is sent faster than
  // played (900 / rate), and what the output cannot take would be lost. But
  // the pictures in hand are never let run out waiting for it.
  if (command == kPlay && Host().SoundAheadMs() >= kSoundLeadMs &&
      Host().PicturesInHand() >= IFilePlayerHost::kEnoughPictures)
    return true;
  uint32_t due;
  if (command == kFast) {
    due = m_lastTime + m_interval / uint32_t(level + 1);
  } else {
    due = m_lastTime + m_interval;
    if (int32_t(now - m_lastTime) > int32_t(2 * m_interval)) m_lastTime = now;
  }
  if (int32_t(now - due) < 0) return true;
  switch (command) {
    case kStop:
    case kStop2:
      if (command == kStop2) Host().SetPlayMode(kModeStopped);
      Host().PostEvent(kEventStop, "click stop!");
      Stop();
      return false;
    case kPlay:
      Host().SetPlayMode(kModeNormal);
      break;
    case kPause:
      if (!m_step.exchange(false)) return true;
      break;
    case kFast: {
      Host().SetPlayMode(kModeFast);
      const int speed = 1 << (level + 1);
      SetSpeedText(speed);
      if (now - m_lastJump > uint32_t(900 / speed)) {
        zq::AutoLock g(m_critical);
        const int current = CurrentSecond();
        m_nextSecond = std::max(m_nextSecond + 1, current + 1);
        m_reader->SkipFrame(current, m_nextSecond);
        m_lastJump = now;
      }
      break;
    }
    case kRewind:
      Rewind(now);
      return true;
    case kRestart:
    case kEnd: {
      Host().SetPlayMode(kModeNormal);
      zq::AutoLock g(m_critical);  // a seek click or a step back moves the reader too
      if (command == kRestart)
        m_reader->SeekDataStart();
      else
        m_reader->SeekDataEnd();
      m_command = kPlay;
      break;
    }
  }
  if (command != kFast) m_nextSecond = 0;
  return PlayOne(now);
}

void ReadFileThread::Finish() {
  m_bEnded = true;
  const bool stopped = m_command == kStop || m_command == kStop2;
  Host().SetPlayMode(stopped ? kModeStopped : kModeEnded);
  if (!stopped) RF_LOG("ReadFileThread::Thread", "ReadFileThread::Thread() exit thread and reset movebar!");
  Host().LeaveFullScreen();
  Host().SetPlayState(kPlayStateStopping);
  Host().SetAudioOn(false);
  SetSpeedText(-100);
  {
    zq::AutoLock g(m_critical);
    if (m_reader) m_reader->Close();
  }
  m_pos = 0;
  // The bar stays for a new play, but hides at its next check.
  Touch(zq::GetTickCount() - 102400);
  Host().PostEvent(kEventStop, "Stop Play");
  RF_LOG("ReadFileThread::Thread", "ReadFileThread::Thread() exit while!");
}

}  // namespace silvang
