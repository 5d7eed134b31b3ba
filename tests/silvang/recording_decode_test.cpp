// Local playback of the control's own recordings of other encoders' streams,
// from the reader through the playback pass to the video decoder, as PlayFile
// wires them: every picture comes from the first key frame on, and the decoder
// logs no error.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "silvang/mpeg4_decoder_ctrl.h"
#include "silvang/read_file_thread.h"
#include "silvang/record_task.h"
#include "tests/common/recording_clips.h"
#include "tests/common/wait_for.h"
#include "tests/silvang/avi_fixture.h"

using namespace silvang;

namespace {

constexpr int kW = 176, kH = 144;
constexpr long kStream = 1024000;

using zq_test::WaitFor;

// What CControlPlayback does with the pass's frames: straight into the decoder.
struct DecoderHost : IFilePlayerHost {
  explicit DecoderHost(CMpeg4DecoderCtrl* d) : dec(d) {}
  void InputVideoStream(const uint8_t* data, int length, int key, uint32_t stamp) override {
    const FRAME_EXTRA_INFO info{key ? 1 : 0, 0, double(stamp)};
    int ret = 0;
    dec->DecodeFrame(kStream, data, length, &info, sizeof info, &ret);
  }
  void InputAudioStream(const uint8_t*, int, uint32_t) override {}
  int VideoQueueDepth() override { return dec->GetBufferedCount(kStream, kStream); }
  void SetPlayMode(int) override {}
  void SetPlayState(int) override {}
  bool AudioIsOn() override { return false; }
  void SetAudioOn(bool) override {}
  void PlayFile(const char*) override {}
  void PostEvent(int, const char*) override {}
  CMpeg4DecoderCtrl* dec;
};

struct NoOwner : CVideoDecoderOwner {
  void OnStateEvent(int, VIDEO_DECODER_EVENT*) override {}
};

bool Record(const std::string& path, const zq_test::RecordingCase& c) {
  RECORD_TASK_PARAM p{};
  p.video_type = c.mpeg4 ? 0 : 1;
  p.width = kW;
  p.height = kH;
  p.bitrate = 400000;
  p.framerate = 25;
  p.duration = 3600;
  CRecordTask task(p);
  if (!task.SetStorageBase(path.c_str())) return false;
  if (!c.config.empty()) task.SetVolData(c.config.data(), int(c.config.size()));
  if (task.RecordBegin() != 0) return false;
  for (size_t i = c.from; i < c.clip->frames.size(); ++i) {
    const zq_test::EncodedFrame& f = c.clip->frames[i];
    if (task.RecordOneVideoFrame(f.key ? 1 : 0, f.data.data(), int(f.data.size())) != 0) return false;
  }
  return task.RecordEnd() == 0;
}

TEST(SilvangRecordingDecode, OtherEncodersRecordingsStartCleanAndShowEveryPicture) {
  silvang_test::TempFolder dir;
  int file = 0;
  for (const zq_test::RecordingCase& c : zq_test::OtherEncoderRecordings(kW, kH)) {
    SCOPED_TRACE(c.name);
    std::map<uint64_t, int> numberOf;
    for (size_t i = 0; i < c.ref->size(); ++i) numberOf[(*c.ref)[i].Checksum()] = int(i);
    const std::string path = dir.path + "/rec" + std::to_string(++file) + "-vv.avi";
    ASSERT_TRUE(Record(path, c));

    zq_test::CodecErrorLog errors;
    CMarvexAviFile reader;
    ASSERT_EQ(reader.Open(path.c_str()), 1);
    VIDEO_STREAM_PARAM video{};
    reader.GetMediaInfo(nullptr, &video, nullptr);
    NoOwner owner;
    CMpeg4DecoderCtrl dec(&owner);
    int ret = 1;
    dec.SetupDecoder(kStream, &video, sizeof video, &ret);
    ASSERT_EQ(ret, 0);
    dec.RegisterReader(kStream, kStream, &ret);
    ASSERT_TRUE(WaitFor([&] { return dec.IsCodecOpen(); }, 10000));

    // The pictures as clip frame numbers (-1: not one of the clip's), each
    // repeat of the one before left out (the start gives the first frame again).
    std::vector<int> shown;
    auto take = [&] {
      void* pic = nullptr;
      int len = 0, infoLen = 16, err = 0;
      FRAME_EXTRA_INFO info{};
      while (dec.ReadOneFrame(kStream, kStream, &pic, &len, &info, &infoLen, &err) == 0) {
        int32_t strides[4];
        std::memcpy(strides, pic, 16);
        const auto* y = static_cast<const uint8_t*>(pic) + 16;
        const uint8_t* v = y + size_t(strides[0]) * kH;
        const uint8_t* u = v + size_t(strides[2]) * (kH / 2);
        const uint8_t* planes[3] = {y, u, v};
        const int st[3] = {strides[0], strides[1], strides[2]};
        const auto it = numberOf.find(zq_test::CropPicture(planes, st, kW, kH).Checksum());
        const int number = it == numberOf.end() ? -1 : it->second;
        if (shown.empty() || shown.back() != number) shown.push_back(number);
      }
    };
    DecoderHost host(&dec);
    ReadFileThread play(&host, &reader);
    uint32_t now = 100000;
    ASSERT_TRUE(play.Begin(now));
    ASSERT_TRUE(WaitFor([&] {
      take();
      return !shown.empty();
    }, 10000));
    // One pass a simulated millisecond; the decoder keeps up before the next
    // (the depth counts the input and the pictures not yet taken).
    while (play.Pass(++now)) {
      ASSERT_TRUE(WaitFor([&] {
        take();
        return host.VideoQueueDepth() == 0;
      }, 10000));
    }
    const int last = int(c.clip->frames.size()) - 1;
    WaitFor([&] {
      take();
      return !shown.empty() && shown.back() == last;
    }, 10000);
    std::vector<int> want;
    for (int i = int(c.from); i <= last; ++i) want.push_back(i);
    EXPECT_EQ(shown, want);
    EXPECT_EQ(errors.Text(), "");
    play.Finish();
  }
}

}  // namespace
