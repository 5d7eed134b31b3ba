/*
 * Cuts each video frame into payloads and lists them per frame. PacketizeVideo walks a frame's NAL
 * units, collects parameter sets into one aggregate, passes small units through whole and gives
 * larger ones to Fragment; MPEG-4 is cut by size alone. The last payload of a video frame carries
 * the marker that tells a receiver the picture is complete. A frame that yields no payload still
 * gets an entry, so indexes match those of the clip.
 */
#include "devsim/rtsp/rtp_packetizer.h"

namespace devsim {
namespace {

bool IsParameterSet(bool h264, uint8_t header) {
  if (h264) return (header & 0x1F) == 7 || (header & 0x1F) == 8;
  int t = (header >> 1) & 0x3F;
  return t >= 32 && t <= 34;
}

// Aggregates need a 16-bit big-endian length before each unit; the caller's size check keeps n
// well within it.
void AppendSized(std::vector<uint8_t>& out, const uint8_t* p, size_t n) {
  out.push_back(static_cast<uint8_t>(n >> 8));
  out.push_back(static_cast<uint8_t>(n));
  out.insert(out.end(), p, p + n);
}

// The unit's own header is not sent as data, its fields being spread over the fragment headers. A
// 3000-byte H.264 unit leaves 2999 bytes, cut into 1397, 1397 and 205.
void Fragment(bool h264, const uint8_t* p, size_t n, std::vector<RtpPayload>& out) {
  size_t header_len = h264 ? 1 : 2;
  size_t pos = header_len;
  while (pos < n) {
    size_t chunk = std::min(kMaxRtpPayload - 3, n - pos);
    RtpPayload pl;
    bool start = pos == header_len, end = pos + chunk == n;
    if (h264) {
      // Type 28 replaces the unit's type, which moves to the second byte beside the start and end
      // bits: a first fragment of a 0x65 unit begins 7C 85.
      pl.bytes = {static_cast<uint8_t>((p[0] & 0xE0) | 28),
                  static_cast<uint8_t>((start ? 0x80 : 0) | (end ? 0x40 : 0) | (p[0] & 0x1F))};
    } else {
      // Type 49 goes into the first byte while the layer and temporal bits stay as they were.
      pl.bytes = {static_cast<uint8_t>((p[0] & 0x81) | (49 << 1)), p[1],
                  static_cast<uint8_t>((start ? 0x80 : 0) | (end ? 0x40 : 0) | ((p[0] >> 1) & 0x3F))};
    }
    pl.bytes.insert(pl.bytes.end(), p + pos, p + pos + chunk);
    out.push_back(std::move(pl));
    pos += chunk;
  }
}

}  // namespace

// RFC 6416: each frame cut into payloads, the marker on its last.
PacketizedClip PacketizeMpeg4(const VideoClip& clip) {
  PacketizedClip out;
  for (const auto& frame : clip.frames) {
    std::vector<RtpPayload> packets;
    for (size_t pos = 0; pos < frame.data.size(); pos += kMaxRtpPayload) {
      size_t n = std::min(kMaxRtpPayload, frame.data.size() - pos);
      packets.push_back({std::vector<uint8_t>(frame.data.begin() + pos, frame.data.begin() + pos + n), false});
    }
    if (!packets.empty()) packets.back().marker = true;
    out.push_back(std::move(packets));
  }
  return out;
}

PacketizedClip PacketizeVideo(const VideoClip& clip) {
  if (clip.options.codec == VideoCodecKind::kMpeg4) return PacketizeMpeg4(clip);
  bool h264 = clip.options.codec == VideoCodecKind::kH264;
  PacketizedClip out;
  for (const auto& frame : clip.frames) {
    std::vector<RtpPayload> packets;
    std::vector<uint8_t> aggregate;
    auto flush_aggregate = [&] {
      if (aggregate.empty()) return;
      RtpPayload pl;
      if (h264)
        pl.bytes = {24};
      else
        pl.bytes = {static_cast<uint8_t>(48 << 1), 1};
      pl.bytes.insert(pl.bytes.end(), aggregate.begin(), aggregate.end());
      packets.push_back(std::move(pl));
      aggregate.clear();
    };
    for (auto [p, n] : SplitAnnexB(frame.data.data(), frame.data.size())) {
      // H.265 headers take two bytes, so shorter pieces cannot be sent.
      if (n < 2) continue;
      if (IsParameterSet(h264, p[0]) && aggregate.size() + n + 2 < kMaxRtpPayload) {
        AppendSized(aggregate, p, n);
        continue;
      }
      // Collected parameter sets must leave before the unit that follows them, or the order of the
      // stream would change.
      flush_aggregate();
      if (n <= kMaxRtpPayload)
        packets.push_back(RtpPayload{std::vector<uint8_t>(p, p + n), false});
      else
        Fragment(h264, p, n, packets);
    }
    flush_aggregate();
    if (!packets.empty()) packets.back().marker = true;
    out.push_back(std::move(packets));
  }
  return out;
}

PacketizedClip PacketizeAudio(const AudioClip& clip) {
  PacketizedClip out;
  for (const auto& frame : clip.frames) {
    RtpPayload pl;
    pl.marker = true;
    if (clip.codec == AudioCodecKind::kAac) {
      size_t n = frame.size();
      // A 16-bit count of header bits (16), then a 13-bit size and a 3-bit index of 0: 200 bytes
      // give 00 10 06 40.
      pl.bytes = {0x00, 0x10, static_cast<uint8_t>(n >> 5), static_cast<uint8_t>((n & 0x1F) << 3)};
    }
    pl.bytes.insert(pl.bytes.end(), frame.begin(), frame.end());
    out.push_back({std::move(pl)});
  }
  return out;
}

}  // namespace devsim
