// The simulator's server of the platform's stream protocol (what Silvang's
// receiver reads): a clip encoded once and looped, cut into stream packets
// and sent at its frame rate
// - over UDP to every address that sent a hole request ("axoq", 56 bytes, or
//   the 528-byte "AXOQ" open-hole message) to the UDP port;
// - over TCP to every connection that opened with the 12-byte "axoq" head,
//   each packet behind a 12-byte message head;
// - to a multicast group, when one is configured.
// For tests it can lose, duplicate and reorder UDP packets (seeded, so runs
// repeat). One thread does all network work.
//
// Threads: Start/Stop/SetFaults and the accessors from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devsim/rtsp/clip_encoder.h"

namespace devsim {

struct StreamServerOptions {
  VideoClipOptions video;
  AudioCodecKind audio = AudioCodecKind::kPcmu;
  std::string multicast_group;  // empty: none
  uint16_t multicast_port = 0;
  uint32_t first_timestamp = 1000;
};

struct StreamFaults {
  int loss_percent = 0;
  int duplicate_percent = 0;
  int reorder_percent = 0;  // a packet held back and sent after the next one
  uint32_t seed = 1;
};

struct HoleRequest {
  uint64_t at_ms;        // steady clock
  uint16_t port;         // the port the request names
  uint32_t instance;     // nSvrInstHole
  bool vss;              // the 528-byte form
};

class StreamPacketServer {
 public:
  explicit StreamPacketServer(StreamServerOptions options);
  ~StreamPacketServer();
  StreamPacketServer(const StreamPacketServer&) = delete;
  StreamPacketServer& operator=(const StreamPacketServer&) = delete;

  // Encodes the clips (first call) and listens on ip (ports 0: any free one).
  bool Start(const std::string& ip, uint16_t udp_port, uint16_t tcp_port);
  void Stop();
  uint16_t udp_port() const { return udp_port_; }
  uint16_t tcp_port() const { return tcp_port_; }
  void SetFaults(const StreamFaults& faults);

  const VideoClip& video_clip() const { return video_; }
  const AudioClip& audio_clip() const { return audio_; }
  std::vector<HoleRequest> hole_requests() const;
  int tcp_clients() const { return tcp_clients_.load(); }
  // Frames sent so far (video).
  long video_frames_sent() const { return video_sent_.load(); }

 private:
  struct Impl;
  StreamServerOptions options_;
  VideoClip video_;
  AudioClip audio_;
  bool encoded_ = false;
  uint16_t udp_port_ = 0;
  uint16_t tcp_port_ = 0;
  std::atomic<int> tcp_clients_{0};
  std::atomic<long> video_sent_{0};
  mutable std::mutex mutex_;  // hole requests and faults
  std::vector<HoleRequest> holes_;
  StreamFaults faults_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace devsim
