/*
 * Turns encoded sound frames into 16-bit PCM on a worker thread. DecodeFrame queues frames in an
 * input ring; Thread takes them out one at a time, decodes them through a CAudioCodec, and
 * WriteBlock queues the PCM in an output ring that ReadOneFrame empties. SetupDecoder must come
 * first: it stores the stream record, makes the rings and starts the thread, which opens the codec
 * itself in InitDecoder. The two sides meet in a few flags: m_bSetup lets the thread work,
 * m_bReopen asks for an open, m_nRefused carries back a refusal. The rings are read and written
 * under m_critical.
 */
#include "silvang/g711_decoder_ctrl.h"

#include <cstring>
#include <mutex>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "common/aac_pcm_decoder.h"
#include "common/stream_frame_tail.h"
#include "platform/clock.h"
#include "silvang/debug_log.h"

namespace silvang {

// Passes this to the log, so it works only inside non-static member functions.
#define ADEC_LOG(method, ...) DebugLog(method, "g711_decoder_ctrl", __LINE__, nullptr, this, __VA_ARGS__)

namespace {

// How long a setup waits for the thread's first open: two waits for the decoder lock.
constexpr int kOpenWaitMs = 2 * int(kDecoderLockWaitMs) + 500;

// G.711 mu-law through libavcodec.
class MulawCodec : public CAudioCodec {
 public:
  // May fail with only some of the three objects allocated; the destructor still cleans up, since
  // libav's free functions accept null.
  bool Open(const AUDIO_STREAM_PARAM& p) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PCM_MULAW);
    if (!codec || !(ctx_ = avcodec_alloc_context3(codec))) return false;
    // Mu-law data has no header to tell its format, so rate and channels must come from the
    // record; values of zero or less become 8000 Hz mono.
    ctx_->sample_rate = p.samplerate > 0 ? p.samplerate : 8000;
    av_channel_layout_default(&ctx_->ch_layout, p.channels > 0 ? p.channels : 1);
    ctx_->bits_per_coded_sample = 8;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    return frame_ && packet_ && avcodec_open2(ctx_, codec, nullptr) >= 0;
  }
  ~MulawCodec() override {
    avcodec_free_context(&ctx_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
  }
  bool Decode(const uint8_t* data, int length, uint8_t* pcm, int capacity, void (*sink)(void*, const uint8_t*, int),
              void* ctx) override {
    // The packet only borrows the caller's bytes: its buf stays null, so freeing the packet never
    // frees them.
    packet_->data = const_cast<uint8_t*>(data);
    packet_->size = length;
    if (avcodec_send_packet(ctx_, packet_) < 0) return false;
    while (avcodec_receive_frame(ctx_, frame_) == 0) {
      // Two bytes a sample: a mono frame of 160 samples gives 320 bytes. A block larger than the
      // caller's buffer is left out, and Decode still answers true.
      const int bytes = frame_->nb_samples * frame_->ch_layout.nb_channels * 2;
      if (bytes > 0 && bytes <= capacity) {
        std::memcpy(pcm, frame_->data[0], bytes);  // s16, interleaved
        sink(ctx, pcm, bytes);
      }
      av_frame_unref(frame_);
    }
    return true;
  }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
};

// AAC through FAAD2 (the players' shared decoder), in the record's rate and
// channel count: the format the sound output opens with.
class AacCodec : public CAudioCodec {
 public:
  explicit AacCodec(const AUDIO_STREAM_PARAM& p) : rate_(p.samplerate), channels_(p.channels) {}
  bool Decode(const uint8_t* data, int length, uint8_t* pcm, int capacity, void (*sink)(void*, const uint8_t*, int),
              void* ctx) override {
    const int bytes = aac_.Decode(data, length, rate_, channels_, pcm, capacity);
    if (bytes > 0) sink(ctx, pcm, bytes);
    // Only a failed decoder start counts as an error. A frame that yields no PCM reaches no sink
    // but does not make Thread reopen the codec.
    return !aac_.InitFailed();
  }

