// The control through its dispatch while a page pushes H.264 frames into it:
// the held picture with its size, sound on and off, a click that selects the
// window (and moves the focus between two windows), and playing again after
// StopWithOutWait, a recording into a named file on a fresh profile, and Play
// while a local recording plays or after it has ended. Then the orders a
// page's own handlers bring: a handler that destroys the control or unadvises
// sinks, and a recording server that floods the control with bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "devsim/stream/stream_packetizer.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "silvang/decoder_common.h"
#include "silvang/kw_player_atl.h"
#include "silvang/marvex_avi_file.h"
#include "silvang/play_control.h"
#include "tests/common/glyph_ink.h"
#include "tests/common/oversized_h264.h"
#include "tests/common/proc_self.h"
#include "tests/common/small_disk.h"
#include "tests/common/test_clips.h"
#include "tests/silvang/avi_fixture.h"
#include "tests/silvang/dispatch_fixture.h"
#include "tests/silvang/full_screen_site.h"
#include "tests/silvang/shown_picture.h"

using namespace silvang;
using namespace silvang_test;

namespace {

constexpr int W = 352, H = 288;
constexpr int M = DISPATCH_METHOD_, G = DISPATCH_PROPERTYGET_, P = DISPATCH_PROPERTYPUT_;
constexpr LPARAM kPoint = (100 << 16) | 120;

class DispatchPlay : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ConnectPage(c_, sink_, &log_)); }

  // Pumps the page's events until cond holds, doing a pass's work between; false after ms.
  bool Until(const std::function<bool()>& cond, int ms = 5000, const std::function<void()>& pass = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      c_.obj->PumpEvents();
      if (cond()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      if (pass) pass();
      std::this_thread::sleep_for(std::chrono::milliseconds(pass ? 20 : 10));
    }
  }
  // Pushes the clip frame after frame (its key frames again and again) as a page does, until cond holds.
  bool PushUntil(const std::function<bool()>& cond) {
    return Until(cond, 20000, [this] {
      const zq_test::EncodedFrame& f = clip_.frames[next_ % clip_.frames.size()];
      const FRAME_EXTRA_INFO info{f.key ? 1 : 0, 0, 40.0 * next_++};
      c_.Call(6, {Variant::Bytes(f.data.data(), int32_t(f.data.size())), Variant::I4(int32_t(f.data.size())),
                  Variant::Bytes(&info, sizeof info), Variant::I4(sizeof info)});
    });
  }
  // The page plays a clip of black pictures, to be pushed: a title shows on them in red ink alone.
  void PlayBlackPictures() {
    zq_test::VideoClipSpec black;
    black.frames = 10;
    black.gop = 10;
    black.draw = [](int, zq_test::Picture& p) {
      std::fill(p.y.begin(), p.y.end(), 16);
      std::fill(p.u.begin(), p.u.end(), 128);
      std::fill(p.v.begin(), p.v.end(), 128);
    };
    clip_ = zq_test::EncodeVideo(black);
    ASSERT_EQ(c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)}),
              std::make_pair(S_OK_COM, 0));
    c_.Call(9);
  }
  // The clip's next frame in stream packets, as the recorder takes them.
  void SendInPackets() {
    const zq_test::EncodedFrame& f = clip_.frames[next_ % clip_.frames.size()];
    for (const auto& p : packetizer_.Packetize(f.data.data(), f.data.size(), 0, f.key, uint32_t(40 * next_)))
      c_.Call(8, {Variant::Bytes(p.data(), int32_t(p.size())), Variant::I4(int32_t(p.size()))});
    ++next_;
  }
  bool Played() {
    Variant r;
    c_.obj->Invoke(36, M, {Variant::Bstr("gethaveplayed")}, &r);
    return r.text == "1";
  }
  // How often the page was told this event ("code:text").
  int Seen(const std::string& event) const { return int(std::count(log_.begin(), log_.end(), "page:" + event)); }
  void Click() {
    c_.obj->ForwardWindowMessage(0x201, 1, kPoint);
    c_.obj->ForwardWindowMessage(0x202, 0, kPoint);
  }
  // The window's pixel (B, G, R) at x, y.
  std::array<uint8_t, 3> Pixel(int x, int y) {
    int w, h;
    const auto px = c_.surface->Pixels(&w, &h);
    if (px.empty() || x >= w || y >= h) return {};
    const uint8_t* p = &px[(size_t(y) * w + x) * 4];
    return {p[0], p[1], p[2]};
  }
  bool RedAt(int x, int y) {
    const auto p = Pixel(x, y);
    return p[2] > 150 && p[1] < 100 && p[0] < 100;
  }

  Env env_;
  Sink sink_;  // outlives the control, which holds it
  Control c_;
  std::vector<std::string> log_;
  zq_test::Clip clip_ = zq_test::EncodeVideo("libx264", W, H, 20, 10);
  size_t next_ = 0;
  devsim::StreamPacketizer packetizer_;
};

TEST_F(DispatchPlay, HeldPictureSizesTheConversionAndAClickSelectsTheWindow) {
  ASSERT_EQ(c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)}),
            std::make_pair(S_OK_COM, 0));
  EXPECT_EQ(c_.Call(19, {Variant::I4(1)}, P).first, S_FALSE_COM);  // AudioIsOn in STOP
  EXPECT_EQ(c_.Call(9), std::make_pair(S_OK_COM, -4));             // Play, video only
  // AudioIsOn put while playing: S_OK, and the get reads it back.
  for (int on : {1, 0}) {
    EXPECT_EQ(c_.Call(19, {Variant::I4(on)}, P).first, S_OK_COM) << on;
    EXPECT_EQ(c_.Call(19, {}, G), std::make_pair(S_OK_COM, on)) << on;
  }

  std::vector<uint8_t> buffer(W * H * 2);
  int32_t width = -5, height = -5;
  auto frameBuffer = [&] {
    return c_
        .Call(43, {Variant::Bytes(buffer.data(), int32_t(buffer.size())), Variant::I4(int32_t(buffer.size())),
                   Variant::I4Ref(&width), Variant::I4Ref(&height)})
        .second;
  };
  int32_t len = -1;
  ASSERT_TRUE(PushUntil([&] { return (len = frameBuffer()) > 0; }));
  EXPECT_EQ(width, W);
  EXPECT_EQ(height, H);
  // A buffer claimed longer than it is is read as the block it is: too short, nothing copied.
  std::vector<uint8_t> small(64);
  EXPECT_EQ(c_.Call(43, {Variant::Bytes(small.data(), 64), Variant::I4(W * H * 2), Variant::I4Ref(&width),
                         Variant::I4Ref(&height)})
                .second,
            -1);
  EXPECT_EQ(width, 0);
  // The page sizes its RGB buffer from the answer and converts the picture.
  const int stride = (24 * W / 8 + 3) / 4 * 4;
  std::vector<uint8_t> rgb(size_t(stride) * H);
  frameBuffer();
  EXPECT_EQ(c_.Call(44, {Variant::I4(24), Variant::I4(width), Variant::I4(height), Variant::Bytes(buffer.data(), len),
                         Variant::Bytes(rgb.data(), int32_t(rgb.size()))})
                .second,
            1);
  const auto [lo, hi] = std::minmax_element(rgb.begin(), rgb.end());
  EXPECT_GT(*hi - *lo, 100);  // the textured picture, not a plain fill

  // Without border drawing a click selects nothing.
  Click();
  EXPECT_EQ(c_.Call(21, {}, G), std::make_pair(S_OK_COM, 0));
  // With it, a click selects the window: event 2 once, the flag, and the red border.
  EXPECT_EQ(c_.Call(30, {Variant::I4(1)}).second, 1);
  Click();
  Click();
  ASSERT_TRUE(Until([&] { return Seen("2:Focus Change value to=1") == 1; }));
  EXPECT_EQ(c_.Call(21, {}, G), std::make_pair(S_OK_COM, 1));
  EXPECT_TRUE(Until([&] { return RedAt(0, H / 2) && RedAt(W / 2, 0); }))
      << int(Pixel(0, H / 2)[2]) << "," << int(Pixel(0, H / 2)[1]);
  // The page moves the focus away: event 2 again, and the border goes.
  c_.Call(18, {Variant::I4(0)});
  ASSERT_TRUE(Until([&] { return Seen("2:Focus Change value to=0") == 1; }));
  EXPECT_EQ(c_.Call(21, {}, G), std::make_pair(S_OK_COM, 0));
  EXPECT_TRUE(Until([&] { return !RedAt(0, H / 2); }));
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(), [](const std::string& e) { return e.rfind("page:2:", 0) == 0; }),
            2);
  c_.Call(17);
}

