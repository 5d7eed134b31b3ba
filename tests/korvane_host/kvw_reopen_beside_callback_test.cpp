// A host whose decode callback calls into its port (buffer queries, a clear,
// more input) while another of its threads opens the same port again with a
// new picture size or sound format. The re-open returns, the callback
// returns, and the port goes on with the new description.
//
// The callback keeps calling into the port for as long as the re-open is
// under way: a library that waited for the decoder thread while holding a
// lock these calls need would never return. Such a port cannot be cleaned
// up, so the test ends the process when a round does not finish.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "common/media_info.h"
#include "korvane/Korvane.h"
#include "tests/common/media_records.h"
#include "tests/common/test_clips.h"
#include "tests/common/wait_for.h"

namespace {

constexpr int kDeadlineMs = 60000;
constexpr int kRounds = 3;

// The host's side of one port: what its decode callback does and saw.
struct CallbackHost {
  int type = 1;                     // FRAME_INFO nType of the blocks that matter: 1 picture, 0 sound
  std::function<void()> callInto;   // one call into the port, made from inside the callback
  std::atomic<int> holdNext{0};     // the next block's callback stays until the re-open returned
  std::atomic<int> holding{0};      // a callback is staying
  std::atomic<int> reopened{0};     // the re-open of this round returned
  std::atomic<int> callsDuring{0};  // calls into the port made while holding
  std::atomic<int> lastWidth{0};    // of the last picture
  std::atomic<int> lastRate{0};     // the description's frame rate, or for sound its fifth word, of the last block
};

int OnBlock(LONG, char*, LONG, FRAME_INFO* info, void* user, LONG) {
  CallbackHost& h = *static_cast<CallbackHost*>(user);
  if (info->nType != h.type) return 0;
  h.lastWidth = info->nWidth;
  h.lastRate = info->nFrameRate;
  if (!h.holdNext.exchange(0)) return 0;
  h.holding = 1;
  while (!h.reopened.load()) {
    h.callInto();
    ++h.callsDuring;
    std::this_thread::yield();
  }
  h.holding = 0;
  return 0;
}

// Ends the process when cond does not come: a hung port cannot be let go.
void MustCome(const std::function<bool()>& cond, const char* what) {
  if (zq_test::WaitFor(cond, kDeadlineMs)) return;
  std::fprintf(stderr, "FAILED: %s did not come within %d ms: the port hangs\n", what, kDeadlineMs);
  std::fflush(stderr);
  std::_Exit(1);
}

// Holds one callback inside the port and meanwhile opens the port again from
// another host thread; returns the re-open's result.
int ReopenWhileTheCallbackCallsIn(CallbackHost& h, const std::function<int()>& reopen) {
  h.reopened = 0;
  h.holdNext = 1;
  MustCome([&] { return h.holding.load() == 1; }, "a callback");
  const int calls = h.callsDuring.load();
  MustCome([&] { return h.callsDuring.load() > calls; }, "a call into the port from the callback");
  std::atomic<int> result{1};
  std::atomic<int> done{0};
  std::thread opener([&] {
    result = reopen();
    h.reopened = 1;
    done = 1;
  });
  MustCome([&] { return done.load() == 1; }, "the re-open's return");
  opener.join();
  MustCome([&] { return h.holding.load() == 0; }, "the callback's return");
  return result.load();
}

// Pushes its frames, round and round, until stopped: the host's input thread.
class Feeder {
 public:
  explicit Feeder(std::function<int(int)> push) : m_push(std::move(push)), m_thread([this] { Run(); }) {}
  ~Feeder() {
    m_stop = 1;
    m_thread.join();
  }