 private:
  CAacPcmDecoder aac_;
  int rate_, channels_;
};

}  // namespace

// Mu-law is opened here, so its failure shows at once as null, which InitDecoder turns into -102.
// AAC is handed back untried; its failure shows only when Decode gets a frame.
std::unique_ptr<CAudioCodec> CAudioCodec::Open(int kind, const AUDIO_STREAM_PARAM& param) {
  if (kind == 1) {
    auto c = std::make_unique<MulawCodec>();
    if (c->Open(param)) return c;
  } else if (kind == 2) {
    return std::make_unique<AacCodec>(param);
  }
  return nullptr;
}

CG711DecoderCtrl::CG711DecoderCtrl(CAudioDecoderOwner* owner) : m_pOwner(owner) { SetName("CG711DecoderCtrl"); }

CG711DecoderCtrl::~CG711DecoderCtrl() {
  m_bSetup = 0;
  // Called before the lock is taken, because the thread takes m_critical in its loop and could not
  // get to its end while it was held here. The rings and codec it uses go only afterwards.
  Kill(-1);
  zq::AutoLock g(m_critical);
  m_pInput.reset();
  m_pOutput.reset();
  m_pCodec.reset();
}

int CG711DecoderCtrl::SetupDecoder(long streamId, const void* record, int length, int* ret) {
  ADEC_LOG("CG711DecoderCtrl::SetupDecoder", " CG711DecoderCtrl::SetupDecoder() before EnterCriticalSection...\n");
  std::unique_lock<zq::CriticalSection> g(m_critical);
  // Cleared before anything changes, so the thread's next pass idles. A short record leaves it
  // cleared, with the earlier stream id and record still in place.
  m_bSetup = 0;
  int r = 0;
  if (!record || length < static_cast<int>(sizeof(AUDIO_STREAM_PARAM))) {
    ADEC_LOG("CG711DecoderCtrl::SetupDecoder",
             " CG711DecoderCtrl::SetupDecoder():ParamLength[%d]<sizeof(AUDIO_STREAM_PARAM)[%d]\n", length,
             static_cast<int>(sizeof(AUDIO_STREAM_PARAM)));
    r = -1001;
  } else {
    m_streamId = streamId;
    std::memcpy(&m_param, record, sizeof m_param);
    m_bReopen = 1;
    m_bEventFired = 0;
    const int made = MakeRings(
        {kInputItems, "audio_in_buffer", "pEntry->pAudioRingBuffer=new CRingBuffer; return NULL\n"},
        {kOutputItems, "audio_out_buffer", "pEntry->pOutputRingBuffer=new COutputRingBuffer(%d); return NULL\n"}, 10,
        true);
    if (made == 1) r = -1002;
    if (made == 2) r = -1003;
  }
  if (r == 0) {
    ResetRings();
    m_nRefused = 0;
    // Numbers this setup, so the thread can tell whether a refusal belongs to it or to an earlier
    // one.
    ++m_nSetupCount;
    m_bSetup = 1;
    // Started without the lock: a thread told to end (StopWithOutWait) may be waiting for it, and
    // Start waits for that thread to end. The thread opens the codec and reads the record under it.
    // A record the codec will not open is refused now; only a busy decoder lock (each wait
    // bounded) leaves the open to the thread.
    g.unlock();
    Start(0);
    // Polls every 10 ms and stops early once the codec is open (m_bReopen is 0), the record is
    // refused or the thread has ended.
    for (int i = 0; i < kOpenWaitMs / 10 && m_bReopen.load() && !m_nRefused.load() && IsRunning(); ++i) zq::Sleep(10);
    g.lock();
    if (!IsRunning()) m_bSetup = 0;
    if (const int refused = m_nRefused.load()) {
      ADEC_LOG("CG711DecoderCtrl::SetupDecoder", "CG711DecoderCtrl::SetupDecoder() codec refused the record,%d\n",
               refused);
      m_bSetup = 0;
      // With the id gone, ReadOneFrame answers -4 for the refused stream.
      m_streamId = 0;
      r = refused;
    }
    // A second time, because frames may have come in while the lock was released for the wait.
    ResetRings();
  }
  ADEC_LOG("CG711DecoderCtrl::SetupDecoder", "CG711DecoderCtrl::SetupDecoder() exit \n");
  if (ret) *ret = r;
  return r;
}

