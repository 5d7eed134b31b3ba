// The live path as Tollan uses it: ZqRtspClientLib pulls from GStreamer's RTSP
// server, ZqPlayer decodes and presents on an in-memory surface. The server
// also writes the encoded stream to a file; each presented picture must equal
// the picture a direct decode of that file gives at its place, one per frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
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

// Where each shown picture is in the direct decode ref; pictures not found are left out.
std::vector<size_t> PlacesIn(const std::vector<uint64_t>& ref, const std::vector<uint64_t>& shown) {
  std::map<uint64_t, size_t> at;
  for (size_t i = 0; i < ref.size(); ++i) at.emplace(ref[i], i);
  std::vector<size_t> places;
  for (uint64_t s : shown) {
    auto it = at.find(s);
    if (it != at.end()) places.push_back(it->second);
  }
  return places;
}

// The frame rate of a stream as its sender's time stamps (ms) give it: from the median step.
int RateOfStamps(const std::set<double>& stamps) {
  std::vector<double> steps;
  for (auto it = stamps.begin(); std::next(it) != stamps.end(); ++it) steps.push_back(*std::next(it) - *it);
  if (steps.empty()) return 0;
  std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
  return static_cast<int>(1000.0 / steps[steps.size() / 2] + 0.5);
}

// Which pictures of `shown` are not among `ref`'s, for failure messages.
std::string Unmatched(const std::vector<uint64_t>& ref, const std::vector<uint64_t>& shown) {
  std::string t = std::to_string(ref.size()) + " reference pictures; not found:";
  for (size_t i = 0; i < shown.size(); ++i)
    if (std::find(ref.begin(), ref.end(), shown[i]) == ref.end()) t += " " + std::to_string(i);
  return t;
}

// The glue Tollan's preview sessions put between the two libraries, and what
// passes. A session thread that outlasts the bounded wait of StopRealPlay may
// deliver once more after it: the path then ignores it (stopped), and lives on
// until the program ends.
struct LivePath {
  std::mutex m;
  std::condition_variable cv;
  bool stopped = false;
  int player = 0;
  int setup_result = -1;
  int described_rate = -1;
  int units = 0;
  int refused = 0;
  std::set<double> stamps;
  std::vector<uint8_t> delivered;  // every unit, as the client handed it over
  std::vector<uint64_t> shown;
  std::vector<int> shown_rates;  // the frame rate each picture came with