// The page's title in Chinese, Korean or Polish shows its own glyphs over the
// picture (a black one here): as pango lays the text out with its font fallback.
TEST_F(DispatchPlay, TitlesShowTheirOwnGlyphsInEveryLanguage) {
  ASSERT_NO_FATAL_FAILURE(PlayBlackPictures());
  for (const char* text : {"Cam 1 \xE6\xB5\x8B\xE8\xAF\x95", "\xEC\xB9\xB4\xEB\xA9\x94\xEB\x9D\xBC 1",
                           "\xC5\x81\xC3\xB3\x64\xC5\xBA \xC4\x85\xC4\x99"}) {
    SCOPED_TRACE(text);
    int unknown = -1;
    const zq_test::InkMask expected = zq_test::PangoRedText(text, 16, &unknown);
    ASSERT_EQ(unknown, 0) << "no installed font has every glyph";
    ASSERT_EQ(c_.Call(3, {Variant::Bstr(std::string(text) + "\r\n"), Variant::I4(20), Variant::I4(40), Variant::I4(1)}),
              std::make_pair(S_OK_COM, 0));
    double difference = 1;
    EXPECT_TRUE(PushUntil([&] {
      int w = 0, h = 0;
      const auto px = c_.surface->Pixels(&w, &h);
      if (w != W || h != H) return false;
      difference = zq_test::InkDifference(zq_test::RedInk(px, W, 0, 0, W, H), expected);
      return difference < 0.1;
    })) << "differing share "
        << difference;
  }
  c_.Call(17);
}

// A Chinese title of eight lines over the 255 bytes the control keeps: the six
// that fit are drawn whole, the seventh with the characters that fit (the
// bound falls inside one), the eighth not at all.
TEST_F(DispatchPlay, LongChineseTitlesKeepTheLinesThatFit) {
  ASSERT_NO_FATAL_FAILURE(PlayBlackPictures());
  // "第k路 ：前门停车场入口东": 35 bytes and the break.
  const std::string road = "\xE7\xAC\xAC", lu = "\xE8\xB7\xAF \xEF\xBC\x9A";
  const std::string body =
      "\xE5\x89\x8D\xE9\x97\xA8\xE5\x81\x9C\xE8\xBD\xA6\xE5\x9C\xBA\xE5\x85\xA5\xE5\x8F\xA3\xE4\xB8\x9C";
  std::string title;
  std::vector<std::string> drawn;
  for (int k = 1; k <= 8; ++k) {
    const std::string line = road + std::to_string(k) + lu + body;
    title += line + "\r\n";
    if (k <= 6) drawn.push_back(line);
  }
  ASSERT_GT(title.size(), 255u);
  drawn.push_back(road + "7" + lu + body.substr(0, 18));  // six of its eight characters
  constexpr int kX = 20, kY = 40, kStep = 20;
  ASSERT_EQ(c_.Call(3, {Variant::Bstr(title), Variant::I4(kX), Variant::I4(kY), Variant::I4(1)}),
            std::make_pair(S_OK_COM, 0));
  std::vector<zq_test::InkMask> expected;
  for (const std::string& line : drawn) {
    int unknown = -1;
    expected.push_back(zq_test::PangoRedText(line, 16, &unknown));
    ASSERT_EQ(unknown, 0) << "no installed font has every glyph";
  }
  std::vector<double> difference(drawn.size(), 1);
  bool eighthEmpty = false;
  EXPECT_TRUE(PushUntil([&] {
    int w = 0, h = 0;
    const auto px = c_.surface->Pixels(&w, &h);
    if (w != W || h != H) return false;
    bool all = true;
    for (size_t i = 0; i < drawn.size(); ++i) {
      difference[i] =
          zq_test::InkDifference(zq_test::RedInk(px, W, kX, kY + kStep * int(i), W - kX, kStep), expected[i]);
      all = all && difference[i] < 0.1;
    }
    const zq_test::InkMask eighth = zq_test::RedInk(px, W, 0, kY + kStep * 7, W, H - kY - kStep * 7);
    eighthEmpty = std::count(eighth.on.begin(), eighth.on.end(), 1) == 0;
    return all && eighthEmpty;
  })) << "differing shares of the lines: "
      << testing::PrintToString(difference) << (eighthEmpty ? "" : "; ink below the seventh line");
  c_.Call(17);
}

// An interlaced stream the page pushes, one key picture then predicted ones:
// every picture the control holds is a direct decode's, filtered on a copy.
TEST_F(DispatchPlay, InterlacedPicturesAreFilteredCopies) {
  zq_test::VideoClipSpec spec;
  spec.frames = 40;
  spec.gop = 40;
  spec.interlaced = true;
  clip_ = zq_test::EncodeVideo(spec);
  std::map<uint64_t, size_t> shown;  // checksum -> picture index
  for (const auto& p : zq_test::DecodeDirect("h264", clip_)) {
    ASSERT_TRUE(p.interlaced);
    shown.emplace(AsShown(p).Checksum(), shown.size());
  }
  ASSERT_EQ(shown.size(), clip_.frames.size());
  ASSERT_EQ(c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)}),
            std::make_pair(S_OK_COM, 0));
  EXPECT_EQ(c_.Call(9), std::make_pair(S_OK_COM, -4));
  std::vector<uint8_t> buffer(W * H * 2);
  std::set<size_t> held;
  int unknown = 0;
  // Frames pushed before the codec is open are dropped: the clip goes round until its last picture is held.
  EXPECT_TRUE(PushUntil([&] {
    int32_t width = 0, height = 0;
    const int32_t len =
        c_.Call(43, {Variant::Bytes(buffer.data(), int32_t(buffer.size())), Variant::I4(int32_t(buffer.size())),
                     Variant::I4Ref(&width), Variant::I4Ref(&height)})
            .second;
    if (len <= 0) return false;
    const auto it = shown.find(zq_test::PictureFromRecord(buffer.data(), len, W, H).Checksum());
    if (it == shown.end()) return ++unknown, false;
    held.insert(it->second);
    return it->second + 1 == clip_.frames.size();
  })) << held.size()
      << " pictures held";
  EXPECT_EQ(unknown, 0) << "held pictures that are no filtered decode";
  c_.Call(17);
}

