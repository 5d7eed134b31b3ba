#include "player/h265_decoder.h"

#include <strings.h>

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/clock.h"
#include "platform/sync.h"
#include "player/frame_path.h"

namespace zqplayer {

bool IsH265CodecName(const char* name) {
  return name && (strcasecmp(name, "H265") == 0 || strcasecmp(name, "H.265") == 0);
}

CH265DecoderClass::CH265DecoderClass(CVideoDecoderOwner* owner) : CMpeg4DecoderCtrl(owner) {}

CH265DecoderClass::~CH265DecoderClass() { Kill(-1); }

void CH265DecoderClass::MaxPictureSize(const VIDEO_MEDIA_INFO& info, int* width, int* height) {
  *width = (info.nWidth + 31) / 32 * 32;
  *height = (info.nHeight + 31) / 32 * 32;
}

bool CH265DecoderClass::CreateDecoder() {
  // libavcodec opens are serialised process-wide like the other decoders'.
  zq::NamedLockGuard named("MARVEX_FFMPEG_DECODER", 1000);
  if (!named.held()) return false;
  return OpenCodec(AV_CODEC_ID_HEVC) == 0;
}

int CH265DecoderClass::Thread() {
  m_bNeedKey = 0;
  while (!EnsureWorkBuffer()) {
    if (!IsRunning()) return 0;
    zq::Sleep(100);
  }
  m_bNeedCreate = 1;
  m_bNeedInit = 1;
  TailSequence seq;
  CPictureSizeGuard sizes(AV_CODEC_ID_HEVC);
  while (IsRunning()) {
    if (m_bNeedCreate.load()) {
      if (!CreateDecoder()) {
        SleepWhileRunning(1000, 100);
        continue;
      }
      m_bNeedCreate = 0;
      m_bNeedInit = 0;
      seq = TailSequence{};
    }
    int key = 0;
    double ts = 0.0;
    int n = m_pInput->Read(m_pWork, kWorkFrameMax, &key, &ts);
    if (n <= 0) {
      SleepWhileRunning(10, 10);
      continue;
    }
    if (!HasStartCode4(m_pWork, n)) continue;  // that frame only
    const TailVerdict tail = ApplyVideoFrameTail(m_pWork, &n, &key, &seq, m_bStrictSequence.load() != 0, true);
    if (tail == TailVerdict::kDrop) continue;
    // Without a trailer the frame tells whether it is a key frame, whatever the host flagged.
    if (tail == TailVerdict::kNoTail) key = CarriesKeyPicture(m_pWork, n, KeySyntax::kH265) ? 1 : 0;
    if (m_bNeedKey.load() && !key) continue;
    if (RefusedForSize(sizes, m_pWork, n)) continue;
    if (key) m_bNeedKey = 0;
    if (!IsRunning()) break;
    std::memset(m_pWork + n, 0, kPadding);
    if (!WaitForOutputRoom()) break;  // the access unit is abandoned
    // A broken access unit ends only itself; the decoder stays open.
    DecodePacket(m_pWork, n, key, ts, kMaxPicturesPerUnit);
  }
  FreeCodec();
  return 0;
}

}  // namespace zqplayer
