/*
 * Turns queued sound frames into PCM on a worker thread. DecodeFrame puts a frame in the input
 * ring and wakes the thread, which strips the trailers, converts the frame by the codec name in
 * the stream record and queues the PCM for ReadOneFrame. SetupDecoder has to come first, as it
 * makes the rings, stores the record and starts the thread. The public calls share m_csLock; the
 * thread relies on m_infoLock for the record and m_dropLock for the drop count, so a drop also
 * discards a frame in mid-conversion.
 */
#include "player/g711_decoder_ctrl.h"

#include <strings.h>

#include <cstring>
#include <new>
#include <vector>

#include "platform/clock.h"
#include "player/frame_path.h"
#include "player/ring_factory.h"

namespace zqplayer {

namespace {
constexpr int kOutputQueueItems = 10;
constexpr int kInputRingItems = 50;
constexpr int kQueueHighWater = 8;
// At two bytes per sample this makes at most 131070 bytes of PCM, which fits in kPcmBufferSize.
constexpr int kMaxG711Bytes = 65535;
constexpr uint32_t kIdleWaitMs = 1000;  // a backstop only: input, setups and stops wake the thread

// Case ignored: SDP encoding names are case-insensitive ("pcma" and "PCMA" are one codec).
bool HasPrefix(const char* name, const char* prefix) { return strncasecmp(name, prefix, std::strlen(prefix)) == 0; }
}  // namespace

CG711DecoderCtrl::CG711DecoderCtrl() { SetName("CG711DecoderCtrl"); }

CG711DecoderCtrl::~CG711DecoderCtrl() {
  // The thread uses the rings and the buffer without m_csLock, so the lock below cannot protect
  // them from it; the stop has to come first.
  Kill(-1);
  zq::AutoLock g(m_csLock);
  delete[] m_pInputBuffer;
  m_pInputBuffer = nullptr;
  delete m_pInput;
  m_pInput = nullptr;
  delete m_pOutput;
  m_pOutput = nullptr;
}

int CG711DecoderCtrl::GetCodecType(const char* name) {
  if (!name) return AUDIO_CODEC_UNKNOWN;
  // A-law goes first because the match is by prefix: "G711A" also begins with "G711" and would be
  // taken for mu-law by the next loop.
  for (const char* p : {"PCMA", "G711A", "G.711A"})
    if (HasPrefix(name, p)) return AUDIO_CODEC_G711A;
  for (const char* p : {"PCMU", "G711", "G.711"})
    if (HasPrefix(name, p)) return AUDIO_CODEC_G711U;
  for (const char* p : {"MPEG4-GENERIC", "AACG4-GENERIC", "AAC", "MP4A"})
    if (HasPrefix(name, p)) return AUDIO_CODEC_AAC;
  return AUDIO_CODEC_UNKNOWN;
}

int CG711DecoderCtrl::MakeRings() {
  // SetupDecoder calls this with m_csLock already held, so the lock has to be one that a thread
  // can take twice.
  zq::AutoLock g(m_csLock);
  if (!m_pOutput) m_pOutput = MakeNamedRing<COutputRingBuffer>(kOutputQueueItems, "audio_out_buffer", 10);
  if (!m_pOutput) return -1002;
  if (!m_pInput) m_pInput = MakeNamedRing<CRingBuffer>(kInputRingItems, "audio_in_buffer", 10);
  return m_pInput ? 0 : -1003;
}

int CG711DecoderCtrl::SetupDecoder(long id, const AUDIO_MEDIA_INFO* info, int size, int* result) {
  zq::AutoLock g(m_csLock);
  int r = 0;
  // Tested before anything changes, so a short record leaves the running set-up as it was.
  if (size < static_cast<int>(sizeof(AUDIO_MEDIA_INFO))) {
    r = -1001;
  } else {
    m_lDecoderId = id;
    // A null info keeps the previous record and raises no reset, so the wait below ends at once.
    if (info) {
      std::lock_guard<std::mutex> gi(m_infoLock);
      m_info = *info;
      m_bReset = 1;
    }
    r = MakeRings();
  }
  if (r == 0) {
    DropWaitingLocked();
    Start(0);
    Wake();  // a thread already running may be blocked waiting for input
    // Waits up to 3000 x 10 ms for the thread to clear m_bReset, or until it stops. DecodeFrame is
    // held off by m_csLock meanwhile.
    for (int i = 0; i < 3000 && m_bReset.load() && IsRunning(); ++i) zq::Sleep(10);
    DropWaitingLocked();
  }
  if (result) *result = r;
  return r;
}

int CG711DecoderCtrl::DecodeFrame(long, const void* data, int size, const PLAYER_FRAME_INFO* info, int infoSize,
                                  int* result) {
  int r = 0;
  if (!info) {
    r = -2;
  } else if (infoSize < static_cast<int>(sizeof(PLAYER_FRAME_INFO))) {
    r = -3;
  } else {
    zq::AutoLock g(m_csLock);
    if (m_pInput) {
      m_pInput->Write(data, size, info->nFrameFlag, info->dTimeStamp);
      // Woken after the write, so the thread finds the frame when it looks.
      Wake();
    }
  }
  if (result) *result = r;
  return r;
}

int CG711DecoderCtrl::CloseDecoder(long, int* /*result*/) {
  zq::AutoLock g(m_csLock);
  // With the id at 0, a reader still using the old one gets -4.
  m_lDecoderId = 0;
  DropWaitingLocked();
  {
    std::lock_guard<std::mutex> gi(m_infoLock);
    std::memset(&m_info, 0, sizeof m_info);
  }
  // Thread takes m_infoLock and m_dropLock but not m_csLock, so stopping it with m_csLock held
  // does not leave the two waiting for each other.
  Kill(0);
  return 0;
}

void CG711DecoderCtrl::DropWaiting() {
  zq::AutoLock g(m_csLock);
  DropWaitingLocked();
}

void CG711DecoderCtrl::DropWaitingLocked() {
  std::lock_guard<std::mutex> d(m_dropLock);
  // Raised under the same lock as the resets, so the thread sees both or neither.
  ++m_drops;
  if (m_pInput) m_pInput->Reset();
  if (m_pOutput) m_pOutput->Reset();
}

int CG711DecoderCtrl::RegisterReader(long, long readerId, int* result) {
  zq::AutoLock g(m_csLock);
  int r = m_pOutput ? (m_pOutput->AddReader(readerId) == 0 ? 0 : -1) : -2;
  if (result) *result = r;
  return r;
}

int CG711DecoderCtrl::ReadOneFrame(long id, long readerId, void* buf, int* size, PLAYER_FRAME_INFO* record,
                                   int* recordSize, int* result) {
  int r;
  // recordSize is required even when record is null; a null record only means that the flag and
  // time stamp are not handed back.
  if (!size || *size < 2048 || !buf) {
    r = -1;
  } else if (!recordSize || *recordSize < static_cast<int>(sizeof(PLAYER_FRAME_INFO))) {
    r = -2;
  } else {
    zq::AutoLock g(m_csLock);
    if (id != m_lDecoderId.load()) {
      r = -4;
    } else if (!m_pOutput) {
      r = -3;
    } else {
      int flag = 0;
      double ts = 0.0;
      int n = m_pOutput->Read(readerId, buf, *size, &flag, &ts);
      if (n > 0) {
        *size = n;
        if (record) {
          record->nFrameFlag = flag;
          record->dTimeStamp = ts;
        }
        r = 0;
      } else {
        *size = 0;
        r = -5;
      }
    }
    *recordSize = sizeof(PLAYER_FRAME_INFO);
  }
  if (result) *result = r;
  return r;
}

int CG711DecoderCtrl::GetFirstTimeStamp(long, long readerId, double* timeStamp) {
  zq::AutoLock g(m_csLock);
  if (!m_pOutput) {
    if (timeStamp) *timeStamp = 0.0;
    return 0;
  }
  return m_pOutput->GetFirstBufferTimeStamp(readerId, timeStamp);
}

int CG711DecoderCtrl::GetBufferCount(long, long readerId) {
  zq::AutoLock g(m_csLock);
  if (!m_pInput || !m_pOutput) return 0;
  return m_pOutput->GetCount(readerId) + m_pInput->GetCount();
}

int CG711DecoderCtrl::GetDecodedCount(long, long readerId) {
  zq::AutoLock g(m_csLock);
  return m_pOutput ? m_pOutput->GetCount(readerId) : 0;
}

int CG711DecoderCtrl::ConvertFrame(uint8_t* frame, int size, uint8_t* pcm, CAacPcmDecoder& aac) {
  char name[sizeof m_info.szCodecName];
  int rate, channels;
  {
    // The fields are copied and the lock released before converting, so a set-up does not wait for
    // a frame to decode.
    std::lock_guard<std::mutex> gi(m_infoLock);
    std::memcpy(name, m_info.szCodecName, sizeof name);
    rate = m_info.nSampleRate;
    channels = m_info.nChannels;
  }
  // A name that fills the whole array has no ending zero of its own.
  name[sizeof name - 1] = 0;
  const int kind = GetCodecType(name);
  if (kind == AUDIO_CODEC_G711U || kind == AUDIO_CODEC_G711A) {
    const int n = size < kMaxG711Bytes ? size : kMaxG711Bytes;
    auto* out = reinterpret_cast<int16_t*>(pcm);
    for (int i = 0; i < n; ++i) out[i] = kind == AUDIO_CODEC_G711U ? MuLawToLinear(frame[i]) : ALawToLinear(frame[i]);
    return n * 2;
  }
  if (kind == AUDIO_CODEC_AAC) {
    const int bytes = aac.Decode(frame, size, rate, channels, pcm, kPcmBufferSize);
    return bytes > 0 ? bytes : 0;
  }
  // Any other kind: the record was cleared by a close; the frame is dropped.
  return 0;
}

int CG711DecoderCtrl::Thread() {
  while (!m_pInputBuffer) {
    m_pInputBuffer = new (std::nothrow) uint8_t[kInputBufferSize];
    if (m_pInputBuffer) break;
    if (!IsRunning()) return 0;
    zq::Sleep(10);
  }
  std::vector<uint8_t> pcm(kPcmBufferSize);
  CAacPcmDecoder aac;
  while (IsRunning()) {
    const uint64_t seen = WakeSeq();  // before the reset test: a setup's wake is not lost
    // Clearing the flag is the answer that SetupDecoder waits for.
    if (m_bReset.load()) m_bReset = 0;
    // Encoded frames stay in the input ring while 8 or more of the queue's 10 blocks are waiting
    // for reader 0.
    if (m_pOutput->GetCount(0) >= kQueueHighWater) {
      zq::Sleep(10);
      continue;
    }
    int flag = 0;
    double ts = 0.0;
    int n = 0;
    uint64_t drops = 0;
    {
      std::lock_guard<std::mutex> d(m_dropLock);
      // The count is noted together with the read, so the frame is tied to the drops made before
      // it.
      drops = m_drops;
      n = m_pInput->Read(m_pInputBuffer, kInputBufferSize, &flag, &ts);
    }
    if (n <= 0) {
      // No sound comes in while the player's sound is off: block until a frame,
      // a setup or a stop wakes the thread.
      WaitForWake(seen, kIdleWaitMs);
      continue;
    }
    // The stream trailer lies outermost: until it is cut off, Descramble would look for its tag in
    // the wrong bytes.
    StripFrameTail(m_pInputBuffer, &n);
    if (Descramble(m_pInputBuffer, &n, 0) == ScrambleResult::kBad) continue;
    const int bytes = ConvertFrame(m_pInputBuffer, n, pcm.data(), aac);
    if (bytes <= 0) continue;
    std::lock_guard<std::mutex> d(m_dropLock);
    // If the count was 4 at the read and a drop during conversion made it 5, the block is
    // discarded. Otherwise it keeps its input frame's time stamp.
    if (drops == m_drops) m_pOutput->Write(pcm.data(), bytes, 1, ts);
  }
  return 0;
}

}  // namespace zqplayer