// A page with two windows that lets a click choose one: on a window's focus event it takes the
// focus from the other. Each click tells the page once; the border follows the last click.
TEST(DispatchFocus, AClickMovesTheFocusBetweenTwoWindows) {
  Env env;
  std::vector<std::string> log;
  Sink sinks[2];
  Control windows[2];
  for (int i = 0; i < 2; ++i) {
    Control& other = windows[1 - i];
    sinks[i].name = i == 0 ? "a" : "b";
    sinks[i].log = &log;
    sinks[i].onEvent = [&other](int code, const std::string& text) {
      if (code == 2 && text == "Focus Change value to=1") other.Call(18, {Variant::I4(0)});
    };
    uint32_t cookie;
    ASSERT_EQ(windows[i].obj->ConnectionPoint()->Advise(&sinks[i], &cookie), S_OK_COM);
    windows[i].Call(5, {Variant::Bstr(VideoRecordText()), Variant::I4(312), Variant::I4(0)});
    windows[i].Call(9);
    EXPECT_EQ(windows[i].Call(30, {Variant::I4(1)}).second, 1);
  }
  auto click = [&](int i) {
    windows[i].obj->ForwardWindowMessage(0x201, 1, kPoint);
    windows[i].obj->ForwardWindowMessage(0x202, 0, kPoint);
    for (int pass = 0; pass < 3; ++pass)  // an event fired may cause one in the other window
      for (Control& w : windows) w.obj->PumpEvents();
  };
  auto focus = [&](int i) { return windows[i].Call(21, {}, G).second; };
  auto events = [&] {
    std::vector<std::string> out;
    for (const std::string& e : log)
      if (e.find(":mouse:") == std::string::npos) out.push_back(e);
    log.clear();
    return out;
  };
  click(0);
  EXPECT_EQ(events(), (std::vector<std::string>{"a:2:Focus Change value to=1"}));
  EXPECT_EQ(std::make_pair(focus(0), focus(1)), std::make_pair(1, 0));
  click(1);
  EXPECT_EQ(events(), (std::vector<std::string>{"b:2:Focus Change value to=1", "a:2:Focus Change value to=0"}));
  EXPECT_EQ(std::make_pair(focus(0), focus(1)), std::make_pair(0, 1));
  click(1);
  EXPECT_TRUE(events().empty());
  for (Control& w : windows) w.Call(17);
}

// Running out of pictures tells the page (event 4) on the first play of a live stream;
// after Stop and Play the control goes back to loading without telling it.
TEST_F(DispatchPlay, RunningOutIsToldOnlyBeforeTheFirstStop) {
  const std::string outOfPictures = "4:Not Find Buffer,Enter Load Buffer And Wait!";
  const Variant video = Variant::Bstr(VideoRecordText("H264", W, H));
  auto status = [&] { return c_.Call(28).second; };
  c_.Call(5, {video, Variant::I4(312), Variant::I4(0)});
  c_.Call(9);
  ASSERT_TRUE(PushUntil([&] { return status() == 7; }));  // playing
  EXPECT_TRUE(Until([&] { return Seen(outOfPictures) == 1; }, 10000));
  c_.Call(17);
  c_.Call(5, {video, Variant::I4(312), Variant::I4(0)});
  c_.Call(9);
  // Playing again, as the page's own stream: said so on every poll while pictures flow.
  ASSERT_TRUE(PushUntil([&] { return status() == 7 && Played(); }));
  int stopped = 0;
  const size_t more = next_ + 30;
  ASSERT_TRUE(PushUntil([&] {
    stopped += Played() && status() == 1;
    return next_ >= more;
  }));
  EXPECT_EQ(stopped, 0);
  EXPECT_TRUE(Until([&] { return status() == 6; }, 10000));  // loading, no picture for 500 ms
  EXPECT_EQ(Seen(outOfPictures), 1);
  c_.Call(17);
}

TEST_F(DispatchPlay, PlaysAgainAfterStopWithOutWait) {
  const Variant video = Variant::Bstr(VideoRecordText("H264", W, H)), audio = Variant::Bstr(AudioRecordText());
  const uint32_t loopback = 0x0100007F;
  c_.Call(5, {video, Variant::I4(312), Variant::I4(0)});
  c_.Call(5, {audio, Variant::I4(52), Variant::I4(1)});
  ASSERT_EQ(c_.Call(9), std::make_pair(S_OK_COM, 0));
  ASSERT_TRUE(PushUntil([&] { return Played(); }));

  EXPECT_EQ(c_.Call(26), std::make_pair(S_OK_COM, 0));  // StopWithOutWait: both output threads end
  // The video output thread leaves the control stopped on its way out.
  int status = 0;
  for (int i = 0; i < 500 && (status = c_.Call(28).second) != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(status, 1);
  // The audio setup starts the audio output thread again; pushed sound is refused while stopped.
  c_.Call(5, {audio, Variant::I4(52), Variant::I4(1)});
  const uint8_t pcm[160] = {};
  const FRAME_EXTRA_INFO info{0, 0, 0};
  EXPECT_EQ(c_.Call(7, {Variant::Bytes(pcm, 160), Variant::I4(160), Variant::Bytes(&info, 16), Variant::I4(16)}),
            std::make_pair(S_FALSE_COM, 100));
  c_.Call(17);
  // Stopped without a video output thread: SetVideoParameter refuses; the video setup starts the thread.
  const std::vector<Variant> network = {Variant::UI4(0), Variant::I4(5000), Variant::UI4(loopback), Variant::I4(9),
                                        Variant::I4(0)};
  EXPECT_EQ(c_.Call(10, network), std::make_pair(S_FALSE_COM, -10));
  EXPECT_EQ(c_.Call(5, {video, Variant::I4(312), Variant::I4(0)}), std::make_pair(S_OK_COM, 0));
  EXPECT_EQ(c_.Call(10, network), std::make_pair(S_OK_COM, 0));
  c_.Call(17);  // back to frames from the page

  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ASSERT_FALSE(Played());
  c_.Call(5, {video, Variant::I4(312), Variant::I4(0)});
  c_.Call(5, {audio, Variant::I4(52), Variant::I4(1)});
  ASSERT_EQ(c_.Call(9), std::make_pair(S_OK_COM, 0));
  EXPECT_TRUE(PushUntil([&] { return Played(); }));
  c_.Call(17);
}

// The pictures FFmpeg decodes from a file (its first video stream), with their size; -1 when it cannot open it.
int DecodedPictures(const std::string& path, int* width, int* height) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return -1;
  int pictures = -1;
  const AVCodec* codec = nullptr;
  const int stream = avformat_find_stream_info(format, nullptr) >= 0
                         ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)
                         : -1;
  AVCodecContext* context = stream >= 0 ? avcodec_alloc_context3(codec) : nullptr;
  if (context && avcodec_parameters_to_context(context, format->streams[stream]->codecpar) >= 0 &&
      avcodec_open2(context, codec, nullptr) == 0) {
    pictures = 0;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receive = [&] {
      while (avcodec_receive_frame(context, frame) == 0) {
        ++pictures;
        *width = frame->width;
        *height = frame->height;
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == stream && avcodec_send_packet(context, packet) == 0) receive();
      av_packet_unref(packet);
    }
    avcodec_send_packet(context, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
  avcodec_free_context(&context);
  avformat_close_input(&format);
  return pictures;
}

// A page records into a file it names on a profile that has no data folder
// yet (its documents folder named in Korean): the folder is made, and FFmpeg
// decodes the recording, the pictures the page sent in stream packets.
TEST_F(DispatchPlay, RecordsIntoANamedFileOnAFreshProfile) {
  const std::string documents = env_.folder + "/문서";
  setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
  c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)});
  c_.Call(9);
  ASSERT_FALSE(zq::PathExists(documents + "/Silvang"));
  auto send = [&] { SendInPackets(); };
  ASSERT_TRUE(Until([&] { return Played(); }, 20000, send));
  ASSERT_EQ(c_.Call(33, {Variant::Bstr("录像 clip.avi")}), std::make_pair(S_OK_COM, 0));
  const size_t recordedFrom = next_;
  EXPECT_TRUE(Until([&] { return next_ >= recordedFrom + 40; }, 20000, send));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last frames through the sorter
  EXPECT_EQ(c_.Call(34), std::make_pair(S_OK_COM, 0));
  int width = 0, height = 0;
  EXPECT_GE(DecodedPictures(documents + "/Silvang/录像 clip.avi", &width, &height), 30);
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(W, H));
  c_.Call(17);
}