 private:
  void Run() {
    // A frame a millisecond at most; one refused (input full, or the decoder
    // taking its new description) is followed by the next.
    for (int i = 0; !m_stop.load(); ++i) {
      m_push(i);
      zq_test::SleepMs(1);
    }
  }
  std::function<int(int)> m_push;
  std::atomic<int> m_stop{0};
  std::thread m_thread;
};

struct VideoCall {
  const char* name;
  std::function<void(long port, const zq_test::EncodedFrame& frame)> call;
};

// Both decoder classes; each description has its own frame rate, which comes
// back with every picture: it tells which description the decoder took.
TEST(KorvaneReopenBesideCallback, NewPictureSizeWhileTheDecodeCallbackCallsIntoThePort) {
  constexpr int kSizes[2][2] = {{176, 144}, {320, 240}};
  constexpr int kRates[2] = {25, 20};
  const zq_test::Clip clips[2] = {zq_test::EncodeVideo("libx264", kSizes[0][0], kSizes[0][1], 10, 1),
                                  zq_test::EncodeVideo("libx264", kSizes[1][0], kSizes[1][1], 10, 1)};
  const VideoCall calls[] = {
      {"GetBufferCount",
       [](long port, const zq_test::EncodedFrame&) {
         long count = -1;
         IP_KVW_GetBufferCount(port, &count);
       }},
      {"BufferIsFull", [](long port, const zq_test::EncodedFrame&) { IP_KVW_BufferIsFull(port, 5); }},
      {"ClearBuffer", [](long port, const zq_test::EncodedFrame&) { IP_KVW_ClearBuffer(port); }},
      {"InputVideoData",
       [](long port, const zq_test::EncodedFrame& f) {
         IP_KVW_InputVideoData(port, const_cast<unsigned char*>(f.data.data()), f.data.size(), f.key, 0);
       }},
  };
  ASSERT_EQ(IP_KVW_Init(), 0);
  long port = 61;
  for (int kind : {0, 1})
    for (const VideoCall& c : calls) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(kind);
      ++port;
      std::atomic<int> size{0};  // which of the two the host gives now
      CallbackHost h;
      h.callInto = [&] { c.call(port, clips[size.load()].frames[0]); };
      VIDEO_MEDIA_INFO info = zq_test::VideoRecord("H264", kSizes[0][0], kSizes[0][1]);
      info.nFrameRate = kRates[0];
      ASSERT_EQ(IP_KVW_OpenStream(port, kind, reinterpret_cast<unsigned char*>(&info), sizeof info, 0, 0), 0);
      ASSERT_EQ(IP_KVW_SetDecCallBack(port, &OnBlock, &h), 0);
      ASSERT_EQ(IP_KVW_Play(port, 0), 0);
      {
        Feeder feeder([&](int i) {
          const zq_test::Clip& clip = clips[size.load()];
          const zq_test::EncodedFrame& f = clip.frames[size_t(i) % clip.frames.size()];
          return IP_KVW_InputVideoData(port, const_cast<unsigned char*>(f.data.data()), f.data.size(), f.key, 0);
        });
        for (int round = 1; round <= kRounds; ++round) {
          SCOPED_TRACE(round);
          const int next = round % 2;
          VIDEO_MEDIA_INFO nextInfo = zq_test::VideoRecord("H264", kSizes[next][0], kSizes[next][1]);
          nextInfo.nFrameRate = kRates[next];
          EXPECT_EQ(ReopenWhileTheCallbackCallsIn(h,
                                                  [&] {
                                                    return IP_KVW_OpenStream(
                                                        port, kind, reinterpret_cast<unsigned char*>(&nextInfo),
                                                        sizeof nextInfo, 0, 0);
                                                  }),
                    0);
          size = next;
          // The decoder took the new description and goes on at the new size.
          EXPECT_TRUE(zq_test::WaitFor(
              [&] { return h.lastRate.load() == kRates[next] && h.lastWidth.load() == kSizes[next][0]; }, 20000))
              << "last picture " << h.lastWidth.load() << " wide at " << h.lastRate.load() << " a second";
        }
      }
      EXPECT_EQ(IP_KVW_DeleteStream(port), 0);
    }
  IP_KVW_ReleaseAll();
}

// The fifth word of the description comes back with every sound block: it
// tells which description the decoder plays.
AUDIO_MEDIA_INFO Sound(const char* codec, int rate, int fifth) {
  AUDIO_MEDIA_INFO info = zq_test::AudioRecord(codec, rate, 16, 1);
  info.nEncodeBits = fifth;
  return info;
}

TEST(KorvaneReopenBesideCallback, NewSoundFormatWhileTheDecodeCallbackGivesMoreSound) {
  const AUDIO_MEDIA_INFO formats[2] = {Sound("PCMU", 8000, 8), Sound("PCMA", 16000, 16)};
  constexpr long kPort = 71;
  std::vector<unsigned char> block(320, 0x55);
  CallbackHost h;
  h.type = 0;
  h.callInto = [&] {
    IP_KVW_InputAudioData(kPort, block.data(), block.size(), 0);
    long count = -1;
    IP_KVW_GetBufferCount(kPort, &count);
  };
  ASSERT_EQ(IP_KVW_Init(), 0);
  AUDIO_MEDIA_INFO first = formats[0];
  ASSERT_EQ(IP_KVW_OpenStream(kPort, 0, reinterpret_cast<unsigned char*>(&first), sizeof first, 1, 0), 0);
  ASSERT_EQ(IP_KVW_SetDecCallBack(kPort, &OnBlock, &h), 0);
  ASSERT_EQ(IP_KVW_Play(kPort, 0), 0);
  {
    Feeder feeder([&](int) { return IP_KVW_InputAudioData(kPort, block.data(), block.size(), 0); });
    for (int round = 1; round <= kRounds; ++round) {
      SCOPED_TRACE(round);
      AUDIO_MEDIA_INFO next = formats[round % 2];
      EXPECT_EQ(
          ReopenWhileTheCallbackCallsIn(
              h,
              [&] { return IP_KVW_OpenStream(kPort, 0, reinterpret_cast<unsigned char*>(&next), sizeof next, 1, 0); }),
          0);
      EXPECT_TRUE(zq_test::WaitFor([&] { return h.lastRate.load() == next.nEncodeBits; }, 20000))
          << "last block tagged " << h.lastRate.load();
    }
  }
  EXPECT_EQ(IP_KVW_DeleteStream(kPort), 0);
  IP_KVW_ReleaseAll();
}

}  // namespace
