// The RTSP client's readers of server text, packet order and pictures: a
// WWW-Authenticate challenge and the answer built from it, rtsp:// URLs and SDP
// control resolution, RTP sequence reordering, and the video sink's picture
// assembly. Input: text lines; the reorder part reads the bytes as (sequence,
// time step, size) records, the sink part as (flags, size) records of NAL units.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rtspclient/rtp_reorder.h"
#include "rtspclient/rtsp_auth.h"
#include "rtspclient/rtsp_url.h"
#include "rtspclient/stream_sinks.h"

namespace {

void FuzzText(const std::string& text) {
  const size_t cut = text.find('\n');
  const std::string first = text.substr(0, cut);
  const std::string rest = cut == std::string::npos ? "" : text.substr(cut + 1);

  rtsp::RtspAuthenticator auth("admin", "secret");
  if (auth.TakeChallenge(first)) auth.Authorization("DESCRIBE", rest);
  if (auth.TakeChallenge(rest)) auth.Authorization("SETUP", first);

  rtsp::ParseRtspUrl(first);
  rtsp::UrlForLog(first);
  rtsp::ResolveControl(first, rest);
}

void FuzzReorder(const uint8_t* data, size_t size) {
  rtsp::RtpReorderBuffer reorder(200, 16);
  uint64_t now = 0;
  size_t inserted = 0, delivered = 0;
  auto out = [&](const uint8_t*, size_t, bool) { ++delivered; };
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const uint16_t seq = static_cast<uint16_t>(data[i] | data[i + 1] << 8);
    now += data[i + 2];
    const size_t len = data[i + 3] % 64;
    reorder.Insert(data + i, std::min(len, size - i), seq, now, out);
    ++inserted;
    if (data[i + 3] & 0x80) reorder.Release(now, out);
    if (delivered > inserted) std::abort();  // a packet handed out twice
  }
  reorder.Release(now + 1000, out);
  if (reorder.waiting() || delivered > inserted) std::abort();
}

class CountingTarget : public rtsp::FrameTarget {
 public:
  explicit CountingTarget(size_t limit) : limit_(limit) {}
  int DeliverFrame(unsigned char*, int length, int, double, int) override {
    if (length <= 0 || static_cast<size_t>(length) > limit_) std::abort();
    return 0;
  }
  void TouchDataTick() override {}

 private:
  size_t limit_;
};

// NAL units from the bytes, with the time stamp, marker and losses the flags
// choose: whatever a peer sends, the assembly stays within the receive limit.
void FuzzVideoSink(const uint8_t* data, size_t size) {
  constexpr size_t kLimit = 4096;
  for (int codec : {rtsp::CVideoStreamSink::kCodecH264, rtsp::CVideoStreamSink::kCodecH265}) {
    CountingTarget target(kLimit);
    rtsp::CVideoStreamSink sink(codec, &target, kLimit);
    timeval pts{};
    for (size_t i = 0; i + 2 <= size;) {
      const uint8_t flags = data[i];
      const size_t len = std::min<size_t>(size - i - 2, (data[i + 1] + 1) * 32u);
      if (flags & 0x01) pts.tv_usec = (pts.tv_usec + 40000) % 1000000;
      if (flags & 0x02) sink.HandleLoss();
      if (len > 0) sink.HandleFrame(data + i + 2, len, pts, flags & 0x04);
      if (sink.length() > kLimit) std::abort();
      i += 2 + len;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzText(std::string(reinterpret_cast<const char*>(data), size));
  FuzzReorder(data, size);
  FuzzVideoSink(data, size);
  return 0;
}