int CG711DecoderCtrl::CloseDecoder(long streamId, int* ret) {
  if (streamId == 0) {
    if (ret) *ret = 0;
    return 0;
  }
  zq::AutoLock g(m_critical);
  // The thread is not ended here: it idles until the next SetupDecoder.
  m_bSetup = 0;
  m_streamId = 0;
  ResetRings();
  m_param = AUDIO_STREAM_PARAM{};
  if (ret) *ret = -1;
  return -1;
}

int CG711DecoderCtrl::DecodeFrame(long streamId, const void* data, int length, const FRAME_EXTRA_INFO* info,
                                  int infoLength, int* ret) {
  int r = 0;
  if (!info) {
    r = -2;
  } else if (infoLength <= 15) {
    r = -3;
  } else {
    zq::AutoLock g(m_critical);
    // The owner hears the format before the setup's first frame is queued. It is called with
    // m_critical held, so its handler must not wait for another thread that needs this decoder.
    if (!m_bEventFired) {
      ADEC_LOG("CG711DecoderCtrl::DecodeFrame", "CG711DecoderCtrl::DecodeFrame befor Fire audio param event\n");
      if (m_pOwner) m_pOwner->OnAudioStateEvent(streamId, 1, &m_param, sizeof m_param);
      ADEC_LOG("CG711DecoderCtrl::DecodeFrame", "CG711DecoderCtrl::DecodeFrame after Fire audio param event\n");
      m_bEventFired = 1;
    }
    if (!m_pInput)
      ADEC_LOG("CG711DecoderCtrl::DecodeFrame", "pItem->pAudioRingBuffer == NULL while write !\n");
    else if (length > 0 && length < kInputSize - 8)
      m_pInput->Write(data, length, info->frame_type, info->timestamp);
  }
  if (ret) *ret = r;
  return r;
}

// size is the buffer's capacity on entry and the bytes copied on return. Errors -1 to -4 leave
// size and info untouched; -5 sets size to 0 and still fills info.
int CG711DecoderCtrl::ReadOneFrame(long streamId, long reader, void* buffer, int* size, FRAME_EXTRA_INFO* info,
                                   int* infoLength, int* error) {
  int e = 0;
  if (!size || *size < 2048 || !buffer) {
    ADEC_LOG("CG711DecoderCtrl::ReadOneFrame", "CG711DecoderCtrl::ReadOneFrame(), pFrameBufSize is too small!!!!!!\n");
    e = -1;
  } else if (!infoLength || *infoLength <= 15 || !info) {
    ADEC_LOG("CG711DecoderCtrl::ReadOneFrame", "CG711DecoderCtrl::ReadOneFrame(), ExtraBufSize is too small!!!!!!\n");
    e = -2;
  } else {
    zq::AutoLock g(m_critical);
    if (streamId != m_streamId.load()) {
      ADEC_LOG("CG711DecoderCtrl::ReadOneFrame", "CG711DecoderCtrl::ReadOneFrame(): StreamID=0x%08lx, %ld not found!\n",
               streamId, streamId);
      e = -4;
    } else if (!m_pOutput) {
      e = -3;
    } else {
      int key = 0;
      double ts = 0;
      const int n = m_pOutput->Read(reader, buffer, *size, &key, &ts);
      *size = n > 0 ? n : 0;
      e = n > 0 ? 0 : -5;
      *info = FRAME_EXTRA_INFO{key, 0, ts};
      *infoLength = sizeof(FRAME_EXTRA_INFO);
    }
  }
  if (error) *error = e;
  return e;
}