// The recordings under a folder, by path.
std::set<std::string> RecordingsUnder(const std::string& folder) {
  std::set<std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->path().extension() == ".avi") files.insert(it->path().string());
  return files;
}

std::string Repeated(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// A page records under names of CJK characters (three bytes each in UTF-8),
// the first time on a control that never recorded: a name the file system
// holds is used, as a capture folder or as the page's own folder or file; one
// it cannot hold is refused at the call, and nothing is recorded anywhere,
// least of all into the folder of the recording before.
TEST_F(DispatchPlay, RecordingNamesAreAsLongAsTheFileSystemHolds) {
  const std::string data = silvang::CKWPlayerAtl::UserDataFolder();
  const std::string longest = Repeated("文档", 42);        // 252 bytes: a name holds 255
  const std::string tooLong = Repeated("문서", 43);        // 258 bytes
  const std::string file = Repeated("录像", 41) + ".avi";  // 250 bytes
  struct Case {
    const char* what;
    std::string captureDir, startRecord;
    int32_t ret;
    std::string folder;  // where the recording lands
  } cases[] = {
      {"a long capture folder", longest, "", 0, data + "/" + longest},
      {"a long file name", "", file, 0, data},
      {"a long folder of the page's", "", Repeated("문서", 42), 0, data + "/" + Repeated("문서", 42)},
      {"a capture folder too long", tooLong, "", -103, ""},
      {"a file name too long", "", tooLong + ".avi", -103, ""},
      {"a folder of the page's too long", "", tooLong, -103, ""},
  };
  c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)});
  c_.Call(9);
  auto send = [&] { SendInPackets(); };
  ASSERT_TRUE(Until([&] { return Played(); }, 20000, send));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (!k.captureDir.empty()) {
      ASSERT_EQ(c_.Call(31, {Variant::I4(0), Variant::Bstr(k.captureDir)}), std::make_pair(S_OK_COM, 0));
    }
    const std::set<std::string> before = RecordingsUnder(data);
    const int ended = Seen("21:record end");
    EXPECT_EQ(c_.Call(33, {Variant::Bstr(k.startRecord)}), std::make_pair(S_OK_COM, k.ret));
    const size_t from = next_;
    EXPECT_TRUE(Until([&] { return next_ >= from + 20; }, 20000, send));
    EXPECT_EQ(c_.Call(34), std::make_pair(S_OK_COM, 0));
    ASSERT_TRUE(Until([&] { return Seen("21:record end") == ended + (k.ret == 0); }));
    std::set<std::string> made = RecordingsUnder(data);
    for (const std::string& f : before) made.erase(f);
    if (k.ret != 0) {
      EXPECT_TRUE(made.empty()) << *made.begin();
      continue;
    }
    ASSERT_EQ(made.size(), 1u);
    const std::string path = *made.begin();
    EXPECT_EQ(std::filesystem::path(path).parent_path().string(), k.folder);
    int width = 0, height = 0;
    EXPECT_GE(DecodedPictures(path, &width, &height), 10);
  }
  c_.Call(17);
}

// A recording the control made into its capture folder (a subfolder of the
// data folder, here named in Chinese) plays by its name in that folder, under
// a Korean name too, and by the path GetCaptureDir answered. A name leading out
// of the data folder does not play, not even through a link inside it, though
// it names the same recording.
TEST_F(DispatchPlay, RecordingsOfTheCaptureFolderPlayBack) {
  namespace fs = std::filesystem;
  const std::string data = silvang::CKWPlayerAtl::UserDataFolder();
  c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)});
  c_.Call(9);
  auto send = [&] { SendInPackets(); };
  ASSERT_TRUE(Until([&] { return Played(); }, 20000, send));
  ASSERT_EQ(c_.Call(31, {Variant::I4(0), Variant::Bstr("\xE6\x96\x87\xE6\xA1\xA3")}), std::make_pair(S_OK_COM, 0));
  Variant dir;
  ASSERT_EQ(c_.obj->Invoke(32, M, {}, &dir), S_OK_COM);
  ASSERT_EQ(c_.Call(33, {Variant::Bstr("")}), std::make_pair(S_OK_COM, 0));
  const size_t from = next_;
  EXPECT_TRUE(Until([&] { return next_ >= from + 20; }, 20000, send));
  EXPECT_EQ(c_.Call(34), std::make_pair(S_OK_COM, 0));
  ASSERT_TRUE(Until([&] { return Seen("21:record end") == 1; }));
  c_.Call(17);
  const std::set<std::string> made = RecordingsUnder(dir.text);
  ASSERT_EQ(made.size(), 1u);
  const std::string name = fs::path(*made.begin()).filename().string();
  const std::string korean = "\xEB\x85\xB9\xED\x99\x94 1-av.avi";
  fs::copy_file(*made.begin(), dir.text + "/" + korean);
  // The same recording outside the data folder, and links to it from inside.
  const std::string outside = fs::path(data).parent_path().string() + "/outside";
  fs::create_directories(outside);
  fs::copy_file(*made.begin(), outside + "/" + name);
  fs::create_symlink(outside + "/" + name, dir.text + "/link-av.avi");
  fs::create_directory_symlink(outside, data + "/out");
  const std::string folder = "\xE6\x96\x87\xE6\xA1\xA3/";
  const struct {
    std::string name;
    bool plays;
  } cases[] = {
      {folder + name, true},
      {dir.text + "/" + name, true},
      {folder + korean, true},
      {folder + "../" + folder + name, false},
      {folder + "../../outside/" + name, false},
      {outside + "/" + name, false},
      {folder + "link-av.avi", false},
      {"out/" + name, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(c_.Call(24, {Variant::Bstr(k.name)}), std::make_pair(k.plays ? S_OK_COM : S_FALSE_COM, k.plays ? 0 : -1));
    if (k.plays) {
      EXPECT_TRUE(Until([&] { return c_.Call(28).second == 8; }, 20000));  // played to its end
    }
    c_.Call(17);
  }
}

