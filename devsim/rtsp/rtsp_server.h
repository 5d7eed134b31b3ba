// The simulator's RTSP server: every simulated device serves its streams at
// "/mpeg4", "/video1" (main), "/mpeg4cif", "/video2" (sub), "/mcast1",
// "/mcast2" (multicast main/sub) and "/audio", over RTP/UDP, RTP interleaved
// in the RTSP connection and multicast, with optional Basic or Digest
// authentication. Clips are encoded once at the first Start and looped; one
// thread serves every connection, so many sessions stay cheap.
//
// Threads: Start/Stop/SetFault and the accessors from any thread; the server
// thread does all network work.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devsim/rtsp/clip_encoder.h"

namespace devsim {

enum class RtspAuthMode { kNone, kBasic, kDigest };

struct RtspServerOptions {
  // The device's accounts; none: no authentication. user/password add one more.
  std::vector<std::pair<std::string, std::string>> accounts;
  std::string user;
  std::string password;
  RtspAuthMode auth = RtspAuthMode::kDigest;
  VideoCodecKind main_codec = VideoCodecKind::kH264;
  VideoCodecKind sub_codec = VideoCodecKind::kH264;
  int main_width = 1280, main_height = 720;
  int sub_width = 640, sub_height = 360;
  // Set: the main clip's second half has this size, announced by its parameter
  // sets in the stream (a camera whose encoding changes while it streams).
  int main_later_width = 0, main_later_height = 0;
  int fps = 25;
  int clip_frames = 50;  // looped
  int gop = 25;
  int slices = 1;
  bool headers_out_of_band = false;  // parameter sets only in the SDP
  AudioCodecKind audio = AudioCodecKind::kPcma;
  int aac_sample_rate = 16000;
  // G.711: 40 ms frames (320 codes) served in a loop instead of the tone, so that
  // a test can tell each frame it hears.
  std::vector<std::vector<uint8_t>> audio_frames;
  // "a=x-dimensions", "a=framerate" and fmtp "config" as the maker's devices send them.
  bool device_sdp = true;
  std::string multicast_group = "239.255.20.1";  // main; sub uses the next address
  uint16_t multicast_port = 16000;
  // Set: the one path (first segment, "/" for none) that DESCRIBE knows; any other gets 404.
  std::string only_path;
  // The device's wall clock, which its sender reports give, less the PC's (a
  // camera set to another time or zone).
  int64_t sender_clock_offset_ms = 0;
  // Called on the server thread once a connection is accepted or a DESCRIBE
  // counted, so that the counters can be followed from outside.
  std::function<void()> on_count;
};

// Misbehaviour for tests.
enum class RtspFault {
  kNone,
  kNoAnswer,               // requests are read and never answered
  kAlways401,              // every request is refused
  kSendBye,                // playing sessions get an RTCP BYE and no more media
  kStopSending,            // sessions stay up but no media flows
  kDropPackets,            // every 20th RTP packet is left out
  kLateFirstSetup,         // the first SETUP of each connection is answered 700 ms late
  kStaleNonce,             // every request is refused, with a fresh Digest nonce marked stale
  kDropAfterFirstPicture,  // a playing connection gets its first picture, then is closed
};

class RtspServer {
 public:
  explicit RtspServer(RtspServerOptions options);
  ~RtspServer();
  RtspServer(const RtspServer&) = delete;
  RtspServer& operator=(const RtspServer&) = delete;

  // Encodes the clips (first call only) and listens on ip:port (0: any free port).
  bool Start(const std::string& ip, uint16_t port);
  void Stop();
  uint16_t port() const;
  void SetFault(RtspFault fault);
  // With main_later_width set: 0 or 1 holds every main video track in that half
  // of the clip (a track plays on into it, then repeats it: its picture size
  // stays); -1, the default, lets the size change every half.
  void HoldMainHalf(int half);

  // The clips served; valid after a successful Start.
  const VideoClip& main_clip() const;
  const VideoClip& sub_clip() const;
  const AudioClip& audio_clip() const;
  // Counters for tests.
  int playing_sessions() const;
  int connections() const;        // accepted
  int describe_requests() const;  // refused ones included
  int receiver_reports() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace devsim
