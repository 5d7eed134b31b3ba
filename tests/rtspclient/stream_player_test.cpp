// The live path as Tollan uses it: ZqRtspClientLib pulls from GStreamer's RTSP
// server, ZqPlayer decodes and presents on an in-memory surface. The server
// also writes the encoded stream to a file; each presented picture must equal
// the picture a direct decode of that file gives at its place, one per frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/media_info.h"
#include "gst_server.h"
#include "platform/surface.h"
#include "player/ZqPlayer.h"
#include "rtspclient/ZqRtspClientLib.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using namespace rtsp_test;

// Luma hash, without the first byte: the presenter zeroes it to mark a picture as shown.
uint64_t HashPlane(const uint8_t* p, int stride, int width, int height) {
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < height; ++y)
    for (int x = y == 0 ? 1 : 0; x < width; ++x) h = (h ^ p[static_cast<size_t>(y) * stride + x]) * 1099511628211ull;
  return h;
}

// Luma hashes of every picture of an Annex-B file, in display order.
std::vector<uint64_t> DecodeFile(const std::string& path, bool h264) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  const size_t size = bytes.size() - AV_INPUT_BUFFER_PADDING_SIZE;
  const AVCodec* codec = avcodec_find_decoder(h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
  AVCodecParserContext* parser = av_parser_init(codec->id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<uint64_t> out;
  auto drain = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0)
      out.push_back(HashPlane(frame->data[0], frame->linesize[0], frame->width, frame->height));
  };
  for (size_t pos = 0; pos <= size;) {
    uint8_t* data = nullptr;
    int n = 0;
    int used = av_parser_parse2(parser, ctx, &data, &n, bytes.data() + pos, static_cast<int>(size - pos),
                                AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (used < 0) break;
    if (n > 0) {
      pkt->data = data;
      pkt->size = n;
      avcodec_send_packet(ctx, pkt);
      drain();
    }
    if (pos == size) break;
    pos += static_cast<size_t>(used);
  }
  avcodec_send_packet(ctx, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  av_parser_close(parser);
  return out;
}

// The glue Tollan's preview sessions put between the two libraries, and what passes.
struct LivePath {
  std::mutex m;
  std::condition_variable cv;
  int player = 0;
  int setup_result = -1;
  int described_rate = -1;
  int units = 0;
  int refused = 0;
  std::set<double> stamps;
  std::vector<uint64_t> shown;
  int shown_rate = 0;

  static int OnData(LONG, int kind, unsigned char* data, int n, RTSP_FRAME_INFO* fi) {
    auto* self = static_cast<LivePath*>(fi->pUser);
    if (kind == RTSP_DATA_MEDIA_INFO) {
      STREAM_MEDIA_INFO info;
      std::memcpy(&info, data, sizeof info);
      // Not under our lock: the player's decode callback takes it inside the player's locks.
      int setup = ZQ_PLAYER_SetupDecoder(self->player, 1, &info.stVideo, sizeof info.stVideo);
      std::lock_guard<std::mutex> g(self->m);
      self->described_rate = info.stVideo.nFrameRate;
      self->setup_result = setup;
    } else if (kind == RTSP_DATA_VIDEO) {
      {
        std::lock_guard<std::mutex> g(self->m);
        ++self->units;
        self->stamps.insert(fi->dTimeStamp);
      }
      PLAYER_FRAME_INFO pi{fi->nType, 0, fi->dTimeStamp};
      if (ZQ_PLAYER_DecodeFrame(self->player, 1, data, n, &pi, sizeof pi) != 0) {
        std::lock_guard<std::mutex> g(self->m);
        ++self->refused;
      }
    }
    return 0;
  }
  static int OnPicture(LONG, char* data, LONG, FRAME_INFO* info, void* user, LONG) {
    auto* self = static_cast<LivePath*>(user);
    int32_t stride = 0;
    std::memcpy(&stride, data, 4);
    uint64_t h = HashPlane(reinterpret_cast<uint8_t*>(data) + 16, stride, info->nWidth, info->nHeight);
    std::lock_guard<std::mutex> g(self->m);
    self->shown.push_back(h);
    self->shown_rate = info->nFrameRate;
    self->cv.notify_all();
    return 0;
  }
};

struct PathCase {
  const char* name;
  std::vector<std::string> args;
  int described_rate;  // what the description carries (0: none known)
};

TEST(LiveStreamToPlayer, OnePicturePerFrameEqualToADirectDecode) {
  if (!HaveGstRtspServer()) GTEST_SKIP() << "/usr/bin/python3 cannot import GstRtspServer";
  const PathCase cases[] = {
      {"h264 four slices, no a=framerate: the SPS's rate", {"h264", "none", "none", "--slices=4", "--no-framerate"}, 25},
      {"h264 open gop with b-frames, two slices", {"h264", "none", "none", "--open-gop", "--slices=2"}, 25},
      {"h265 three slices, no a=framerate nor SPS timing: the time stamps' rate",
       {"h265", "none", "none", "--slices=3", "--no-framerate", "--no-sps-timing"},
       0},
  };
  ASSERT_EQ(ZQ_RTSP_CLINET_LIB_InitLib(), 0);
  ASSERT_EQ(ZQ_PLAYER_Init(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dump = ::testing::TempDir() + "/live_path_" + std::to_string(getpid()) + ".bin";
    std::filesystem::remove(dump);
    std::vector<std::string> args = c.args;
    args.push_back("--dump=" + dump);
    GstServer server;
    ASSERT_TRUE(server.Start(args));

    auto surface = std::make_shared<zq::MemorySurface>(640, 360);
    HWND hwnd = zq::RegisterSurface(surface);
    LivePath path;
    path.player = ZQ_PLAYER_CreatePlayer(hwnd);
    ASSERT_GE(path.player, 1);
    ASSERT_EQ(ZQ_PLAYER_SetDecCallBack(path.player, &LivePath::OnPicture, &path), 0);
    std::string url = "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/live";
    int h = ZQ_RTSP_CLINET_LIB_RealPlayByUrl(url.c_str(), "", "", RTSP_TRANSPORT_TCP, &LivePath::OnData, &path);
    ASSERT_GT(h, 0);
    bool got;
    {
      std::unique_lock<std::mutex> g(path.m);
      got = path.cv.wait_for(g, std::chrono::seconds(30), [&] { return path.shown.size() >= 100; });
    }
    EXPECT_EQ(ZQ_RTSP_CLINET_LIB_StopRealPlay(h), 0);
    EXPECT_EQ(ZQ_PLAYER_DeletePlayer(path.player), 0);
    zq::UnregisterSurface(hwnd);
    ASSERT_TRUE(got) << path.units << " units, " << path.shown.size() << " pictures";
    EXPECT_EQ(path.setup_result, 0);
    EXPECT_EQ(path.described_rate, c.described_rate);
    EXPECT_GE(path.shown_rate, 20);
    EXPECT_LE(path.shown_rate, 30);
    EXPECT_GT(surface->PresentCount(), 50);
    // One access unit per picture: no two deliveries share a time stamp.
    EXPECT_EQ(static_cast<size_t>(path.units), path.stamps.size());

    std::vector<uint64_t> ref = DecodeFile(dump, c.args[0] == "h264");
    std::filesystem::remove(dump);
    std::map<uint64_t, size_t> at;
    for (size_t i = 0; i < ref.size(); ++i) at.emplace(ref[i], i);
    // The presented pictures are the direct decode's, in order.
    // The first few may precede the first picture the player could start from.
    std::vector<size_t> places;
    for (uint64_t s : path.shown) {
      auto it = at.find(s);
      if (it != at.end()) places.push_back(it->second);
    }
    ASSERT_GE(places.size() + 3, path.shown.size()) << path.refused << " refused";
    ASSERT_FALSE(places.empty());
    // Places may skip (a player late under load drops pictures), never go back.
    for (size_t i = 1; i < places.size(); ++i) ASSERT_GT(places[i], places[i - 1]) << "picture " << i;
  }
  EXPECT_EQ(ZQ_PLAYER_ReleaseAll(), 0);
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_ReleaseLib(), 0);
}

}  // namespace