// A stream faster than 120 frames a second records with its rate, which
// FFmpeg reads, and the control plays the recording back; a declared rate
// faster than any recording holds is written as the fastest one, which plays.
TEST_F(DispatchPlay, FastStreamsRecordWithTheirRateAndPlayBack) {
  struct Case {
    int declared, written;
  } cases[] = {{150, 150}, {900, 900}, {5000, 900}};
  ASSERT_TRUE(zq::CreateFolders(silvang::CKWPlayerAtl::UserDataFolder()));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.declared);
    silvang::VIDEO_STREAM_PARAM v{};
    std::strcpy(v.codec, "H264");
    v.width = W;
    v.height = H;
    v.framerate = k.declared;
    ASSERT_EQ(c_.Call(5, {Variant::Bstr(RecordText(v)), Variant::I4(312), Variant::I4(0)}),
              std::make_pair(S_OK_COM, 0));
    c_.Call(9);
    auto send = [&] { SendInPackets(); };
    ASSERT_TRUE(Until([&] { return Played(); }, 20000, send));
    const std::string name = "fast" + std::to_string(k.declared) + ".avi";
    ASSERT_EQ(c_.Call(33, {Variant::Bstr(name)}), std::make_pair(S_OK_COM, 0));
    const size_t from = next_;
    EXPECT_TRUE(Until([&] { return next_ >= from + 30; }, 20000, send));
    EXPECT_EQ(c_.Call(34), std::make_pair(S_OK_COM, 0));
    c_.Call(17);
    const std::string path = silvang::CKWPlayerAtl::UserDataFolder() + "/" + name;
    AVFormatContext* format = nullptr;
    ASSERT_EQ(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(stream, 0);
    // The header's rate (r_frame_rate is the H.264 stream's own timing).
    const AVRational rate = format->streams[stream]->avg_frame_rate;
    avformat_close_input(&format);
    EXPECT_EQ(std::make_pair(rate.num, rate.den), std::make_pair(k.written, 1));
    EXPECT_EQ(c_.Call(24, {Variant::Bstr(name)}), std::make_pair(S_OK_COM, 0));
    EXPECT_TRUE(Until([&] { return c_.Call(28).second == 8; }, 20000));  // played to its end
    c_.Call(17);
  }
}

// The disk the page records onto fills: the page is told that the recording
// ended on a failed write, IsRecording drops, StopRecord has nothing left to
// end, and the recording up to the full disk is read by the control's reader
// and decoded by FFmpeg, every picture it holds.
TEST_F(DispatchPlay, AFullDiskEndsTheRecordingToldAndPlayable) {
  zq_test::SmallDisk disk("160k");
  if (!disk.mounted) GTEST_SKIP() << "no mount namespace to make a small disk in (run through ./test)";
  setenv("XDG_DOCUMENTS_DIR", disk.path.c_str(), 1);
  c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)});
  c_.Call(9);
  auto send = [&] { SendInPackets(); };
  ASSERT_TRUE(Until([&] { return Played(); }, 20000, send));
  ASSERT_EQ(c_.Call(33, {Variant::Bstr("clip.avi")}), std::make_pair(S_OK_COM, 0));
  EXPECT_TRUE(Until([&] { return c_.Call(35, {}, G).second == 0; }, 20000, send));
  EXPECT_TRUE(Until([&] { return Seen("21:record end, write failed") == 1; }));
  EXPECT_EQ(Seen("21:record end"), 0);
  EXPECT_EQ(c_.Call(34), std::make_pair(S_OK_COM, 0));
  const std::string path = disk.path + "/Silvang/clip.avi";
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  uint8_t head[52] = {};
  EXPECT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
  std::fclose(f);
  uint32_t kept;
  std::memcpy(&kept, head + 48, 4);
  EXPECT_GE(kept, 3u);
  silvang::CMarvexAviFile reader;
  EXPECT_EQ(reader.Open(path.c_str()), 1);
  int width = 0, height = 0;
  EXPECT_EQ(DecodedPictures(path, &width, &height), int(kept));
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(W, H));
  c_.Call(17);
}

// A snapshot onto a full disk fails alone: the call answers, no file or part
// of one is left, the page is told of no snapshot, and the pictures go on.
// Once the disk has room the next snapshot is written and told.
TEST_F(DispatchPlay, SnapshotsOntoAFullDiskLeaveNothingAndThePicturesGoOn) {
  zq_test::SmallDisk disk("64k");
  if (!disk.mounted) GTEST_SKIP() << "no mount namespace to make a small disk in (run through ./test)";
  setenv("XDG_DOCUMENTS_DIR", disk.path.c_str(), 1);
  const std::string shots = disk.path + "/Silvang/shots";
  ASSERT_TRUE(zq::CreateFolders(shots));
  zq_test::FillDisk(disk.path + "/filler");
  c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)});
  c_.Call(9);
  ASSERT_TRUE(PushUntil([&] { return Played(); }));
  auto told = [&] {
    return std::count_if(log_.begin(), log_.end(), [](const std::string& e) { return e.rfind("page:7:", 0) == 0; });
  };
  EXPECT_EQ(c_.Call(16, {Variant::Bstr("shots")}), std::make_pair(S_OK_COM, 0));
  const int shown = c_.surface->PresentCount();
  ASSERT_TRUE(PushUntil([&] { return c_.surface->PresentCount() >= shown + 10; }));
  EXPECT_EQ(zq_test::FilesBelow(disk.path), std::vector<std::string>{"filler"});
  EXPECT_EQ(told(), 0);
  std::filesystem::remove(disk.path + "/filler");
  EXPECT_EQ(c_.Call(16, {Variant::Bstr("shots")}), std::make_pair(S_OK_COM, 0));
  EXPECT_TRUE(PushUntil([&] { return told() == 1; }));
  EXPECT_EQ(zq_test::FilesBelow(shots).size(), 1u);
  c_.Call(17);
}

