#include "rtsp_fuzz_one.h"

#include <string>
#include <string_view>

#include "rtspclient/depacketizer.h"
#include "rtspclient/h26x_sps.h"
#include "rtspclient/media_records.h"
#include "rtspclient/rtp_packet.h"
#include "rtspclient/rtsp_message.h"
#include "rtspclient/sdp.h"
#include "rtspclient/stream_sinks.h"

namespace rtsp_fuzz {
namespace {

struct NullTarget : rtsp::FrameTarget {
  size_t bytes = 0;
  int DeliverFrame(unsigned char* d, int n, int, double, int) override {
    for (int i = 0; i < n; i += 64) bytes += d[i];  // touch what is handed out
    return 0;
  }
  void TouchDataTick() override {}
  // As a session whose SDP gave no picture size: each stream SPS is parsed.
  void OnStreamSps(int codec, const uint8_t* nal, size_t n) override {
    if (codec == rtsp::CVideoStreamSink::kCodecH264)
      rtsp::ParseH264Sps(nal, n);
    else
      rtsp::ParseH265Sps(nal, n);
  }
};

// Units go into a sink, as in a session.
struct SinkFeed : rtsp::UnitReceiver {
  rtsp::CVideoStreamSink* video;
  void OnUnit(const uint8_t* d, size_t n, uint32_t ts, bool last) override {
    video->HandleFrame(d, n, timeval{static_cast<time_t>(ts % 7), 0}, last);
  }
  void OnUnitLost() override { video->HandleLoss(); }
};

void FuzzPackets(const uint8_t* data, size_t size) {
  // The sinks hold a 2 MiB assembly buffer each: made once and emptied per input
  // (a loss drops what is gathered), or allocating them would be most of the run.
  static NullTarget target;
  static rtsp::CVideoStreamSink h264(rtsp::CVideoStreamSink::kCodecH264, &target, 4096, {{0x67, 0x42}, {0x68}});
  static rtsp::CVideoStreamSink h265(rtsp::CVideoStreamSink::kCodecH265, &target, 4096);
  h264.HandleLoss();
  h265.HandleLoss();
  rtsp::H264Depacketizer d264(4096);
  rtsp::H265Depacketizer d265(4096);
  rtsp::AacDepacketizer aac(13, 3, 3, 4096);
  SinkFeed f264, f265;
  f264.video = &h264;
  f265.video = &h265;
  // The input as a run of length-prefixed packets.
  size_t pos = 0;
  while (pos + 2 <= size) {
    size_t len = std::min<size_t>(data[pos] | (data[pos + 1] & 0x0F) << 8, size - pos - 2);
    bool loss = data[pos + 1] & 0x80;
    const uint8_t* p = data + pos + 2;
    pos += 2 + len;
    rtsp::ParseRtcp(p, len);
    rtsp::RtpPacket pkt;
    if (auto parsed = rtsp::ParseRtp(p, len)) {
      pkt = *parsed;
    } else {
      pkt.payload = p;
      pkt.payload_size = len;
      pkt.marker = len & 1;
    }
    d264.Push(pkt, loss, f264);
    d265.Push(pkt, loss, f265);
    f264.OnUnit(pkt.payload, pkt.payload_size, 1, pkt.marker);
    aac.Push(pkt, loss, f264);
  }
}

}  // namespace

int FuzzOne(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto sdp = rtsp::ParseSdp(text)) {
    for (const auto& m : sdp->media) {
      VIDEO_MEDIA_INFO v;
      AUDIO_MEDIA_INFO a;
      rtsp::FillVideoInfo(m, &v);
      rtsp::FillAudioInfo(m, &a);
      rtsp::SdpParameterSets(m, rtsp::VideoCodecOf(m));
      rtsp::CreateDepacketizer(m, 4096);
    }
  }
  rtsp::RtspStreamParser parser([](rtsp::RtspResponse& r) { rtsp::ParseTransport(r.Header("transport")); },
                                [](uint8_t, const uint8_t* d, size_t n) { rtsp::ParseRtp(d, n); });
  for (size_t i = 0; i < size; i += 97) {
    if (!parser.Feed(data + i, std::min<size_t>(97, size - i))) break;
    while (parser.has_buffered() && parser.Feed(nullptr, 0)) {
      static thread_local int guard = 0;
      if (++guard % 1000 == 0) break;
    }
  }
  FuzzPackets(data, size);
  return 0;
}

}  // namespace rtsp_fuzz
