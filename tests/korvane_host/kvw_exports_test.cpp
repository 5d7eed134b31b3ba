// The exported interface as a host sees it: the symbol table, result codes
// before initialisation and for unknown ports, and pushed H.264 frames shown
// on an in-memory surface.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/media_info.h"
#include "korvane/Korvane.h"
#include "platform/surface.h"
#include "tests/common/frame_compare.h"
#include "tests/common/test_clips.h"
#include "tests/common/wait_for.h"
#include "tests/korvane_host/sharp_clip.h"

namespace {

// Loads the player library as a host would and checks what its exports answer, show, save and log.
// Most tests go through the same steps: IP_KVW_Init, a port made by OpenStream or by the audio
// stream player call, the calls under test, then ReleaseAll. Picture checks push encoded frames in
// and poll a registered in-memory surface until its pixels match. Status events come back through
// a callback into a locked list that the test polls. Ports and players live in the library, not in
// the tests, so a test that skips its release leaves state behind for the next one. This set is
// the reference list for the symbol table check, so a new export has to be entered here too.
const std::set<std::string> kExports = {"IP_KVW_Init",
                                        "IP_KVW_CloseAll",
                                        "IP_KVW_ReleaseAll",
                                        "IP_KVW_GetVersion",
                                        "IP_KVW_SetLogToFile",
                                        "IP_KVW_OpenStream",
                                        "IP_KVW_CloseStream",
                                        "IP_KVW_DeleteStream",
                                        "IP_KVW_Stop",
                                        "IP_KVW_SetPlayMode",
                                        "IP_KVW_GetPlayMode",
                                        "IP_KVW_SetBufferTick",
                                        "IP_KVW_GetBufferCount",
                                        "IP_KVW_ClearBuffer",
                                        "IP_KVW_BufferIsFull",
                                        "IP_KVW_SwitchVideo",
                                        "IP_KVW_SetVideoOn",
                                        "IP_KVW_Play",
                                        "IP_KVW_PlayByArea",
                                        "IP_KVW_SetPlayBackMode",
                                        "IP_KVW_RefreshSurface",
                                        "IP_KVW_SetDecCallBack",
                                        "IP_KVW_SetStatusEventCallBack",
                                        "IP_KVW_SetDisplayFinishCallBack",
                                        "IP_KVW_InputVideoData",
                                        "IP_KVW_InputAudioData",
                                        "IP_KVW_InputMouseEvent",
                                        "IP_KVW_PlaySound",
                                        "IP_KVW_PlaySoundShare",
                                        "IP_KVW_StopSound",
                                        "IP_KVW_StopSoundShare",
                                        "IP_KVW_SetVolume",
                                        "IP_KVW_GetVolume",
                                        "IP_KVW_GetWidthHeight",
                                        "IP_KVW_SetZoomRectOn",
                                        "IP_KVW_GetZoomRectStatus",
                                        "IP_KVW_SetFullFillStatus",
                                        "IP_KVW_GetFullFillStatus",
                                        "IP_KVW_SetShowTitle",
                                        "IP_KVW_SetGamma",
                                        "IP_KVW_SetContrast",
                                        "IP_KVW_SetColor",
                                        "IP_KVW_GetColor",
                                        "IP_KVW_SetMotionDetectConfigOn",
                                        "IP_KVW_SetMotionDetectConfig",
                                        "IP_KVW_GetMotionDetectConfigString",
                                        "IP_KVW_SetRecordStatus",
                                        "IP_KVW_SetVoiceStatus",
                                        "IP_KVW_SetAlarmStatus",
                                        "IP_KVW_CatchPic",
                                        "IP_KVW_CatchPicByFileName",
                                        "IP_KVW_SaveYUVToImage",
                                        "IP_KVW_OpenFile",
                                        "IP_KVW_StartPlayFile",
                                        "IP_KVW_PlayLocFile",
                                        "IP_KVW_StopPlayLocFile",
                                        "IP_KVW_SetFileEndMsgWnd",
                                        "IP_KVW_ControlPlay",
                                        "IP_KVW_GetFileTime",
                                        "IP_KVW_GetPlayTime",
                                        "IP_KVW_SetPlayDirection",
                                        "IP_KVW_CreateAuidoStreamPlayer",
                                        "IP_KVW_InputAuidoStreamPlayer",
                                        "IP_KVW_DestroyAuidoStreamPlayer"};

// Compares the names nm reads from the built library with kExports as whole sets, so both a lost
// export and a symbol that leaks out fail the test.
TEST(KorvaneExports, ExactlyTheInterface) {
  // A set drops duplicates silently, so the count catches a name entered twice in place of
  // another.
  ASSERT_EQ(kExports.size(), 64u);
  // The dynamic table is what a host can link against or look up, and --defined-only leaves out
  // the symbols the library merely imports.
  const std::string cmd = std::string("nm -D --defined-only ") + KORVANE_LIBRARY;
  // The deleter is pclose and not fclose, because the stream comes from popen and its child
  // process has to be waited for.
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  ASSERT_TRUE(p);
  std::set<std::string> found;
  char line[512];
  while (std::fgets(line, sizeof line, p.get())) {
    // Each width in the sscanf format is one below its buffer, which leaves room for the
    // terminating null.
    char addr[64], type[8], name[400];
    // A line counts only with address, type and name all present; others are passed over.
    if (std::sscanf(line, "%63s %7s %399s", addr, type, name) != 3) continue;
    const std::string n(name);
    // rfind with position 0 is a prefix test. The prefixes are C++ mangled names, where 4 is the
    // length of the name after it, so members of G711 and G726 may be visible without being
    // listed.
    if (n.rfind("_ZN4G711", 0) == 0 || n.rfind("_ZN4G726", 0) == 0) continue;  // the codec classes
    found.insert(n);
  }
  // On failure gtest prints both sets, which shows the missing or surplus name directly.
  EXPECT_EQ(found, kExports);
}

// Before IP_KVW_Init and for a port nobody opened: each call answers with its code, nothing crashes.
TEST(KorvaneExports, ResultCodesBeforeInitAndForUnknownPorts) {
  // No call in this test opens this port, so the calls that look it up have to report it as
  // unknown.
  constexpr long kPort = 4711;
  // The code for a port that does not exist. Calls that answer differently, such as BufferIsFull
  // with 0 or the null checks, have their own value in the table.
  constexpr int kUnknown = -999989;
  long value = 0;
  int w = 0, h = 0;
  char buf[64];
  unsigned char data[8] = {};
  RECT area{0, 0, 10, 10};
  // The exports run while this array is being initialised, in the order of its rows. The loop
  // below only compares results already taken, so a row that fails does not keep later calls from
  // being made.
  const struct {
    const char* name;
    int result;
    int expected;
  } cases[] = {
      {"GetVersion", int(IP_KVW_GetVersion()), 1306201800},
      {"CloseStream", IP_KVW_CloseStream(kPort), kUnknown},
      {"DeleteStream", IP_KVW_DeleteStream(kPort), kUnknown},
      {"Stop", IP_KVW_Stop(kPort), kUnknown},
      {"SetPlayMode", IP_KVW_SetPlayMode(kPort, 0), kUnknown},
      {"GetPlayMode", IP_KVW_GetPlayMode(kPort), kUnknown},
      {"SetBufferTick", IP_KVW_SetBufferTick(kPort, 100), kUnknown},
      {"GetBufferCount", IP_KVW_GetBufferCount(kPort, &value), kUnknown},
      {"ClearBuffer", IP_KVW_ClearBuffer(kPort), kUnknown},
      {"BufferIsFull", IP_KVW_BufferIsFull(kPort, 1), 0},
      {"SwitchVideo", IP_KVW_SwitchVideo(kPort, kPort + 1), kUnknown},
      {"Play", IP_KVW_Play(kPort, 1), kUnknown},
      {"PlayByArea", IP_KVW_PlayByArea(kPort, 1, area), kUnknown},
      {"InputVideoData", IP_KVW_InputVideoData(kPort, data, sizeof data, 1, 0), kUnknown},
      {"InputAudioData", IP_KVW_InputAudioData(kPort, data, sizeof data, 0), kUnknown},
      {"PlaySound", IP_KVW_PlaySound(kPort), kUnknown},
      {"StopSound", IP_KVW_StopSound(), -999985},
      {"StopSoundShare", IP_KVW_StopSoundShare(kPort), -999985},
      {"SetVolume", IP_KVW_SetVolume(kPort, 50), kUnknown},
      {"GetVolume", IP_KVW_GetVolume(kPort, &value), kUnknown},
      {"GetWidthHeight", IP_KVW_GetWidthHeight(kPort, &w, &h), kUnknown},
      {"SetZoomRectOn", IP_KVW_SetZoomRectOn(kPort, 1), kUnknown},
      {"GetMotionDetectConfigString null", IP_KVW_GetMotionDetectConfigString(kPort, nullptr), -999966},
      {"GetMotionDetectConfigString", IP_KVW_GetMotionDetectConfigString(kPort, buf), kUnknown},
      {"CatchPic null", IP_KVW_CatchPic(kPort, nullptr), -999967},
      {"SaveYUVToImage null", IP_KVW_SaveYUVToImage(nullptr, nullptr, 0, nullptr, 0), -999966},
      {"OpenStream null", IP_KVW_OpenStream(kPort, 0, nullptr, 44, 0, 0), -100000},
      {"ControlPlay", IP_KVW_ControlPlay(kPort, 1, 0), kUnknown},
      {"OpenFile missing", IP_KVW_OpenFile(&value, const_cast<char*>("/nonexistent/x.avi")), -999976},
      {"InputAuidoStreamPlayer", IP_KVW_InputAuidoStreamPlayer(kPort, buf, 4), kUnknown},
      {"DestroyAuidoStreamPlayer", IP_KVW_DestroyAuidoStreamPlayer(kPort), kUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
  EXPECT_EQ(value, 0);  // the failed OpenFile cleared the port
}

// Follows one port from a refused open to its deletion and pins the defaults it starts with and
// the code for each call it is not ready for.
TEST(KorvaneExports, PortStateAfterOpen) {
  constexpr long kPort = 31;
  ASSERT_EQ(IP_KVW_Init(), 0);
  // A refused header still creates the port.
  unsigned char bad[44] = {'x'};
  // 44 bytes beginning with 'x' are not accepted as a media header, yet the calls below find the
  // port. Other tests use the same trick to get a port without a stream.
  EXPECT_EQ(IP_KVW_OpenStream(kPort, 0, bad, sizeof bad, 0, 0), -999990);
  EXPECT_EQ(IP_KVW_GetPlayMode(kPort), 1);
  // The refused value must leave the volume alone: the read that follows still gives the default
  // of 80.
  EXPECT_EQ(IP_KVW_SetVolume(kPort, -1), -999967);
  long volume = 0;
  EXPECT_EQ(IP_KVW_GetVolume(kPort, &volume), 0);
  EXPECT_EQ(volume, 80);
  // No window and no decode callback: video input is refused.
  unsigned char frame[16] = {0, 0, 0, 1, 0x65};
  // The code is the same as for an unknown port, although this port exists. A host cannot tell the
  // two cases apart by this result.
  EXPECT_EQ(IP_KVW_InputVideoData(kPort, frame, sizeof frame, 1, 0), -999989);
  // Window 0 has a code of its own, different from that of an unknown port.
  EXPECT_EQ(IP_KVW_Play(kPort, 0), -999988);
  // The sound has not been switched on yet, and switching it off then is an error and not a silent
  // success.
  EXPECT_EQ(IP_KVW_StopSoundShare(kPort), -999985);
  EXPECT_EQ(IP_KVW_PlaySound(kPort), 0);
  EXPECT_EQ(IP_KVW_StopSound(), 0);
  EXPECT_EQ(IP_KVW_DeleteStream(kPort), 0);
  // After the delete the number is unknown again, as if it had never been opened.
  EXPECT_EQ(IP_KVW_GetPlayMode(kPort), -999989);
  EXPECT_GE(IP_KVW_ReleaseAll(), 0);
}

// StopSound reaches every port, port 0 too, and answers whether any had sound.
TEST(KorvaneExports, StopSoundSwitchesEveryPortOff) {
  ASSERT_EQ(IP_KVW_Init(), 0);
  unsigned char bad[44] = {'x'};
  // The refused header is enough, since the sound switches need a port but no stream.
  for (long port : {0L, 7L}) ASSERT_EQ(IP_KVW_OpenStream(port, 0, bad, sizeof bad, 0, 0), -999990);
  EXPECT_EQ(IP_KVW_PlaySound(0), 0);  // port 0 alone
  EXPECT_EQ(IP_KVW_StopSound(), 0);
  EXPECT_EQ(IP_KVW_StopSoundShare(0), -999985);
  // The first call already took the sound from port 0, so a second finds nothing to stop.
  EXPECT_EQ(IP_KVW_StopSound(), -999985);

  // The shared form leaves other ports on, so both have sound when the single StopSound follows.
  EXPECT_EQ(IP_KVW_PlaySoundShare(0), 0);
  EXPECT_EQ(IP_KVW_PlaySoundShare(7), 0);
  EXPECT_EQ(IP_KVW_StopSound(), 0);
  for (long port : {0L, 7L}) EXPECT_EQ(IP_KVW_StopSoundShare(port), -999985) << port;

  EXPECT_EQ(IP_KVW_PlaySound(7), 0);  // takes the sound from the others, keeps its own
  // Port 0 now takes the sound from port 7, which is why the probe of 7 below fails and the probe
  // of 0 succeeds.
  EXPECT_EQ(IP_KVW_PlaySound(0), 0);
  EXPECT_EQ(IP_KVW_StopSoundShare(7), -999985);
  EXPECT_EQ(IP_KVW_StopSoundShare(0), 0);
  EXPECT_GE(IP_KVW_ReleaseAll(), 0);
}

// Guards g_events, so that the callback may run on another thread than the test that polls the
// list.
std::mutex g_eventLock;
std::vector<std::pair<long, std::string>> g_events;

// Copies the text into a string, so the entry does not depend on the caller's buffer after the
// return. A null text is stored as an empty one. The port and the user pointer are ignored, so
// events of different ports are not told apart.
long RecordEvent(long, long event, char* text, void*) {
  std::lock_guard<std::mutex> g(g_eventLock);
  g_events.emplace_back(event, text ? text : "");
  return 0;
}

void ClearEvents() {
  std::lock_guard<std::mutex> g(g_eventLock);
  g_events.clear();
}

// Matches event number and text exactly, so a file name with blanks left around it would not
// count.
bool EventSeen(long event, const std::string& text) {
  std::lock_guard<std::mutex> g(g_eventLock);
  return std::find(g_events.begin(), g_events.end(), std::make_pair(event, text)) != g_events.end();
}

// Frames pushed as a host does reach the window letterboxed: the last shown
// picture matches an independent decode of the last frame scaled into the box.
TEST(KorvaneExports, PushedStreamShowsOnTheSurface) {
  constexpr int kW = 352, kH = 288, kFrames = 20;
  // Gives both the encoded frames to push and the pictures of an independent decode, one for each
  // frame, as the size check below requires.
  const zq_test::SharpClip sharp = zq_test::MakeSharpClip(kW, kH, kFrames);
  const zq_test::Clip& clip = sharp.clip;
  const std::vector<zq_test::Picture>& ref = sharp.ref;
  ASSERT_EQ(ref.size(), size_t(kFrames));

  // The surface is held here as well as registered, because the test reads its pixels after the
  // player has drawn.
  auto surface = std::make_shared<zq::MemorySurface>(400, 400);
  const HWND window = zq::RegisterSurface(surface);
  constexpr long kPort = 7;
  ASSERT_EQ(IP_KVW_Init(), 0);
  // Zeroed first, so the fields not set below reach the library as 0. OpenStream takes the struct
  // as plain bytes with its size.
  VIDEO_MEDIA_INFO info{};
  std::strcpy(info.szCodecName, "H264");
  info.nWidth = kW;
  info.nHeight = kH;
  info.nFrameRate = 25;
  ASSERT_EQ(IP_KVW_OpenStream(kPort, 0, reinterpret_cast<unsigned char*>(&info), sizeof info, 0, 0), 0);
  ASSERT_EQ(IP_KVW_Play(kPort, window), 0);
  // Mode 0 shows pictures as they are decoded instead of pacing them.
  ASSERT_EQ(IP_KVW_SetPlayMode(kPort, 0), 0);
  int w = 0, h = 0;
  // No frame has been pushed yet, so the size cannot come from a decoded picture.
  EXPECT_EQ(IP_KVW_GetWidthHeight(kPort, &w, &h), 0);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  for (const auto& f : clip.frames) {
    int r;
    // Offers the same frame until it is taken. Skipping one would spoil the pictures predicted
    // from it and the final comparison. A result other than the three listed ends the test through
    // ASSERT_TRUE.
    while ((r = IP_KVW_InputVideoData(kPort, const_cast<unsigned char*>(f.data.data()), f.data.size(), f.key, 0)) != 0)
      ASSERT_TRUE(r == -999974 || r == -19909 || r == -1000003) << r;  // ring full or decoder reopening: offer it again
  }
  // 352 x 288 in 400 x 400 keeps its aspect: 327 lines centred, edges on even lines.
  const RECT box{0, 36, 400, 362};
  std::vector<uint8_t> last;
  const std::vector<uint8_t> expected = zq_test::ScaledInto(ref.back(), 400, 400, box);
  EXPECT_TRUE(zq_test::WaitFor(
      [&] {
        // The size is compared first, so MeanDiff runs only on pixels laid out as expected. The
        // pixels go into last, which the check of the bar reuses.
        int pw = 0, ph = 0;
        last = surface->Pixels(&pw, &ph);
        return pw == 400 && ph == 400 && zq_test::MeanDiff(last, expected, 400, box) < 3.0;
      },
      20000));
  EXPECT_LT(zq_test::MeanDiff(last, std::vector<uint8_t>(last.size(), 0), 400, RECT{0, 0, 400, 30}), 1.0);  // the bar

  // The record icon (a red disc) shows at the picture's top right once the host sets the status.
  EXPECT_EQ(IP_KVW_SetRecordStatus(kPort, true), 0);
  // No more frames are pushed, so the refresh has to bring the icon onto the picture already
  // shown.
  EXPECT_EQ(IP_KVW_RefreshSurface(kPort), 0);
  EXPECT_TRUE(zq_test::WaitFor(
      [&] {
        int pw = 0, ph = 0;
        last = surface->Pixels(&pw, &ph);
        // Row 48 is 12 lines below the box's top, column 386 is 14 from its right edge. At 4 bytes
        // a pixel the offset is (48 * 400 + 386) * 4 = 78344. The bytes run blue, green, red, so
        // px[2] is red.
        const uint8_t* px = &last[(48 * 400 + 386) * 4];
        return px[2] > 180 && px[1] < 80 && px[0] < 80;
      },
      20000));
  // A snapshot is taken from the next picture shown and reported as status event 7.
  const std::string shot = ::testing::TempDir() + "korvane-사진 照片-" + std::to_string(getpid()) + ".jpg";
  // A leftover from an earlier run would let the remove further down succeed without a new
  // snapshot.
  std::remove(shot.c_str());
  ClearEvents();
  EXPECT_EQ(IP_KVW_SetStatusEventCallBack(kPort, &RecordEvent, nullptr), 0);
  // The blanks around the path are deliberate: the event must carry the trimmed name and the file
  // must exist under it.
  EXPECT_EQ(IP_KVW_CatchPicByFileName(kPort, const_cast<char*>(("  " + shot + " ").c_str()), 1), 0);
  EXPECT_EQ(IP_KVW_RefreshSurface(kPort), 0);
  EXPECT_TRUE(zq_test::WaitFor([&] { return EventSeen(7, shot); }, 20000));
  // Cleans up and also proves the file was there, since remove fails on a missing one.
  EXPECT_EQ(std::remove(shot.c_str()), 0);
  EXPECT_EQ(IP_KVW_CloseStream(kPort), 0);
  // Closing the stream keeps the port, so the call still succeeds but gives a width of 0.
  EXPECT_EQ(IP_KVW_GetWidthHeight(kPort, &w, &h), 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(IP_KVW_Stop(kPort), 0);
  // The players are released before the window is unregistered, since the port was set to play
  // into it.
  IP_KVW_ReleaseAll();
  zq::UnregisterSurface(window);
}

// A decoded picture saved by name: a BMP or, for ".jpg"/".jpeg" in any case,
// a JPEG; pictures whose strides do not fit their width and names that cannot
// be written are refused.
TEST(KorvaneExports, SaveYUVToImageWritesTheFile) {
  constexpr int kW = 32, kH = 16;
  // Four 32-bit strides, then the planes: 16 + 32 * 16 * 3 / 2 = 784 bytes, with 512 for luma and
  // 128 for each chroma plane. Every sample is 200.
  std::vector<char> pic(16 + kW * kH * 3 / 2, char(200));
  const int32_t strides[4] = {kW, kW / 2, kW / 2, 0};
  std::memcpy(pic.data(), strides, sizeof strides);
  std::vector<char> narrow = pic;
  // A luma stride of 30 is less than the width of 32, so a row would not hold its samples.
  const int32_t small = kW - 2;
  std::memcpy(narrow.data(), &small, 4);
  FRAME_INFO info{};
  info.nWidth = kW;
  info.nHeight = kH;
  // Host paths are UTF-8, here in a folder no ANSI code page names.
  const std::string top = ::testing::TempDir() + "korvane-yuv-" + std::to_string(getpid());
  const std::string dir = top + "/文档 문서";
  ASSERT_TRUE(std::filesystem::create_directories(dir));
  // A null magic means that no file may exist afterwards; otherwise it holds the first two bytes
  // of the format. The last argument of the call is 0 in each case, so it is the name that picks
  // BMP or JPEG.
  const struct {
    std::string name;
    std::vector<char>* picture;
    int expected;
    const char* magic;
  } cases[] = {
      {dir + "/a.bmp", &pic, 0, "BM"},
      {dir + "/사진 照片.jpg", &pic, 0, "\xFF\xD8"},
      {dir + "/b.JPG", &pic, 0, "\xFF\xD8"},
      {dir + "/c.jpeg", &pic, 0, "\xFF\xD8"},
      {dir + "/d.bmp", &narrow, -999967, nullptr},
      {dir + "/missing/e.bmp", &pic, -999976, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IP_KVW_SaveYUVToImage(const_cast<char*>(c.name.c_str()), c.picture->data(), 0, &info, 0), c.expected)
        << c.name;
    // Opened even after an expected refusal, to show that the failed call left no file behind.
    FILE* f = std::fopen(c.name.c_str(), "rb");
    EXPECT_EQ(f != nullptr, c.magic != nullptr) << c.name;
    if (!f) continue;
    char head[2] = {};
    EXPECT_EQ(std::fread(head, 1, 2, f), 2u);
    std::fclose(f);
    EXPECT_EQ(std::string(head, 2), c.magic) << c.name;
  }
  info.nWidth = 0;
  // The name is one that was written successfully above, so the zero width is what causes the
  // refusal.
  EXPECT_EQ(IP_KVW_SaveYUVToImage(const_cast<char*>(cases[0].name.c_str()), pic.data(), 0, &info, 0), -999967);
  std::filesystem::remove_all(top);
}

// Sound pushed to a port whose audio decoder exists (any OpenStream makes it)
// but was never set up reaches that decoder, which refuses it for want of a ring.
TEST(KorvaneExports, AudioInputBeforeTheAudioSetUp) {
  constexpr long kPort = 41;
  ASSERT_EQ(IP_KVW_Init(), 0);
  unsigned char bad[44] = {'x'};
  ASSERT_EQ(IP_KVW_OpenStream(kPort, 0, bad, sizeof bad, 0, 0), -999990);
  // 160 bytes are 20 ms of 8-bit sound at 8000 samples a second.
  unsigned char sound[160] = {0xD5};
  // With the sound off the data is refused before the decoder; after PlaySound the code changes to
  // the decoder's own, which shows how far it got.
  EXPECT_EQ(IP_KVW_InputAudioData(kPort, sound, sizeof sound, 0), -999986);  // sound off
  ASSERT_EQ(IP_KVW_PlaySound(kPort), 0);
  EXPECT_EQ(IP_KVW_InputAudioData(kPort, sound, sizeof sound, 0), -20011);
  AUDIO_MEDIA_INFO audio{};
  std::strcpy(audio.szCodecName, "PCMA");
  audio.nSampleRate = 8000;
  audio.nBitsPerSample = 16;
  audio.nChannels = 1;
  // The fifth argument is 1 for an audio header, where the video headers pass 0.
  ASSERT_EQ(IP_KVW_OpenStream(kPort, 0, reinterpret_cast<unsigned char*>(&audio), sizeof audio, 1, 0), 0);
  // PlaySound is not repeated: the switch set before the set-up still holds here and after the
  // close.
  EXPECT_EQ(IP_KVW_InputAudioData(kPort, sound, sizeof sound, 0), 0);
  // Closed: the decoder keeps its ring until the next set-up, which empties it.
  ASSERT_EQ(IP_KVW_CloseStream(kPort), 0);
  EXPECT_EQ(IP_KVW_InputAudioData(kPort, sound, sizeof sound, 0), 0);
  EXPECT_GE(IP_KVW_ReleaseAll(), 0);
}

// Joins the files in whatever order the directory gives them, so the result suits searches for
// single lines but not checks of their order.
std::string ReadLogs(const std::string& dir) {
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    FILE* f = std::fopen(e.path().c_str(), "rb");
    if (!f) continue;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
    std::fclose(f);
  }
  return all;
}

// Each export writes its line into the log the host switched on, and the
// player its lines around the work it does for the export.
TEST(KorvaneExports, ExportsWriteTheirLogLines) {
  constexpr long kPort = 43;
  const std::string dir = ::testing::TempDir() + "korvane-log-" + std::to_string(getpid());
  ASSERT_TRUE(std::filesystem::create_directories(dir));
  auto surface = std::make_shared<zq::MemorySurface>(320, 240);
  const HWND window = zq::RegisterSurface(surface);
  ASSERT_EQ(IP_KVW_Init(), 0);
  // Switched on before the port is opened, so the lines of the opening and the start of play are
  // caught too.
  ASSERT_EQ(IP_KVW_SetLogToFile(1, const_cast<char*>(dir.c_str()), 0), 0);
  VIDEO_MEDIA_INFO info{};
  std::strcpy(info.szCodecName, "H264");
  info.nWidth = 176;
  info.nHeight = 144;
  info.nFrameRate = 25;
  ASSERT_EQ(IP_KVW_OpenStream(kPort, 0, reinterpret_cast<unsigned char*>(&info), sizeof info, 0, 0), 0);
  ASSERT_EQ(IP_KVW_Play(kPort, window), 0);
  long a = 0, b = 0, c = 0, d = 0;
  char grid[64] = {};
  int seconds = 0;
  // The results of these calls are ignored on purpose. Some are made on a port that does not suit
  // them, such as file time without a file, and still have to write their line.
  IP_KVW_SetFullFillStatus(kPort, 1);
  IP_KVW_SetShowTitle(kPort, const_cast<char*>("t"), 0, 0, 1);
  IP_KVW_SetGamma(kPort, 2, 1);
  IP_KVW_SetContrast(kPort, 1, 1, 1);
  IP_KVW_SetColor(kPort, 0, 0, 0, 0);
  IP_KVW_GetColor(kPort, &a, &b, &c, &d);
  IP_KVW_SetMotionDetectConfigOn(kPort, 0);
  IP_KVW_SetMotionDetectConfig(kPort, 2, 1, const_cast<char*>("10"));
  IP_KVW_GetMotionDetectConfigString(kPort, grid);
  IP_KVW_SetRecordStatus(kPort, true);
  IP_KVW_SetVoiceStatus(kPort, true);
  IP_KVW_SetAlarmStatus(kPort, true, 0);
  IP_KVW_ControlPlay(kPort, 1, 0);
  IP_KVW_GetFileTime(kPort, &seconds);
  IP_KVW_InputAuidoStreamPlayer(kPort, grid, 4);
  long sound_port = 0;
  // Made and destroyed while the log is on, so the check at the end can show that the player's
  // start-up line for a plain audio player is absent.
  EXPECT_EQ(IP_KVW_CreateAuidoStreamPlayer(&sound_port, 0, 8000, 16, 1), 0);
  EXPECT_EQ(IP_KVW_DestroyAuidoStreamPlayer(sound_port), 0);
  // Has to come before ReadLogs, or lines not yet written out could be missed.
  EXPECT_GE(IP_KVW_ReleaseAll(), 0);  // ends the log, its file written out
  zq::UnregisterSurface(window);
  const std::string log = ReadLogs(dir);
  // The 43 in these texts is kPort written out, so both must change together.
  for (const char* line : {"start play video on=1,audio on=0",
                           "IP_KVW_SetFullFillStatus(43)",
                           "IP_KVW_SetShowTitle(43)",
                           "IP_KVW_SetGamma(43)",
                           "IP_KVW_SetContrast(43)",
                           "IP_KVW_SetColor(43)",
                           "IP_KVW_GetColor(43)",
                           "IP_KVW_SetMotionDetectConfigOn(43)",
                           "CPlayer::SetMotionDetectConfig():begin...",
                           "CPlayer::SetMotionDetectConfig():end...",
                           "CPlayThreadList::SetMotionDetectConfig: end...",
                           "CPlayer::GetMotionDetectConfigString: begin...",
                           "CPlayer::GetMotionDetectConfigString: end...",
                           "CPlayThreadList::GetMotionDetectConfigString: end...",
                           "CPlayer::SetRecordStatus: begin...",
                           "CPlayer::SetRecordStatus: end...",
                           "CPlayThreadList::IP_KVW_SetRecordStatus: end...",
                           "CPlayer::SetVoiceStatus: begin...",
                           "CPlayer::SetVoiceStatus: end...",
                           "CPlayThreadList::IP_KVW_SetVoiceStatus: end...",
                           "CPlayer::SetAlarmStatus: begin...",
                           "CPlayer::SetAlarmStatus: end...",
                           "CPlayThreadList::SetAlarmStatus: end...",
                           "IP_KVW_ControlPlay(43)",
                           "IP_KVW_GetFileTime(43)",
                           "IP_KVW_InputAuidoStreamPlayer(43)"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  // An audio stream player's thread is started once, by its set-up.
  EXPECT_EQ(log.find("[CAudioPlayer] Start thread is running!"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// Ports that the library makes are positive 32-bit values (a host keeps them
// in a 32-bit long) and are not handed out again, so a port the host still
// holds after deleting its player never reaches a newer one.
TEST(KorvaneExports, MadePortsAreNew32BitValues) {
  ASSERT_EQ(IP_KVW_Init(), 0);
  long a = 0, b = 0, volume = 0;
  // SDL's test drivers open one device at a time: one audio stream player after the other.
  ASSERT_EQ(IP_KVW_CreateAuidoStreamPlayer(&a, 0, 8000, 16, 1), 0);
  // A volume other than the default marks the first player: if the second took over its state, the
  // read below would give 30 and not 80.
  EXPECT_EQ(IP_KVW_SetVolume(a, 30), 0);
  EXPECT_EQ(IP_KVW_DestroyAuidoStreamPlayer(a), 0);
  ASSERT_EQ(IP_KVW_CreateAuidoStreamPlayer(&b, 0, 8000, 16, 1), 0);
  // long has 64 bits on Linux, so the upper bound is a real check here and not one the type
  // already ensures.
  for (long port : {a, b}) {
    EXPECT_GT(port, 0);
    EXPECT_LE(port, long(INT32_MAX));
  }
  EXPECT_NE(a, b);
  EXPECT_EQ(IP_KVW_GetVolume(a, &volume), -999989);
  EXPECT_EQ(IP_KVW_GetVolume(b, &volume), 0);
  EXPECT_EQ(volume, 80);
  // A port made for an audio stream player can also be ended by DeleteStream, not only by its own
  // destroy call.
  EXPECT_EQ(IP_KVW_DeleteStream(b), 0);
  IP_KVW_ReleaseAll();
}

// With no sound device (SDL's silent driver) several audio stream players
// are made at once, and each plays what it is given: none is refused, none
// left silent.
TEST(KorvaneExports, AudioStreamPlayersAtOnceWithoutASoundDevice) {
  // Set before the players are made, so SDL finds it when it opens the device. The value stays in
  // the environment for later tests of the same process.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_EQ(IP_KVW_Init(), 0);
  std::vector<long> ports(3, 0);
  // Taken by reference, so each made port is stored in the vector. All three are alive together,
  // unlike in the test above.
  for (long& port : ports) ASSERT_EQ(IP_KVW_CreateAuidoStreamPlayer(&port, 0, 8000, 16, 1), 0);
  // 320 bytes are 160 samples of 16 bits, 20 ms at 8000 Hz, so the 20 pushes below give each
  // player 400 ms of sound.
  std::vector<char> frame(320, 0x55);
  for (long port : ports)
    for (int i = 0; i < 20; ++i) EXPECT_EQ(IP_KVW_InputAuidoStreamPlayer(port, frame.data(), int(frame.size())), 0);
  for (long port : ports) EXPECT_EQ(IP_KVW_DestroyAuidoStreamPlayer(port), 0);
  IP_KVW_ReleaseAll();
}

}  // namespace