// Twelve key frames whose SPS declares 16000 x 16000 are refused before the
// codec sets up for them: memory stays bounded and the stream's next plain
// key picture plays at its own size.
TEST_F(DispatchPlay, OversizedPicturesAreRefusedAndTheNextKeyPicturePlays) {
  const long peakBefore = zq_test::StatusKib("VmHWM:");
  c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)});
  c_.Call(9);
  ASSERT_TRUE(PushUntil([&] { return Played(); }));
  const std::vector<uint8_t> huge = zq_test::OversizedH264AccessUnit();
  for (int i = 0; i < 12; ++i) {
    const FRAME_EXTRA_INFO info{1, 0, 40.0 * next_++};
    c_.Call(6, {Variant::Bytes(huge.data(), int32_t(huge.size())), Variant::I4(int32_t(huge.size())),
                Variant::Bytes(&info, sizeof info), Variant::I4(sizeof info)});
  }
  next_ = 0;  // the clip again from its key frame
  const int shown = c_.surface->PresentCount();
  ASSERT_TRUE(PushUntil([&] { return c_.surface->PresentCount() >= shown + 10; }));
  std::vector<uint8_t> buffer(W * H * 2);
  int32_t width = 0, height = 0;
  EXPECT_GT(c_.Call(43, {Variant::Bytes(buffer.data(), int32_t(buffer.size())), Variant::I4(int32_t(buffer.size())),
                         Variant::I4Ref(&width), Variant::I4Ref(&height)})
                .second,
            0);
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(W, H));
  // One picture of that size is 384 MB.
  EXPECT_LT(zq_test::StatusKib("VmHWM:") - peakBefore, 200 * 1024) << "peak grew from " << peakBefore << " kB";
  c_.Call(17);
}

// Play while a local recording plays, or after it has ended, ends the file's
// playback first and then answers as for a control without a stream set up.
TEST_F(DispatchPlay, PlayEndsALocalRecordingFirst) {
  struct Case {
    const char* name;
    int seconds;
    int32_t statusBefore;  // 7 playing, 8 the file has ended
  } cases[] = {{"playing", 30, 7}, {"ended", 1, 8}};
  silvang_test::ClipSpec clip;
  clip.keyEvery = 10;
  ASSERT_TRUE(zq::CreateFolders(silvang::CKWPlayerAtl::UserDataFolder()));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    clip.seconds = k.seconds;
    const std::string name = std::string(k.name) + ".avi";
    ASSERT_TRUE(silvang_test::WriteClip(silvang::CKWPlayerAtl::UserDataFolder() + "/" + name, clip));
    ASSERT_EQ(c_.Call(24, {Variant::Bstr(name)}), std::make_pair(S_OK_COM, 0));
    ASSERT_TRUE(Until([&] { return c_.Call(28).second == k.statusBefore; }, 20000));
    EXPECT_EQ(c_.Call(9), std::make_pair(S_FALSE_COM, -4));
    EXPECT_EQ(c_.obj->PlayBar(), nullptr);  // the file's thread has ended
    EXPECT_EQ(c_.Call(28).second, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(c_.Call(28).second, 1);  // and nothing waits for a stream
  }
}

// Recordings with a long chunk in their last group of pictures play to their
// end through the page: one as long as the recorder may write, one longer
// than it ever writes (passed over, with no key frame behind it).
// A host's bar window holds the bar PlayBar() gave it and looks at it on its
// own timer, which may come before the host asks again after a Destroy: the
// bar stays what it was until the object's release.
TEST_F(DispatchPlay, ABarTheHostHoldsOutlivesDestroy) {
  silvang_test::ClipSpec clip;
  clip.seconds = 30;
  ASSERT_TRUE(zq::CreateFolders(silvang::CKWPlayerAtl::UserDataFolder()));
  ASSERT_TRUE(silvang_test::WriteClip(silvang::CKWPlayerAtl::UserDataFolder() + "/held.avi", clip));
  ASSERT_EQ(c_.Call(24, {Variant::Bstr("held.avi")}), std::make_pair(S_OK_COM, 0));
  ASSERT_TRUE(Until([&] { return c_.obj->PlayBar() && c_.obj->PlayBar()->Total() == 30; }));
  CPlayControl* bar = c_.obj->PlayBar();
  c_.obj->Destroy();
  EXPECT_EQ(c_.obj->PlayBar(), nullptr);
  EXPECT_EQ(bar->Total(), 30);
  EXPECT_FALSE(bar->OnTimerHide(zq::GetTickCount(), true, true));
  bar->SetShown(false);
}

TEST_F(DispatchPlay, RecordingsWithLongChunksPlayToTheirEnd) {
  silvang_test::ClipSpec clip;
  clip.seconds = 2;
  clip.keyEvery = 25;
  clip.bigFrame = 25;
  clip.bigSize = 600000;
  ASSERT_TRUE(zq::CreateFolders(silvang::CKWPlayerAtl::UserDataFolder()));
  for (uint32_t grow : {0u, zq::kMarvexMaxChunk - 600000 + 4}) {
    SCOPED_TRACE(grow);
    const std::string name = "long" + std::to_string(grow) + ".avi";
    const std::string path = silvang::CKWPlayerAtl::UserDataFolder() + "/" + name;
    ASSERT_TRUE(silvang_test::WriteClip(path, clip));
    if (grow) {
      ASSERT_TRUE(silvang_test::GrowVideoChunk(path, 25, grow));
    }
    ASSERT_EQ(c_.Call(24, {Variant::Bstr(name)}), std::make_pair(S_OK_COM, 0));
    EXPECT_TRUE(Until([&] { return c_.Call(28).second == 8; }, 20000));  // the file has ended
  }
}

// ---- a page's handlers that destroy, unadvise or call back in ----

struct DestroyCase {
  const char* name;
  bool fullScreen;  // entered by a double click first
  UINT msg;
};

void PrintTo(const DestroyCase& c, std::ostream* os) { *os << c.name; }

class DestroyFromHandler : public DispatchPlay, public ::testing::WithParamInterface<DestroyCase> {};

