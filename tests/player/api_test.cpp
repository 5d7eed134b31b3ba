// The exported interface: the symbol table and the result codes for calls
// before initialisation and with unknown ids.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "media_fixtures.h"
#include "platform/surface.h"
#include "player/ZqPlayer.h"

namespace {

// The library's exported names are compared with this set both ways, so adding or removing an
// export means changing the list and the count checked below. A set drops duplicates, so a name
// entered twice shows up as a wrong count.
const std::set<std::string> kExports = {"ZQ_PLAYER_Init",
                                        "ZQ_PLAYER_ReleaseAll",
                                        "ZQ_PLAYER_CreatePlayer",
                                        "ZQ_PLAYER_DeletePlayer",
                                        "ZQ_PLAYER_ReleaseWithoutWait",
                                        "ZQ_PLAYER_SetDecCallBack",
                                        "ZQ_PLAYER_SetupDecoder",
                                        "ZQ_PLAYER_DecodeFrame",
                                        "ZQ_PLAYER_CloseDecoder",
                                        "ZQ_PLAYER_ReadOneFrame",
                                        "ZQ_PLAYER_RefreshSurface",
                                        "ZQ_PLAYER_SetPlayMode",
                                        "ZQ_PLAYER_GetPlayMode",
                                        "ZQ_PLAYER_SetPlayOn",
                                        "ZQ_PLAYER_SetAudioOn",
                                        "ZQ_PLAYER_SetAudioOff",
                                        "ZQ_PLAYER_SetVolume",
                                        "ZQ_PLAYER_GetVolume",
                                        "ZQ_PLAYER_SetFullFillStatus",
                                        "ZQ_PLAYER_GetFullFillStatus",
                                        "ZQ_PLAYER_InputMouseEvent",
                                        "ZQ_PLAYER_SetZoomRectOn",
                                        "ZQ_PLAYER_GetZoomRectStatus",
                                        "ZQ_PLAYER_SetMotionDetectConfigOn",
                                        "ZQ_PLAYER_SetMotionDetectConfig",
                                        "ZQ_PLAYER_GetMotionDetectConfigString",
                                        "ZQ_PLAYER_SnapShot",
                                        "ZQ_PLAYER_SetRecordStatus",
                                        "ZQ_PLAYER_SetTalkStatus",
                                        "ZQ_PLAYER_SetShowIco",
                                        "ZQ_PLAYER_SetFlipType",
                                        "ZQ_PLAYER_SetContrast",
                                        "ZQ_PLAYER_GetContrast",
                                        "ZQ_PLAYER_SetGamma",
                                        "ZQ_PLAYER_GetGamma",
                                        "ZQ_PLAYER_SetBufferTick",
                                        "ZQ_PLAYER_ClearBufferTick",
                                        "ZQ_PLAYER_SetBufferCount",
                                        "ZQ_PLAYER_SetQRcodeScan"};

TEST(PlayerExports, ExactlyTheInterface) {
  ASSERT_EQ(kExports.size(), 39u);
  const std::string cmd = std::string("nm -D --defined-only ") + ZQ_PLAYER_LIBRARY;
  // The deleter closes the pipe and collects nm on every way out, a failed assertion included.
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  ASSERT_TRUE(p);
  std::set<std::string> found;
  char line[512];
  while (std::fgets(line, sizeof line, p.get())) {
    char addr[64], kind[8], name[400];
    // A defined symbol is printed as address, kind and name. The widths are one less than the
    // arrays, which leaves room for the ending zero. Kind A marks absolute symbols, such as the
    // version names a linker script can add, and these are no part of the interface.
    if (std::sscanf(line, "%63s %7s %399s", addr, kind, name) == 3 && std::string(kind) != "A") found.insert(name);
  }
  EXPECT_EQ(found, kExports);
}

// Every export but InputMouseEvent with dummy arguments.
std::vector<int> CallAll(LONG id) {
  // The frame and the media descriptions are real objects with matching sizes. DecodeFrame and
  // SetupDecoder look at their arguments before the id, so null pointers here would give
  // PLAYER_ERR_FAILED and hide the code under test.
  unsigned char data[4] = {0, 0, 0, 1};
  PLAYER_FRAME_INFO info{};
  VIDEO_MEDIA_INFO video{};
  int size = 4, volume = 0;
  char buf[16];
  BSTR grid = nullptr;
  // The calls in a braced list run from left to right, so DeletePlayer comes first. With the id of
  // a living player, the later calls would find it already gone; the list suits only ids that name
  // no player.
  return {ZQ_PLAYER_DeletePlayer(id),
          ZQ_PLAYER_ReleaseWithoutWait(id),
          ZQ_PLAYER_SetDecCallBack(id, nullptr, nullptr),
          ZQ_PLAYER_SetupDecoder(id, 1, &video, sizeof video),
          ZQ_PLAYER_DecodeFrame(id, 1, data, 4, &info, 16),
          ZQ_PLAYER_CloseDecoder(id, 1),
          ZQ_PLAYER_ReadOneFrame(id, buf, &size),
          ZQ_PLAYER_SetPlayMode(id, 0),
          ZQ_PLAYER_GetPlayMode(id),
          ZQ_PLAYER_SetPlayOn(id, 1),
          ZQ_PLAYER_SetAudioOn(id),
          ZQ_PLAYER_SetVolume(id, 5),
          ZQ_PLAYER_GetVolume(id, &volume),
          ZQ_PLAYER_SetFullFillStatus(id, 1),
          ZQ_PLAYER_GetFullFillStatus(id),
          ZQ_PLAYER_SetZoomRectOn(id, 1),
          ZQ_PLAYER_GetZoomRectStatus(id),
          ZQ_PLAYER_SetMotionDetectConfigOn(id, 1),
          ZQ_PLAYER_SetMotionDetectConfig(id, 1, 1, "1"),
          ZQ_PLAYER_GetMotionDetectConfigString(id, &grid),
          ZQ_PLAYER_SnapShot(id, 1, "/tmp"),
          ZQ_PLAYER_SetRecordStatus(id, 1),
          ZQ_PLAYER_SetTalkStatus(id, 1),
          ZQ_PLAYER_SetShowIco(id, 1),
          ZQ_PLAYER_SetFlipType(id, 1),
          ZQ_PLAYER_SetContrast(id, 0, 16, 1),
          ZQ_PLAYER_SetGamma(id, 10, 1),
          ZQ_PLAYER_SetBufferTick(id, 100),
          ZQ_PLAYER_ClearBufferTick(id),
          ZQ_PLAYER_SetBufferCount(id, 10),
          ZQ_PLAYER_SetQRcodeScan(id, 1, nullptr, nullptr)};
}

TEST(PlayerExports, ResultCodesBeforeInitAndForUnknownIds) {
  // This needs the library to be uninitialised at the start. The fixture keeps to that by calling
  // ReleaseAll after each of its tests.
  for (int v : CallAll(5)) EXPECT_EQ(v, PLAYER_ERR_NOT_INIT);
  EXPECT_EQ(ZQ_PLAYER_CreatePlayer(1), PLAYER_ERR_NOT_INIT);
  EXPECT_EQ(ZQ_PLAYER_SetAudioOff(), PLAYER_ERR_NOT_INIT);
  EXPECT_EQ(ZQ_PLAYER_RefreshSurface(1), PLAYER_ERR_NOT_INIT);
  EXPECT_EQ(ZQ_PLAYER_GetContrast(), PLAYER_ERR_NOT_INIT);
  EXPECT_EQ(ZQ_PLAYER_GetGamma(5, 0, 0), PLAYER_ERR_NOT_INIT);
  EXPECT_EQ(ZQ_PLAYER_InputMouseEvent(5, 0x200, 0, 0), PLAYER_ERR_BAD_ID);  // no init test, no player

  ASSERT_EQ(ZQ_PLAYER_Init(), 0);
  ASSERT_EQ(ZQ_PLAYER_Init(), 0);
  for (int v : CallAll(12345)) EXPECT_EQ(v, PLAYER_ERR_BAD_ID);
  // With the library initialised, these two getters answer 0 even though no player exists;
  // GetGamma does not report the unknown id.
  EXPECT_EQ(ZQ_PLAYER_GetContrast(), 0);
  EXPECT_EQ(ZQ_PLAYER_GetGamma(12345, 0, 0), 0);
  EXPECT_EQ(ZQ_PLAYER_SetAudioOff(), -1);
  EXPECT_EQ(ZQ_PLAYER_RefreshSurface(1), 0);
  // Neither 0 nor 987654 is the handle of a registered surface, so there is nothing to attach a
  // player to.
  EXPECT_EQ(ZQ_PLAYER_CreatePlayer(0), PLAYER_ERR_FAILED);
  EXPECT_EQ(ZQ_PLAYER_CreatePlayer(987654), PLAYER_ERR_FAILED);
  // The id is unknown here too, yet the answer is PLAYER_ERR_FAILED: the null pointer is noticed
  // before the id is looked up.
  EXPECT_EQ(ZQ_PLAYER_SetupDecoder(12345, 1, nullptr, 536), PLAYER_ERR_FAILED);
  PLAYER_FRAME_INFO info{};
  EXPECT_EQ(ZQ_PLAYER_DecodeFrame(12345, 1, nullptr, 4, &info, 16), PLAYER_ERR_FAILED);
  unsigned char byte = 0;
  EXPECT_EQ(ZQ_PLAYER_DecodeFrame(12345, 1, &byte, 1, nullptr, 16), PLAYER_ERR_FAILED);
  EXPECT_EQ(ZQ_PLAYER_DecodeFrame(12345, 1, &byte, 0, &info, 16), PLAYER_ERR_FAILED);  // an empty frame is none
  // Init twice, release once: uninitialised again.
  EXPECT_EQ(ZQ_PLAYER_ReleaseAll(), 0);
  // One release undoes both Init calls, so initialisation is a state and not a count.
  EXPECT_EQ(ZQ_PLAYER_GetPlayMode(1), PLAYER_ERR_NOT_INIT);
  // Releasing again while uninitialised still gives 0, so a caller may do so without checking
  // first.
  EXPECT_EQ(ZQ_PLAYER_ReleaseAll(), 0);
}

// Gives each test an initialised library and a 320 by 240 surface in memory that stands for the
// window. Init runs in SetUp, and if it fails the test body is skipped while TearDown still runs.
struct PlayerFixture : testing::Test {
  std::shared_ptr<zq::MemorySurface> surface = std::make_shared<zq::MemorySurface>(320, 240);
  // Members are initialised in the order they are declared, so surface must stay above hwnd, which
  // registers it.
  HWND hwnd = zq::RegisterSurface(surface);
  void SetUp() override { ASSERT_EQ(ZQ_PLAYER_Init(), 0); }
  void TearDown() override {
    // The players go first, while the surface they were created on is still registered.
    ZQ_PLAYER_ReleaseAll();
    zq::UnregisterSurface(hwnd);
  }
};

TEST_F(PlayerFixture, SettersCheckTheirRanges) {
  const int id = ZQ_PLAYER_CreatePlayer(hwnd);
  ASSERT_GE(id, 1);
  // A second player on the same window is allowed and gets a higher id of its own.
  const int id2 = ZQ_PLAYER_CreatePlayer(hwnd);
  EXPECT_GT(id2, id);
  EXPECT_EQ(ZQ_PLAYER_GetPlayMode(id), 1);
  // Only modes 0 and 1 are tried with success here; a refused 2 leaves the earlier mode in place.
  EXPECT_EQ(ZQ_PLAYER_SetPlayMode(id, 2), -1);
  EXPECT_EQ(ZQ_PLAYER_GetPlayMode(id), 1);
  EXPECT_EQ(ZQ_PLAYER_SetPlayMode(id, 0), 0);
  EXPECT_EQ(ZQ_PLAYER_GetPlayMode(id), 0);
  int volume = 0;
  EXPECT_EQ(ZQ_PLAYER_GetVolume(id, &volume), 0);
  // A new player starts at volume 80.
  EXPECT_EQ(volume, 80);
  // 101 lies just past the top of the range and gives -2, while the null pointer passed to
  // GetVolume below gives -1.
  EXPECT_EQ(ZQ_PLAYER_SetVolume(id, 101), -2);
  EXPECT_EQ(ZQ_PLAYER_SetVolume(id, 50), 0);
  ZQ_PLAYER_GetVolume(id, &volume);
  EXPECT_EQ(volume, 50);
  EXPECT_EQ(ZQ_PLAYER_GetVolume(id, nullptr), -1);
  EXPECT_EQ(ZQ_PLAYER_SetZoomRectOn(id, 4), -1);
  EXPECT_EQ(ZQ_PLAYER_SetZoomRectOn(id, 2), 0);
  EXPECT_EQ(ZQ_PLAYER_GetZoomRectStatus(id), 2);
  EXPECT_EQ(ZQ_PLAYER_GetFullFillStatus(id), 0);
  // Success gives 1 here, not the 0 of the other setters, so a caller testing for 0 would take it
  // for a failure.
  EXPECT_EQ(ZQ_PLAYER_SetFullFillStatus(id, 1), 1);
  EXPECT_EQ(ZQ_PLAYER_SetMotionDetectConfig(id, 2, 2, "1010"), 0);
  // A grid of 2 by 2 needs 4 characters and this text has 3. The refusal leaves the earlier "1010"
  // stored, which is what the getter gives back below.
  EXPECT_EQ(ZQ_PLAYER_SetMotionDetectConfig(id, 2, 2, "101"), -2);
  BSTR grid = nullptr;
  EXPECT_EQ(ZQ_PLAYER_GetMotionDetectConfigString(id, &grid), 0);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(std::wstring(grid), L"1010");
  // The getter hands over a string that the caller owns and must release with free.
  free(grid);
  // Sound moves between players; switching off with nobody sounding is refused.
  EXPECT_EQ(ZQ_PLAYER_SetAudioOn(id), 0);
  EXPECT_EQ(ZQ_PLAYER_SetAudioOn(id2), 0);
  // One call is enough after two players were switched on, because the second took the sound over
  // from the first.
  EXPECT_EQ(ZQ_PLAYER_SetAudioOff(), 0);
  EXPECT_EQ(ZQ_PLAYER_SetAudioOff(), -1);
  // Reading a picture before any was presented.
  char buf[64];
  int size = sizeof buf;
  EXPECT_EQ(ZQ_PLAYER_ReadOneFrame(id, buf, &size), -1);
  // size goes in as the room in the buffer and comes back as 0 when there is no picture, so the
  // old value must not be taken for a length.
  EXPECT_EQ(size, 0);
  EXPECT_EQ(ZQ_PLAYER_InputMouseEvent(id, 0x200, 0, 0), 0);
  EXPECT_EQ(ZQ_PLAYER_DeletePlayer(id), 0);
  // The id is unknown as soon as the player is deleted. ReleaseWithoutWait below does the same to
  // id2, as the failed GetPlayMode shows.
  EXPECT_EQ(ZQ_PLAYER_DeletePlayer(id), PLAYER_ERR_BAD_ID);
  EXPECT_EQ(ZQ_PLAYER_ReleaseWithoutWait(id2), 0);
  EXPECT_EQ(ZQ_PLAYER_GetPlayMode(id2), PLAYER_ERR_BAD_ID);
}

TEST_F(PlayerFixture, DecoderSetupResults) {
  const int id = ZQ_PLAYER_CreatePlayer(hwnd);
  ASSERT_GE(id, 1);
  VIDEO_MEDIA_INFO video = H264Info();
  // 100 is not the size of the structure, and a wrong size is refused with -1 even though the
  // content is good.
  EXPECT_EQ(ZQ_PLAYER_SetupDecoder(id, 1, &video, 100), -1);
  video.nFrameRate = -1;
  // A negative frame rate has a code of its own, apart from the one for a wrong size.
  EXPECT_EQ(ZQ_PLAYER_SetupDecoder(id, 1, &video, sizeof video), -100001);
  video.nFrameRate = 0;  // not described: taken from the stream
  EXPECT_EQ(ZQ_PLAYER_SetupDecoder(id, 1, &video, sizeof video), 0);
  video.nFrameRate = 25;
  // The decoder was already set up by the call before; setting it up again on the same player is
  // accepted.
  EXPECT_EQ(ZQ_PLAYER_SetupDecoder(id, 1, &video, sizeof video), 0);
  AUDIO_MEDIA_INFO audio{};
  std::strcpy(audio.szCodecName, "L16");
  EXPECT_EQ(ZQ_PLAYER_SetupDecoder(id, 0, &audio, sizeof audio), -3);
  // audio still names the refused codec, yet the answer is -2 and not -3, so the size is checked
  // before the codec.
  EXPECT_EQ(ZQ_PLAYER_SetupDecoder(id, 0, &audio, 275), -2);
  // A format no output plays is refused like an unknown codec, not set up to stay silent.
  const struct {
    // In each row just one value departs from 8000 Hz, 16 bits and 1 channel, so a row that passes
    // points at the missing check.
    int rate, bits, channels;
  } unplayable[] = {{8000, 4, 1},  {8000, 12, 1}, {8000, 24, 1}, {8000, 32, 1},
                    {8000, 16, 9}, {0, 16, 1},    {8000, 16, 0}};
  for (const auto& u : unplayable) {
    // Starting again from a good description keeps the values of the row before out of this one.
    audio = PcmuInfo();
    audio.nSampleRate = u.rate;
    audio.nBitsPerSample = u.bits;
    audio.nChannels = u.channels;
    EXPECT_EQ(ZQ_PLAYER_SetupDecoder(id, 0, &audio, sizeof audio), -3)
        << u.rate << " Hz, " << u.bits << " bits, " << u.channels << " channels";
  }
  // The loop left the last row's zero channels in audio, so it is filled anew before the set-up
  // that must succeed.
  audio = PcmuInfo();
  EXPECT_EQ(ZQ_PLAYER_SetupDecoder(id, 0, &audio, sizeof audio), 0);
  // A frame is taken only when its decoder gets it whole from the ring (which
  // adds 8 zero bytes behind it): a longer one is refused, not cut short.
  // Audio while sound is off is dropped with 0.
  struct {
    // media is 1 for video and 0 for audio. The video ring holds 2097152 bytes, so with the 8 zero
    // bytes the longest frame is 2097144, and 2097145 is refused. For audio the ring holds 204800
    // bytes and the limit is 204792.
    int media;
    int size;
    int result;
  } frames[] = {
      {1, 2 * 1024 * 1024 - 8, 0}, {1, 2 * 1024 * 1024 - 7, PLAYER_ERR_FAILED}, {1, 8 * 1024 * 1024, PLAYER_ERR_FAILED},
      {0, 204800 - 8, 0},          {0, 204800 - 7, PLAYER_ERR_FAILED},          {0, 320, 0},
  };
  // As long as the longest row, so that no call is given a size beyond the buffer.
  std::vector<unsigned char> big(8 * 1024 * 1024, 0);
  PLAYER_FRAME_INFO info{1, 0, 0.0};
  for (const auto& f : frames)
    EXPECT_EQ(ZQ_PLAYER_DecodeFrame(id, f.media, big.data(), f.size, &info, 16), f.result)
        << (f.media ? "video" : "audio") << " of " << f.size << " bytes";
  // Closing answers -1 for video although its decoder was set up above; only the audio decoder is
  // closed with 0.
  EXPECT_EQ(ZQ_PLAYER_CloseDecoder(id, 1), -1);
  EXPECT_EQ(ZQ_PLAYER_CloseDecoder(id, 0), 0);
}

}  // namespace