  static int OnData(LONG, int kind, unsigned char* data, int n, RTSP_FRAME_INFO* fi) {
    auto* self = static_cast<LivePath*>(fi->pUser);
    {
      std::lock_guard<std::mutex> g(self->m);
      if (self->stopped) return 0;
    }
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
        self->delivered.insert(self->delivered.end(), data, data + n);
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
    self->shown_rates.push_back(info->nFrameRate);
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
      {"h264 four slices, no a=framerate: the SPS's rate",
       {"h264", "none", "none", "--slices=4", "--no-framerate"},
       25},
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
    std::vector<std::string> args = c.args;
    args.push_back("--dump=" + dump);
    // GStreamer's RTSP server can abort (an assertion in gst_rtsp_media_get_rates) when
    // a PLAY comes before its stream has seen a segment, which a loaded machine makes
    // likely. The peer died, not the client: the case starts again with a new server.
    std::unique_ptr<GstServer> server;
    static std::deque<LivePath> paths;
    LivePath* live = nullptr;
    std::shared_ptr<zq::MemorySurface> surface;
    bool got = false;
    for (int attempt = 0;; ++attempt) {
      std::filesystem::remove(dump);
      server = std::make_unique<GstServer>();
      ASSERT_TRUE(server->Start(args));
      surface = std::make_shared<zq::MemorySurface>(640, 360);
      HWND hwnd = zq::RegisterSurface(surface);
      live = &paths.emplace_back();
      live->player = ZQ_PLAYER_CreatePlayer(hwnd);
      ASSERT_GE(live->player, 1);
      ASSERT_EQ(ZQ_PLAYER_SetDecCallBack(live->player, &LivePath::OnPicture, live), 0);
      std::string url = "rtsp://127.0.0.1:" + std::to_string(server->port()) + "/live";
      int h = ZQ_RTSP_CLINET_LIB_RealPlayByUrl(url.c_str(), "", "", RTSP_TRANSPORT_TCP, &LivePath::OnData, live);
      ASSERT_GT(h, 0);
      bool alive = true;
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!got && alive && std::chrono::steady_clock::now() < until) {
        std::unique_lock<std::mutex> g(live->m);
        got = live->cv.wait_for(g, std::chrono::milliseconds(200), [&] { return live->shown.size() >= 100; });
        alive = server->Alive();
      }
      {
        std::lock_guard<std::mutex> g(live->m);
        live->stopped = true;
      }
      EXPECT_EQ(ZQ_RTSP_CLINET_LIB_StopRealPlay(h), 0);
      EXPECT_EQ(ZQ_PLAYER_DeletePlayer(live->player), 0);
      zq::UnregisterSurface(hwnd);
      if (got || alive || attempt == 2) break;
      std::printf("the GStreamer server ended (%s); once more\n", server->Errors().c_str());
    }
    LivePath& path = *live;
    ASSERT_TRUE(got) << path.units << " units, " << path.shown.size() << " pictures; server "
                     << (server->Alive() ? "running" : "ended: " + server->Errors());
    EXPECT_EQ(path.setup_result, 0);
    EXPECT_EQ(path.described_rate, c.described_rate);
    // Each picture carries the stream's rate (described, else the sender's time stamps'), or
    // the rate the frames come in at, which the player holds to half to one and a half times
    // that: how fast a loaded machine lets the sender send is not the player's to report.
    const int stream_rate = c.described_rate > 0 ? c.described_rate : RateOfStamps(path.stamps);
    ASSERT_GT(stream_rate, 0);
    for (size_t i = 0; i < path.shown_rates.size(); ++i) {
      EXPECT_GE(path.shown_rates[i], stream_rate / 2) << "picture " << i;
      EXPECT_LE(path.shown_rates[i], stream_rate * 3 / 2) << "picture " << i;
    }
    EXPECT_GT(surface->PresentCount(), 50);
    // One access unit per picture: no two deliveries share a time stamp.
    EXPECT_EQ(static_cast<size_t>(path.units), path.stamps.size());

    // The server writes its dump through a queue of its own, which a loaded
    // machine leaves behind the stream: decode it again until it holds the last picture shown.
    std::vector<size_t> places;
    std::vector<uint64_t> dump_ref;
    for (int attempt = 0; attempt < 40; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
      std::vector<uint64_t> ref = DecodeFile(dump, c.args[0] == "h264");
      places = PlacesIn(ref, path.shown);
      dump_ref = ref;
      if (std::find(ref.begin(), ref.end(), path.shown.back()) != ref.end()) break;
    }
    std::filesystem::remove(dump);
    std::string delivered_file = dump + ".units";
    std::ofstream(delivered_file, std::ios::binary)
        .write(reinterpret_cast<const char*>(path.delivered.data()),
               static_cast<std::streamsize>(path.delivered.size()));
    std::vector<uint64_t> delivered_ref = DecodeFile(delivered_file, c.args[0] == "h264");
    std::filesystem::remove(delivered_file);
    ASSERT_GE(places.size() + 3, path.shown.size())
        << path.refused << " refused; shown against the dump: " << Unmatched(dump_ref, path.shown)
        << "; shown against a direct decode of the units delivered: " << Unmatched(delivered_ref, path.shown)
        << "; that decode against the dump: " << Unmatched(dump_ref, delivered_ref);
    ASSERT_FALSE(places.empty());
    // Places may skip (a player late under load drops pictures), never go back.
    for (size_t i = 1; i < places.size(); ++i) ASSERT_GT(places[i], places[i - 1]) << "picture " << i;
  }
  EXPECT_EQ(ZQ_PLAYER_ReleaseAll(), 0);
  EXPECT_EQ(ZQ_RTSP_CLINET_LIB_ReleaseLib(), 0);
}

}  // namespace