int CG711DecoderCtrl::GetFirstBufferTimeStamp(long, long reader, double* timeStamp) {
  zq::AutoLock g(m_critical);
  return m_pOutput ? m_pOutput->GetFirstBufferTimeStamp(reader, timeStamp) : 0;
}

void CG711DecoderCtrl::DropBuffered() {
  zq::AutoLock g(m_critical);
  ResetRings();
}

// Copied under the lock, so a setup on another thread cannot leave the caller with half of two
// records.
AUDIO_STREAM_PARAM CG711DecoderCtrl::CurrentParam() {
  zq::AutoLock g(m_critical);
  return m_param;
}

int CG711DecoderCtrl::GetCodecKind() {
  zq::AutoLock g(m_critical);
  return AudioCodecKindOf(m_param.codec);
}

// Runs on each working pass of Thread and returns 0 straight after its sleep unless a reopen is
// asked for. Every failure leaves m_bReopen set, so -1 and -10 can be tried again; Thread treats
// -100 and -102 as final for that record.
int CG711DecoderCtrl::InitDecoder() {
  zq::Sleep(10);
  if (!m_bReopen.load()) return 0;
  ADEC_LOG("CG711DecoderCtrl::InitDecoder", "CG711DecoderCtrl::InitDecoder()  before WaitForSingleObject ...\n");
  zq::NamedLockGuard named(kDecoderLockName, kDecoderLockWaitMs);
  if (!named.held()) {
    ADEC_LOG("CG711DecoderCtrl::InitDecoder",
             "CG711DecoderCtrl::InitDecoder() WAIT_TIMEOUT == WaitForSingleObject when open codec \n");
    return -1;
  }
  ADEC_LOG("CG711DecoderCtrl::InitDecoder", "CG711DecoderCtrl::InitDecoder()  after WaitForSingleObject ...\n");
  // The buffers are made once and kept for later opens. Failed allocations are retried until they
  // succeed or the thread is told to stop.
  while (IsRunning() && (!m_pPcm || !m_pIn)) {
    if (!m_pPcm) m_pPcm.reset(new (std::nothrow) uint8_t[kPcmSize]);
    if (!m_pIn) m_pIn.reset(new (std::nothrow) uint8_t[kInputSize]);
    if (!m_pPcm || !m_pIn) zq::Sleep(10);
  }
  AUDIO_STREAM_PARAM param;
  {
    // Record and setup number are taken together, so the number names exactly the record this open
    // uses.
    zq::AutoLock g(m_critical);
    param = m_param;
    m_nOpenedSetup = m_nSetupCount;
  }
  ADEC_LOG("CG711DecoderCtrl::InitDecoder", "CG711DecoderCtrl::InitDecoder()  before avcodec_init ...\n");
  ADEC_LOG("CG711DecoderCtrl::InitDecoder", "CG711DecoderCtrl::InitDecoder() audio codec name: %.32s\n", param.codec);
  const int kind = AudioCodecKindOf(param.codec);
  if (kind == 0) {
    ADEC_LOG("CG711DecoderCtrl::InitDecoder", "CG711DecoderCtrl::InitDecoder() Audio Decoder Error!\n");
    ADEC_LOG("CG711DecoderCtrl::InitDecoder", "CG711DecoderCtrl::InitDecoder() Audio codec not found\n");
    return -100;
  }
  ADEC_LOG("CG711DecoderCtrl::InitDecoder",
           kind == 1 ? "CG711DecoderCtrl::InitDecoder() Audio Decoder Use CODEC_ID_PCM_MULAW\n"
                     : "CG711DecoderCtrl::InitDecoder() Audio Decoder Use CODEC_ID_MPEG4AAC\n");
  m_pCodec.reset();
  m_pCodec = CAudioCodec::Open(kind, param);
  if (!m_pCodec) {
    ADEC_LOG("CG711DecoderCtrl::InitDecoder", "CG711DecoderCtrl::InitDecoder() could not open codec,error code =%d\n",
             -1);
    return -102;
  }
  // A stop may have ended the allocation loop without both buffers; this result keeps Thread from
  // decoding into them.
  if (!IsRunning()) {
    ADEC_LOG("CG711DecoderCtrl::InitDecoder",
             "CG711DecoderCtrl::InitDecoder() exited  init codec loop return FALSE!\n");
    return -10;
  }
  m_bReopen = 0;
  ADEC_LOG("CG711DecoderCtrl::InitDecoder", "CG711DecoderCtrl::InitDecoder() exited  init codec loop return OK!\n");
  return 0;
}