// The page destroys the control from its OnMouseEvent handler while pictures
// are shown (the video thread draws all the time) and calls it again: the
// message returns, the handler's call answers as destroyed, and the control,
// its full-screen window too, is gone once the message has returned.
TEST_P(DestroyFromHandler, TheMessageReturnsAndTheControlGoesAfterIt) {
  const DestroyCase& k = GetParam();
  FullScreenSite site;
  c_.obj->SetFullScreenSite(&site);
  c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)});
  c_.Call(9);
  ASSERT_TRUE(PushUntil([&] { return Played(); }));
  if (k.fullScreen) {
    c_.obj->ForwardWindowMessage(0x203, 1, kPoint);
    ASSERT_EQ(site.created, 1);
  }
  int handled = 0;
  std::pair<HRESULT_, int32_t> inside{};
  sink_.onMouseEvent = [&](int msg) {
    if (msg != int(k.msg) || handled++) return;
    c_.obj->Destroy();
    inside = c_.Call(17);
    c_.obj->PumpEvents();
  };
  c_.obj->ForwardWindowMessage(k.msg, 0, kPoint);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(inside, std::make_pair(S_OK_COM, kResultDestroyed));
  EXPECT_EQ(c_.Call(28), std::make_pair(S_OK_COM, 1));
  EXPECT_EQ(site.destroyed, site.created);
  log_.clear();
  c_.obj->ForwardWindowMessage(0x205, 0, kPoint);
  c_.obj->PumpEvents();
  EXPECT_TRUE(log_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Mouse, DestroyFromHandler,
    ::testing::Values(DestroyCase{"RightButtonDown", false, 0x204}, DestroyCase{"RightButtonUp", false, 0x205},
                      DestroyCase{"RightDoubleClick", false, 0x206}, DestroyCase{"LeftButtonUp", false, 0x202},
                      DestroyCase{"DoubleClick", false, 0x203}, DestroyCase{"ClickInFullScreen", true, 0x602},
                      DestroyCase{"ButtonDownInFullScreen", true, 0x601}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the mouse on the picture ----

struct DragCase {
  const char* name;
  bool fullScreen;  // entered by a double click first
  UINT end;         // what ends the drag: the release or the pointer leaving
};

void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }

class ZoomDrag : public DispatchPlay, public ::testing::WithParamInterface<DragCase> {};

// Zoom mode 1: the frame drawn while the button is held goes with the release, or
// with the pointer leaving the window, in the page's window and in full screen
// alike; a move after it draws no frame.
TEST_P(ZoomDrag, TheFrameEndsWithTheDrag) {
  const DragCase& k = GetParam();
  FullScreenSite site;
  c_.obj->SetFullScreenSite(&site);
  c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)});
  c_.Call(9);
  ASSERT_TRUE(PushUntil([&] { return Played(); }));
  struct Gone {  // the control leaves full screen before the site goes
    IKWPlayerHost* control;
    ~Gone() { control->Destroy(); }
  } gone{c_.obj};
  if (k.fullScreen) {
    c_.obj->ForwardWindowMessage(0x203, 1, kPoint);
    ASSERT_EQ(site.created, 1);
    c_.obj->PumpEvents();  // the focus click the switch posted
  }
  zq::MemorySurface& shown = k.fullScreen ? *site.full : *c_.surface;
  const UINT forwarded = k.fullScreen ? 0x400 : 0;
  auto point = [](int x, int y) { return LPARAM((y << 16) | x); };
  // The drag frame's colour somewhere in the shown picture.
  auto frameShown = [&] {
    int w, h;
    const auto px = shown.Pixels(&w, &h);
    for (size_t i = 0; i + 3 < px.size(); i += 4)
      if (px[i] == 0 && px[i + 1] == 0 && px[i + 2] == 255) return true;
    return false;
  };
  ASSERT_EQ(c_.Call(53, {Variant::I4(1)}), std::make_pair(S_OK_COM, 0));
  c_.obj->ForwardWindowMessage(0x201 + forwarded, 0, point(60, 60));
  c_.obj->ForwardWindowMessage(0x200 + forwarded, 0, point(200, 150));
  ASSERT_TRUE(PushUntil(frameShown));
  c_.obj->ForwardWindowMessage(k.end, 0, point(200, 150));
  c_.obj->ForwardWindowMessage(0x200 + forwarded, 0, point(300, 250));
  const int presented = shown.PresentCount();
  ASSERT_TRUE(PushUntil([&] { return shown.PresentCount() >= presented + 2; }));
  EXPECT_FALSE(frameShown());
}

INSTANTIATE_TEST_SUITE_P(Mouse, ZoomDrag,
                         ::testing::Values(DragCase{"ReleaseInTheWindow", false, 0x202},
                                           DragCase{"LeaveTheWindow", false, 0x2A3},
                                           DragCase{"ReleaseInFullScreen", true, 0x602},
                                           DragCase{"LeaveFullScreen", true, 0x6A3}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a page's worker thread calls in ----

// The host's sites, counting the calls that came off the thread that made the control.
struct UiOnlySites : FullScreenSite, silvang::IDialogSite {
  const std::thread::id ui = std::this_thread::get_id();
  std::atomic<int> offUi{0};
  std::vector<std::string> boxes;
  int choosers = 0;
  void Check() { offUi += std::this_thread::get_id() != ui; }
  HWND CreateFullScreenWindow(HWND c) override { return Check(), FullScreenSite::CreateFullScreenWindow(c); }
  void DestroyFullScreenWindow(HWND w) override { Check(), FullScreenSite::DestroyFullScreenWindow(w); }
  void ShowControlWindow(HWND c, bool show) override { Check(), FullScreenSite::ShowControlWindow(c, show); }
  void MoveControlBars(HWND w) override { Check(), FullScreenSite::MoveControlBars(w); }
  void MessageBox(HWND, const std::string& text, const std::string&) override { Check(), boxes.push_back(text); }
  bool ChooseFolder(HWND, const std::string&, const std::string&, std::string*) override {
    Check();
    ++choosers;
    return false;
  }
};

// What a page's worker asks of the host's windows happens on the UI thread at
// its next PumpEvents (full screen, the box of an unreadable file), or is
// refused where the call would wait for the user (the folder chooser).
TEST_F(DispatchPlay, AWorkersCallsReachTheSitesOnTheUiThread) {
  UiOnlySites sites;
  c_.obj->SetFullScreenSite(&sites);
  c_.obj->SetDialogSite(&sites);
  c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)});
  c_.Call(9);
  ASSERT_TRUE(PushUntil([&] { return Played(); }));
  ASSERT_TRUE(zq::CreateFolders(silvang::CKWPlayerAtl::UserDataFolder()));
  std::FILE* junk = std::fopen((silvang::CKWPlayerAtl::UserDataFolder() + "/junk.avi").c_str(), "wb");
  ASSERT_NE(junk, nullptr);
  std::fputs("not a recording", junk);
  std::fclose(junk);
  std::pair<HRESULT_, int32_t> full, chooser;
  std::thread([&] {
    full = c_.Call(1, {Variant::I4(1)});
    chooser = c_.Call(31, {Variant::I4(0), Variant::Bstr("")});
  }).join();
  EXPECT_EQ(full, std::make_pair(S_OK_COM, 0));
  EXPECT_EQ(chooser, std::make_pair(S_FALSE_COM, -1));
  EXPECT_EQ(sites.created, 0);
  c_.obj->PumpEvents();
  EXPECT_EQ(sites.created, 1);
  EXPECT_EQ(c_.Call(2).second, 1);
  std::pair<HRESULT_, int32_t> file;
  std::thread([&] { file = c_.Call(24, {Variant::Bstr("junk.avi")}); }).join();
  EXPECT_EQ(file, std::make_pair(S_FALSE_COM, -1));
  EXPECT_TRUE(sites.boxes.empty());
  c_.obj->PumpEvents();
  EXPECT_EQ(sites.boxes, std::vector<std::string>{"file can not recognize!"});
  EXPECT_EQ(sites.choosers, 0);
  EXPECT_EQ(sites.offUi, 0);
}

