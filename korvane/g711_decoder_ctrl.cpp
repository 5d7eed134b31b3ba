/*
 * Queues encoded sound frames in one ring, decodes them on a worker thread and hands the PCM to a
 * host callback or to a second ring that a reader empties. A description has to be applied first,
 * as that makes both rings. Each applied description raises m_setups and sets m_bReset; the thread
 * copies the description and that count together, and Deliver compares the counts to drop sound
 * decoded by a replaced one. The rings and the newest description are shared under m_csObject,
 * while decoding and the calls to host and owner run outside it.
 */
#include "korvane/g711_decoder_ctrl.h"

#include <strings.h>

#include <cstring>
#include <new>
#include <vector>

#include "common/aac_pcm_decoder.h"
#include "common/stream_frame_tail.h"
#include "korvane/debug_log.h"
#include "korvane/g711.h"
#include "platform/clock.h"

namespace korvane {

namespace {
// Rounds of 100 ms in StartDecoding, so a caller waits about ten seconds at the longest.
constexpr int kSetupWaitRounds = 100;
constexpr int kPcmRoom = 16 * 8192;  // PCM of one AAC frame at any rate and channel count

#define AUD_LOG(fn, ...) DebugLog(fn, "AudioDec\\G711DecoderCtrl", __LINE__, nullptr, this, __VA_ARGS__)

// A ring of count items; allocation is retried until it succeeds.
CRingBuffer* MakeRing(int count, const char* name) {
  // The nothrow form gives null on failure, which the loop needs to try again. The loop has no
  // limit, and ApplyDescription runs it with m_csObject held, so DecodeFrame and ReadOneFrame
  // block for that time.
  CRingBuffer* ring = nullptr;
  while (!(ring = new (std::nothrow) CRingBuffer(count))) zq::Sleep(1);
  ring->SetName(name);
  return ring;
}
}  // namespace

CG711DecoderCtrl::CG711DecoderCtrl(CEventCallBackClass* owner) : m_pOwner(owner) { SetName("CG711DecoderCtrl"); }

CG711DecoderCtrl::~CG711DecoderCtrl() {
  // The thread ends before anything is freed, as it uses m_pReadBuf and both rings. Kill stands
  // ahead of the lock because the thread takes m_csObject in ReadFrame and Deliver; a wait for it
  // under the lock could not end.
  Kill(-1);
  zq::AutoLock g(m_csObject);
  delete[] m_pReadBuf;
  m_pReadBuf = nullptr;
  delete m_pAudioOutBuf;
  m_pAudioOutBuf = nullptr;
  delete m_pAudioRingBuffer;
  m_pAudioRingBuffer = nullptr;
}

// Ignores case and matches whole names: "pcma" gives A-law, a bare "G711" gives u-law. Null and
// unknown names fall to PCM, whose bytes DecodeOne passes on undecoded.
int CG711DecoderCtrl::GetCodecType(const char* name) {
  if (!name) return AUDIO_TYPE_PCM;
  struct Entry {
    const char* name;
    int type;
  };
  static const Entry kNames[] = {{"PCMA", AUDIO_TYPE_ALAW},          {"G711A", AUDIO_TYPE_ALAW},
                                 {"G.711A", AUDIO_TYPE_ALAW},        {"PCMU", AUDIO_TYPE_ULAW},
                                 {"G711", AUDIO_TYPE_ULAW},          {"G.711", AUDIO_TYPE_ULAW},
                                 {"PCM", AUDIO_TYPE_PCM},            {"MPEG4-GENERIC", AUDIO_TYPE_AAC},
                                 {"AACG4-GENERIC", AUDIO_TYPE_AAC},  {"AAC", AUDIO_TYPE_AAC},
                                 {"MP4A", AUDIO_TYPE_AAC}};
  for (const Entry& e : kNames)
    if (strcasecmp(name, e.name) == 0) return e.type;
  return AUDIO_TYPE_PCM;
}

int CG711DecoderCtrl::NeedSetupDecode(const AUDIO_MEDIA_INFO* info) {
  if (!info) return AUDIO_ERR_NO_INFO;
  // ApplyDescription calls this with m_csObject already held, so the lock has to let the same
  // thread enter twice. The codec name is compared with case, unlike in GetCodecType: "pcma" after
  // "PCMA" counts as a change.
  zq::AutoLock g(m_csObject);
  const bool same = info->nBitsPerSample == m_info.nBitsPerSample && info->nBitRate == m_info.nBitRate &&
                    std::strncmp(info->szCodecName, m_info.szCodecName, sizeof m_info.szCodecName) == 0;
  return same ? 0 : 1;
}

int CG711DecoderCtrl::SetupDecoder(const AUDIO_MEDIA_INFO* info, int nInBufSize) {
  // ApplyDescription returns 0 for an applied description and for an unchanged one; the count
  // tells them apart.
  const unsigned before = m_setups.load();
  const int r = ApplyDescription(info, nInBufSize);
  if (r != 0 || m_setups.load() == before) return r;  // refused, or nothing changed: the thread stays as it is
  StartDecoding();
  return 0;
}

// The thread is not stopped for a new description: it may be inside the
// host's callback, calling into the player that applies this one.
int CG711DecoderCtrl::ApplyDescription(const AUDIO_MEDIA_INFO* info, int nInBufSize, bool anew) {
  AUD_LOG("CG711DecoderCtrl::SetupDecoder",
          " CG711DecoderCtrl::SetupDecoder() before EnterCriticalSection...nInBufSize=%d, nOutBufSize=%d", nInBufSize,
          kOutputItems);
  zq::AutoLock g(m_csObject);
  const int need = NeedSetupDecode(info);
  if (need < 0) {
    AUD_LOG("CG711DecoderCtrl::SetupDecoder", "NeedSetupDecode() return error code=%d", need);
    return need;
  }
  // Unchanged only once the rings are made: no thread is started without them.
  if (need == 0 && !anew && m_pAudioOutBuf && m_pAudioRingBuffer) {
    AUD_LOG("CG711DecoderCtrl::SetupDecoder", "NeedSetupDecode() param no change return 0!");
    return 0;
  }
  m_info = *info;
  // A ring once made is kept until the destructor, so nInBufSize matters just when the input ring
  // is first made; later descriptions empty the rings they find.
  if (!m_pAudioOutBuf) m_pAudioOutBuf = MakeRing(kOutputItems, "audio_out_buffer");
  if (!m_pAudioRingBuffer) m_pAudioRingBuffer = MakeRing(nInBufSize, "audio_in_buffer");
  m_pAudioOutBuf->Reset();
  m_pAudioRingBuffer->Reset();
  // The flag makes the thread copy m_info at its next ReadFrame. The raised count makes Current()
  // false at once, so a block being decoded right now is dropped in Deliver.
  m_bReset = 1;
  ++m_setups;
  return 0;
}

void CG711DecoderCtrl::StartDecoding() {
  Start(0);
  // From the decode callback the thread takes the reset once this pass returns: nothing to wait for here.
  if (IsCurrentThread()) return;
  // m_bReset is cleared by Thread on entry or by ReadFrame once m_info is copied. When the rounds
  // run out the description stays pending, and a running thread still takes it later.
  for (int i = 0; i < kSetupWaitRounds; ++i) {
    if (!m_bReset.load() && IsRunning()) return;
    // Stopped meanwhile: nothing will take the reset. Inside the host's
    // callback the host may be waiting for this caller.
    if (!IsRunning() || m_inCallback.load()) return;
    zq::Sleep(100);
  }
  AUD_LOG("CG711DecoderCtrl::SetupDecoder", "CG711DecoderCtrl::SetupDecoder() exit ");
}

int CG711DecoderCtrl::DecodeFrame(const void* data, int len, const PLAYER_FRAME_INFO* info) {
  zq::AutoLock g(m_csObject);
  if (!info) return AUDIO_ERR_NO_FRAME_INFO;
  if (!m_pAudioRingBuffer) {
    AUD_LOG("CG711DecoderCtrl::DecodeFrame", "m_pAudioRingBuffer == NULL while write !");
    return AUDIO_ERR_NO_RING;
  }
  // The flag and timestamp are all of info that travels with the frame; ReadFrame gets them back
  // as key and timestamp.
  return m_pAudioRingBuffer->Write(data, len, info->nFrameFlag, info->dTimeStamp);
}

int CG711DecoderCtrl::ReadOneFrame(unsigned char* buf, int* pFrameBufSize, PLAYER_FRAME_INFO* pExtra) {
  zq::AutoLock g(m_csObject);
  if (!buf || !pFrameBufSize || *pFrameBufSize < kMinReadSize) {
    AUD_LOG("CG711DecoderCtrl::ReadOneFrame", "CG711DecoderCtrl::ReadOneFrame(), pFrameBufSize is too small!!!!!!");
    return -1;
  }
  if (!pExtra) {
    AUD_LOG("CG711DecoderCtrl::ReadOneFrame", "CG711DecoderCtrl::ReadOneFrame(), pExtra is NULL");
    return -2;
  }
  if (!m_pAudioOutBuf) {
    AUD_LOG("CG711DecoderCtrl::ReadOneFrame", "CG711DecoderCtrl::ReadOneFrame() m_pAudioOutBuf=NULL!");
    return -5;
  }
  int key = 0;
  double timestamp = 0.0;
  // *pFrameBufSize is the room on entry and the block's length on return. It becomes 0 with -4 and
  // keeps its value on the other errors.
  const int n = m_pAudioOutBuf->Read(buf, *pFrameBufSize, &key, &timestamp);
  if (n <= 0) {
    *pFrameBufSize = 0;
    return -4;
  }
  *pFrameBufSize = n;
  pExtra->nFrameFlag = key;
  pExtra->dTimeStamp = timestamp;
  return 0;
}

int CG711DecoderCtrl::GetBufferCount() {
  zq::AutoLock g(m_csObject);
  if (!m_pAudioRingBuffer || !m_pAudioOutBuf) return 0;
  // A frame being decoded has left one ring and not yet reached the other, so 0 does not prove
  // that all sound is through.
  return m_pAudioRingBuffer->GetCount() + m_pAudioOutBuf->GetCount();
}

void CG711DecoderCtrl::SetDecodeDataCallBack(DecCallBack fn, void* user, long port) {
  zq::AutoLock g(m_csObject);
  // Deliver loads the function first and without the lock, so it is stored last: a thread that
  // sees it also sees the port and user stored before it.
  m_lPort = port;
  m_pUser = user;
  m_pDecCallBack = fn;
}

// A set callback takes the block and the output ring is bypassed. Otherwise the owner is told the
// format before each block, and a non-zero answer drops that block.
void CG711DecoderCtrl::Deliver(const uint8_t* pcm, int bytes, int key, double timestamp) {
  if (bytes <= 0 || !Current()) return;  // sound of a description since replaced
  if (const DecCallBack callback = m_pDecCallBack.load()) {
    m_callbackInfo.nStamp = static_cast<int32_t>(timestamp);
    m_callbackInfo.nKeyFlag = key;
    m_callbackInfo.nFrameRate = m_cur.nEncodeBits;
    m_callbackInfo.nType = 0;  // sound
    m_inCallback = true;
    callback(static_cast<LONG>(m_lPort.load()), reinterpret_cast<char*>(const_cast<uint8_t*>(pcm)), bytes,
             &m_callbackInfo, m_pUser.load(), 0);
    m_inCallback = false;
    return;
  }
  if (m_pOwner) {
    const int r =
        m_pOwner->OnRenderAudioChange(m_cur.nSampleRate, m_cur.nBitsPerSample, m_cur.nChannels, m_isAAC.load());
    if (r != 0) {
      if (m_isAAC.load())
        AUD_LOG("CG711DecoderCtrl::Thread", "CG711DecoderCtrl::Thread() OnRenderAudioChange return %d,skip buffer type==aac!",
                r);
      else
        AUD_LOG("CG711DecoderCtrl::Thread", "CG711DecoderCtrl::Thread() OnRenderAudioChange return %d,skip buffer!", r);
      return;
    }
  }
  // The owner was called without the lock, so a description may have come since the first check;
  // under the lock none can come between this check and the Write. Blocks go in with flag 1,
  // whatever key the frame had.
  zq::AutoLock g(m_csObject);
  if (Current()) m_pAudioOutBuf->Write(pcm, bytes, 1, timestamp);  // never into rings emptied for a newer description
}

void CG711DecoderCtrl::DecodeOne(uint8_t* frame, int len, int key, double timestamp, CAacPcmDecoder& aac) {
  const int type = GetCodecType(m_cur.szCodecName);
  if (type == AUDIO_TYPE_AAC) {
    // Set before Deliver, which passes it on to OnRenderAudioChange.
    m_isAAC = 1;
    m_pcm.resize(kPcmRoom);
    int bytes = 0;
    // A frame the decoder cannot be initialised with is given up after a few tries. FAAD2's open and
    // decode steps are inside the shared AAC decoder, which tells only of a failed start: that is logged.
    for (int tries = 0; tries < kAacTries && IsRunning(); ++tries) {
      bytes = aac.Decode(frame, len, m_cur.nSampleRate, m_cur.nChannels, m_pcm.data(), kPcmRoom);
      // Only a failed start is worth another try. A frame that yields no PCM from a started
      // decoder ends the loop at once, and Deliver drops it.
      if (bytes > 0 || !aac.InitFailed()) break;
      AUD_LOG("CG711DecoderCtrl::Thread", "init aac decoder failed aac_samplerate=%d,aac_bitspersample=%d",
              m_cur.nSampleRate, m_cur.nBitsPerSample);
    }
    Deliver(m_pcm.data(), bytes, key, timestamp);
    return;
  }
  m_isAAC = 0;
  if (type == AUDIO_TYPE_PCM) {
    Deliver(frame, len, key, timestamp);
    return;
  }
  // Two bytes of PCM per code, however long the frame.
  m_scratch.resize(size_t(len));
  // A 160-byte frame fills 160 shorts, so 320 bytes go to Deliver.
  const unsigned bytes = type == AUDIO_TYPE_ALAW ? G711::ALawDecode(m_scratch.data(), frame, unsigned(len))
                                                 : G711::ULawDecode(m_scratch.data(), frame, unsigned(len));
  Deliver(reinterpret_cast<const uint8_t*>(m_scratch.data()), static_cast<int>(bytes), key, timestamp);
}

int CG711DecoderCtrl::ReadFrame(int* key, double* timestamp, CAacPcmDecoder& aac) {
  bool taken = false;
  int n = 0;
  {
    // Read with the description it belongs to: one applied meanwhile has emptied the ring first.
    zq::AutoLock g(m_csObject);
    if (m_bReset.load()) {
      m_cur = m_info;
      m_curSetups = m_setups.load();
      m_bReset = 0;
      taken = true;
    }
    // With 8 blocks waiting no frame is read and n stays 0, so a slow reader leaves the backlog in
    // the input ring instead of filling all 10 output items.
    if (m_pAudioOutBuf->GetCount() < kReadAhead)
      n = m_pAudioRingBuffer->Read(m_pReadBuf, kReadBufferSize + CRingBuffer::kReadZeros, key, timestamp);
  }
  // Closed ahead of the next decode, so that the AAC decoder starts again with the rate and
  // channels of the new m_cur. It is local to this thread and needs no lock.
  if (taken) aac.Close();
  return n;
}

int CG711DecoderCtrl::Thread() {
  AUD_LOG("CG711DecoderCtrl::Thread", "CG711DecoderCtrl::Thread() enter main while!");
  {
    zq::AutoLock g(m_csObject);
    if (!m_pAudioOutBuf || !m_pAudioRingBuffer) {
      AUD_LOG("CG711DecoderCtrl::Thread", "CG711DecoderCtrl::Thread() not set up, no rings: exit!");
      return -1;
    }
    // Takes a description applied before the thread ran. The count is copied under the same lock,
    // so m_cur and m_curSetups belong together.
    m_cur = m_info;
    m_curSetups = m_setups.load();
    m_bReset = 0;
  }
  // Allocated on the first run and kept for later ones until the destructor frees it.
  while (!m_pReadBuf) {
    m_pReadBuf = new (std::nothrow) uint8_t[kReadBufferSize + CRingBuffer::kReadZeros];
    if (!m_pReadBuf && !SleepWhileRunning(10, 10)) return 0;
  }
  CAacPcmDecoder aac;
  while (IsRunning()) {
    int key = 0;
    double timestamp = 0.0;
    int n = ReadFrame(&key, &timestamp, aac);
    // Either no frame waits or enough blocks wait in the output ring; both are tried again after 5
    // ms.
    if (n <= 0) {
      zq::Sleep(5);
      continue;
    }
    // A trailer left in place would be decoded as sound in G.711 and PCM frames.
    if (FindStreamFrameTail(m_pReadBuf, size_t(n), nullptr)) n -= static_cast<int>(sizeof(STREAM_FRAME_TAIL));
    DecodeOne(m_pReadBuf, n, key, timestamp, aac);
  }
  aac.Close();
  AUD_LOG("CG711DecoderCtrl::Thread", "CG711DecoderCtrl::Thread() exite main while!");
  return 0;
}

}  // namespace korvane