// The sink Thread gives to Decode, run with m_critical held. If one frame yields several blocks,
// they all carry that frame's key and timestamp.
void CG711DecoderCtrl::WriteBlock(void* self, const uint8_t* pcm, int bytes) {
  auto* me = static_cast<CG711DecoderCtrl*>(self);
  me->m_pOutput->Write(pcm, bytes, me->m_nKey, me->m_dTimeStamp);
}

int CG711DecoderCtrl::Thread() {
  ADEC_LOG("CG711DecoderCtrl::Thread", "CG711DecoderCtrl::Thread() enter main while!\n");
  while (IsRunning()) {
    const bool setUp = m_bSetup.load() && m_streamId.load() > 0;
    bool full = true;
    if (setUp) {
      const int opened = InitDecoder();
      if (opened == -100 || opened == -102) {
        // Trying again would open the same record the same way: the decoder stays idle,
        // unless a newer setup has come meanwhile.
        zq::AutoLock g(m_critical);
        // Example: the thread fails on setup 1 while setup 2 raises the count to 2. Since 1 is not
        // 2, the refusal is dropped, m_bSetup stays set and the next pass opens the new record.
        if (m_nOpenedSetup == m_nSetupCount) {
          m_bSetup = 0;
          m_nRefused = opened;
        }
        continue;
      }
      if (opened != 0) {
        // One second in all, in 20 ms steps so that a stop is noticed quickly.
        for (int i = 0; i < 50 && IsRunning(); ++i) zq::Sleep(20);
        continue;
      }
      // With 7 blocks waiting another frame is still decoded; from 8 on, of the ring's 10, frames
      // stay in the input ring until the output is read.
      full = m_pOutput->GetCount(0) > 7;
      if (!full) {
        // Taken in and decoded under the lock: a drop of what is buffered leaves no block of an older frame behind.
        zq::AutoLock g(m_critical);
        // Also sets the key and timestamp that WriteBlock uses, so it must come before Decode.
        int n = m_pInput->Read(m_pIn.get(), kInputSize, &m_nKey, &m_dTimeStamp);
        if (n > 0) {
          // The tail is not sound: mu-law would turn each of its bytes into a sample.
          if (FindStreamFrameTail(m_pIn.get(), n, nullptr)) n -= static_cast<int>(sizeof(STREAM_FRAME_TAIL));
          if (!m_pCodec->Decode(m_pIn.get(), n, m_pPcm.get(), kPcmSize, &WriteBlock, this)) {
            ADEC_LOG("CG711DecoderCtrl::Thread",
                     "CG711DecoderCtrl::Thread() avcodec_decode_audio return Error %d, the decoder is reset\n", -1);
            // The failed frame is already out of the ring and is lost; the next pass opens a fresh
            // codec from the current record.
            m_bReopen = 1;
          }
        }
      }
    }
    zq::Sleep(5);
    // With the 10 ms sleep in InitDecoder, a decoding pass sleeps about 15 ms for one frame, an
    // idle one 15 ms, and one with a full output 25 ms.
    if (!setUp || full) zq::Sleep(10);
  }
  ADEC_LOG("CG711DecoderCtrl::Thread", "CG711DecoderCtrl::Thread() exite main while!\n");
  return 0;
}

}  // namespace silvang