// The page destroys the control in full screen while its worker's call is in
// flight (held in the page's event handler): Destroy returns with full screen
// left on the UI thread, and the teardown the worker finishes calls no site.
TEST_F(DispatchPlay, DestroyWhileAWorkersCallIsInFlightLeavesFullScreenOnTheUiThread) {
  UiOnlySites sites;
  c_.obj->SetFullScreenSite(&sites);
  c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)});
  c_.Call(9);
  ASSERT_TRUE(PushUntil([&] { return Played(); }));
  c_.obj->ForwardWindowMessage(0x203, 1, kPoint);
  ASSERT_EQ(sites.created, 1);
  std::mutex m;
  std::condition_variable cv;
  bool inHandler = false, let = false;
  sink_.onEvent = [&](int, const std::string&) {
    if (std::this_thread::get_id() == sites.ui) return;
    std::unique_lock<std::mutex> g(m);
    inHandler = true;
    cv.notify_all();
    cv.wait_for(g, std::chrono::seconds(20), [&] { return let; });
  };
  c_.Call(18, {Variant::I4(1)});  // an event for the worker's pump: the focus changed
  std::thread worker([&] { c_.obj->PumpEvents(); });
  {
    std::unique_lock<std::mutex> g(m);
    ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(20), [&] { return inHandler; }));
  }
  c_.obj->Destroy();
  EXPECT_EQ(sites.destroyed, 1);
  EXPECT_TRUE(sites.controlShown);
  EXPECT_EQ(c_.Call(2).second, 0);
  {
    std::lock_guard<std::mutex> g(m);
    let = true;
  }
  cv.notify_all();
  worker.join();
  EXPECT_EQ(c_.Call(9), std::make_pair(S_OK_COM, kResultDestroyed));
  EXPECT_EQ(sites.destroyed, 1);
  EXPECT_EQ(sites.offUi, 0);
}

// A script's sink: it goes when its last reference does.
struct ScriptSink : silvang::IEventSinkLike {
  ScriptSink(std::string n, std::vector<std::string>* l, bool* g) : name(std::move(n)), log(l), gone(g) {}
  std::string name;
  std::vector<std::string>* log = nullptr;
  bool* gone = nullptr;
  std::function<void()> onEvent;
  uint32_t refs = 1;
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override {
    if (--refs) return refs;
    *gone = true;
    delete this;
    return 0;
  }
  HRESULT_ Invoke(int dispid, int, const std::vector<Variant>& args, Variant*) override {
    if (dispid != 2) return S_OK_COM;
    log->push_back(name + ":" + std::to_string(args.at(0).i));
    if (onEvent) onEvent();
    return S_OK_COM;
  }
};

// A handler that unadvises itself and the sink after it while one pump fires
// two events: neither is called again, each goes once the pump lets go of it,
// and the page's first sink still hears both.
TEST_F(DispatchPlay, AHandlerUnadvisesItselfAndTheNextSink) {
  bool aGone = false, bGone = false;
  auto* a = new ScriptSink{"a", &log_, &aGone};
  auto* b = new ScriptSink{"b", &log_, &bGone};
  silvang::IConnectionPointLike* cp = c_.obj->ConnectionPoint();
  uint32_t ca = 0, cb = 0;
  ASSERT_EQ(cp->Advise(a, &ca), S_OK_COM);
  ASSERT_EQ(cp->Advise(b, &cb), S_OK_COM);
  a->Release();  // the connections hold them alone, as a script's do
  b->Release();
  int status = 0;
  a->onEvent = [&, cp, ca, cb] {
    EXPECT_EQ(cp->Unadvise(ca), S_OK_COM);
    EXPECT_EQ(cp->Unadvise(cb), S_OK_COM);
    status = c_.Call(28).second;  // and calls the control back
  };
  c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)});
  c_.Call(9);
  c_.obj->PumpEvents();
  log_.clear();
  c_.Call(18, {Variant::I4(1)});  // two focus changes: two events in one pump
  c_.Call(18, {Variant::I4(0)});
  c_.obj->PumpEvents();
  EXPECT_EQ(log_,
            (std::vector<std::string>{"page:2:Focus Change value to=1", "a:2", "page:2:Focus Change value to=0"}));
  EXPECT_NE(status, 0);
  EXPECT_TRUE(aGone);
  EXPECT_TRUE(bGone);
  c_.Call(17);
}

// The process's resident memory.
long ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// A recording server that answers with endless 64 KiB blocks that never make a message.
struct FloodServer {
  zq::net::Socket listener = zq::net::Socket::Tcp();
  uint16_t port = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> accepted{0}, dropped{0};
  std::atomic<uint64_t> sent{0};
  std::thread thread;
  FloodServer() {
    if (!listener.Bind(*zq::net::ParseIp("127.0.0.1"), 0) || !listener.Listen()) return;
    port = listener.LocalEndpoint()->port;
    thread = std::thread([this] {
      const std::vector<uint8_t> block(65536, 'x');
      while (!stop) {
        zq::net::Socket s = listener.Accept(100);
        if (!s.valid()) continue;
        ++accepted;
        while (!stop && s.SendAll(block.data(), block.size(), 5000)) sent += block.size();
        if (!stop) ++dropped;
      }
    });
  }
  ~FloodServer() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

// Server playback (type 1) and device-recording playback (type 3) against the
// flood: the control drops the connection as a lost one (and connects again,
// as after any lost connection) without holding what was sent; the page's
// Stop ends the session with its exit event.
TEST(DispatchServer, AFloodingRecordingServerIsDroppedAsALostConnection) {
  for (int type : {1, 3}) {
    SCOPED_TRACE(type);
    Env env;
    std::vector<std::string> log;
    Sink sink;  // outlives the control, which holds it
    sink.name = "page";
    sink.log = &log;
    Control c;
    uint32_t cookie = 0;
    ASSERT_EQ(c.obj->ConnectionPoint()->Advise(&sink, &cookie), S_OK_COM);
    FloodServer server;
    ASSERT_NE(server.port, 0);
    const long before = ResidentBytes();
    c.Call(27, {Variant::Bstr("127.0.0.1"), Variant::I4(server.port), Variant::Bstr("admin"), Variant::Bstr("cam1"),
                Variant::Bstr("rec_0001.avi"), Variant::I4(type)});
    bool again = false;
    for (int i = 0; i < 3000 && !(again = server.accepted >= 2); ++i) {
      c.obj->PumpEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(again) << server.sent << " bytes sent";
    EXPECT_GE(server.dropped, 1);
    EXPECT_LT(ResidentBytes() - before, 64L << 20);
    c.Call(17);
    auto exited = [&] {
      return std::any_of(log.begin(), log.end(), [](const std::string& e) { return e.rfind("page:9:", 0) == 0; });
    };
    for (int i = 0; i < 1000 && !exited(); ++i) {
      c.obj->PumpEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(exited());
  }
}

}  // namespace
