// A recording server on loopback for the control's tests: it answers SETUP
// and the hole at once (the stream from loopback, port 9 or the one given) and
// hands each PLAY to the test's script, which answers on the connection it is given.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

#include "common/stream_param.h"
#include "common/vss_ctrl_msg.h"
#include "platform/net.h"

namespace silvang_test {

class ScriptedVssServer {
 public:
  // false ends the server's loop.
  using OnPlay = std::function<bool(zq::net::Socket& connection, uint32_t seq)>;

  explicit ScriptedVssServer(OnPlay onPlay, uint16_t streamPort = 9)
      : onPlay_(std::move(onPlay)), streamPort_(streamPort) {
    if (!listener_.Bind(*zq::net::ParseIp("127.0.0.1"), 0) || !listener_.Listen()) return;
    port_ = listener_.LocalEndpoint()->port;
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedVssServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return port_; }
  // The kind of the play being answered (PLAY or DVR_PLAY), for the script.
  uint32_t PlayType() const { return playType_; }

  static zqcommon::VSS_CTRL_MSG Ack(uint32_t type, uint32_t seq) {
    zqcommon::VSS_CTRL_MSG a = zqcommon::MakeVssMsg(zqcommon::kVssAnswer, type, seq, kInstance);
    zqcommon::VssPut32(a, zqcommon::vss::kResult, zqcommon::kVssOk);
    return a;
  }
  // The answer to PLAY with these records (video only without sound): 10 s, first frame at 1000 ms.
  // A device recording's play (DVR_PLAY) is answered the same, as its own kind.
  static zqcommon::VSS_CTRL_MSG PlayAck(uint32_t seq, const zqcommon::OLD_VIDEO_STREAM_PARAM& video,
                                        const zqcommon::OLD_AUDIO_STREAM_PARAM* audio,
                                        uint32_t kind = zqcommon::RTSP_MSG_PLAY_ACK) {
    using namespace zqcommon;
    VSS_CTRL_MSG a = Ack(kind, seq);
    std::memcpy(a.b + vss::kPlayVideo, &video, sizeof video);
    if (audio) std::memcpy(a.b + vss::kPlayAudio, audio, sizeof *audio);
    VssPut32(a, vss::kPlayVideoOnly, audio ? 0 : 1);
    VssPut32(a, vss::kPlayLength, 10);
    VssPut32(a, vss::kPlayFirstStamp, 1000);
    return a;
  }
  // The answer for a camera's H.264 pictures at 25 a second with 8 kHz mono
  // sound of `soundCodec`.
  static zqcommon::VSS_CTRL_MSG CameraPlayAck(uint32_t seq, int width, int height, const char* soundCodec,
                                              uint32_t kind = zqcommon::RTSP_MSG_PLAY_ACK) {
    zqcommon::OLD_VIDEO_STREAM_PARAM v{};
    std::strcpy(v.codec, "H264");
    v.width = width;
    v.height = height;
    v.framerate = 25;
    zqcommon::OLD_AUDIO_STREAM_PARAM a{};
    std::strncpy(a.codec, soundCodec, sizeof a.codec - 1);
    a.samplerate = 8000;
    a.bitspersample = 16;
    a.channels = 1;
    return PlayAck(seq, v, &a, kind);
  }

 private:
  void Run() {
    using namespace zqcommon;
    while (!stop_) {
      zq::net::Socket s = listener_.Accept(50);
      if (!s.valid()) continue;
      CVssMsgFramer framer;
      uint8_t buf[4096];
      for (int n; !stop_ && (n = s.Recv(buf, sizeof buf, 50)) != 0 && n != -1;) {
        if (n < 0) continue;
        framer.Append(buf, size_t(n));
        for (VSS_CTRL_MSG m; framer.Next(&m);) {
          const uint32_t seq = VssGet32(m, vss::kSeq);
          if (VssType(m) == RTSP_MSG_SETUP) {
            VSS_CTRL_MSG setup = Ack(RTSP_MSG_SETUP_ACK, seq);
            VssPut32(setup, vss::kSetupAddress, 0x7F000001);  // host order: the stream from loopback
            VssPut16(setup, vss::kSetupPort, streamPort_);
            s.SendAll(setup.b, kVssMsgSize);
            s.SendAll(Ack(RTSP_MSG_OPENHOLE_ACK, seq).b, kVssMsgSize);
          } else if ((VssType(m) == RTSP_MSG_PLAY || VssType(m) == RTSP_MSG_DVR_PLAY) &&
                     (playType_ = VssType(m), !onPlay_(s, seq))) {
            return;
          }
        }
      }
    }
  }

  static constexpr uint32_t kInstance = 100;
  std::atomic<uint32_t> playType_{0};
  OnPlay onPlay_;
  uint16_t streamPort_;
  zq::net::Socket listener_ = zq::net::Socket::Tcp();
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace silvang_test
