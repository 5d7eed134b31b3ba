// A host that sets its stream up anew from inside the port's own decode
// callback (a new picture size, another sound codec): the call returns, the
// decoder thread takes the new description once the callback is done and
// goes on, and what the host gives afterwards is decoded.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include "common/media_info.h"
#include "korvane/Korvane.h"
#include "tests/common/at_scope_end.h"
#include "tests/common/media_records.h"
#include "tests/common/wait_for.h"
#include "tests/korvane_host/sharp_clip.h"

namespace {

constexpr long kPort = 41;
constexpr int kFirstW = 176, kFirstH = 144, kNextW = 320, kNextH = 240;

// What the host's decode callback saw and did.
struct Reopening {
  int type = 1;             // FRAME_INFO nType of the blocks that matter: 1 picture, 0 sound
  const void* next = nullptr;  // the new description, given from the first such block
  unsigned long nextSize = 0;
  int isAudio = 0;
  std::atomic<int> reopened{0};
  std::atomic<int> result{1};
  std::atomic<int> blocksAfter{0};  // blocks delivered once the callback's set-up returned
  std::atomic<int> widestAfter{0};  // the widest picture among them
};

int OnBlock(LONG port, char*, LONG, FRAME_INFO* info, void* user, LONG) {
  Reopening& r = *static_cast<Reopening*>(user);
  if (info->nType != r.type) return 0;
  if (r.reopened.load()) {
    ++r.blocksAfter;
    if (info->nWidth > r.widestAfter.load()) r.widestAfter = info->nWidth;
    return 0;
  }
  r.result = IP_KVW_OpenStream(port, 0, static_cast<unsigned char*>(const_cast<void*>(r.next)), r.nextSize, r.isAudio,
                               0);
  r.reopened = 1;
  return 0;
}

// Offers a block until the port takes it (its ring full or its decoder
// reopening: again); the last result after a generous wait.
int Offer(const std::function<int()>& input) {
  int r = input();
  for (int waited = 0; (r == -999974 || r == -19909 || r == -1000003) && waited < 10000; waited += 5) {
    zq_test::SleepMs(5);
    r = input();
  }
  return r;
}

TEST(KorvaneCallbackReopen, NewPictureSizeFromTheDecodeCallback) {
  const zq_test::SharpClip first = zq_test::MakeSharpClip(kFirstW, kFirstH, 5);
  const zq_test::SharpClip next = zq_test::MakeSharpClip(kNextW, kNextH, 5);
  const VIDEO_MEDIA_INFO firstInfo = zq_test::VideoRecord("H264", kFirstW, kFirstH);
  const VIDEO_MEDIA_INFO nextInfo = zq_test::VideoRecord("H264", kNextW, kNextH);
  Reopening r;
  r.next = &nextInfo;
  r.nextSize = sizeof nextInfo;
  ASSERT_EQ(IP_KVW_Init(), 0);
  const zq_test::AtScopeEnd release([] { IP_KVW_ReleaseAll(); });
  ASSERT_EQ(IP_KVW_OpenStream(kPort, 0, reinterpret_cast<unsigned char*>(const_cast<VIDEO_MEDIA_INFO*>(&firstInfo)),
                              sizeof firstInfo, 0, 0),
            0);
  ASSERT_EQ(IP_KVW_SetDecCallBack(kPort, &OnBlock, &r), 0);
  ASSERT_EQ(IP_KVW_Play(kPort, 0), 0);
  auto input = [](const zq_test::EncodedFrame& f) {
    return [&f] {
      return IP_KVW_InputVideoData(kPort, const_cast<unsigned char*>(f.data.data()), f.data.size(), f.key, 0);
    };
  };
  for (const auto& f : first.clip.frames) Offer(input(f));  // the callback reopens at the first picture
  ASSERT_TRUE(zq_test::WaitFor([&] { return r.reopened.load() != 0; }, 20000));
  EXPECT_EQ(r.result.load(), 0);
  for (const auto& f : next.clip.frames) ASSERT_EQ(Offer(input(f)), 0);
  EXPECT_TRUE(zq_test::WaitFor([&] { return r.widestAfter.load() == kNextW; }, 20000)) << r.widestAfter.load();
  EXPECT_EQ(IP_KVW_DeleteStream(kPort), 0);
  IP_KVW_ReleaseAll();
}

TEST(KorvaneCallbackReopen, AnotherSoundCodecFromTheDecodeCallback) {
  AUDIO_MEDIA_INFO ulaw{};
  std::strcpy(ulaw.szCodecName, "PCMU");
  ulaw.nSampleRate = 8000;
  ulaw.nBitsPerSample = 16;
  ulaw.nChannels = 1;
  AUDIO_MEDIA_INFO alaw = ulaw;
  std::strcpy(alaw.szCodecName, "PCMA");
  Reopening r;
  r.type = 0;
  r.next = &alaw;
  r.nextSize = sizeof alaw;
  r.isAudio = 1;
  ASSERT_EQ(IP_KVW_Init(), 0);
  const zq_test::AtScopeEnd release([] { IP_KVW_ReleaseAll(); });
  ASSERT_EQ(IP_KVW_OpenStream(kPort, 0, reinterpret_cast<unsigned char*>(&ulaw), sizeof ulaw, 1, 0), 0);
  ASSERT_EQ(IP_KVW_SetDecCallBack(kPort, &OnBlock, &r), 0);
  ASSERT_EQ(IP_KVW_Play(kPort, 0), 0);
  std::vector<unsigned char> block(320, 0x55);
  auto input = [&] { return IP_KVW_InputAudioData(kPort, block.data(), block.size(), 0); };
  ASSERT_EQ(Offer(input), 0);
  ASSERT_TRUE(zq_test::WaitFor([&] { return r.reopened.load() != 0; }, 20000));
  EXPECT_EQ(r.result.load(), 0);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Offer(input), 0);
  EXPECT_TRUE(zq_test::WaitFor([&] { return r.blocksAfter.load() > 0; }, 20000));
  EXPECT_EQ(IP_KVW_DeleteStream(kPort), 0);
  IP_KVW_ReleaseAll();
}

}  // namespace
