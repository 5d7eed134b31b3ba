// The recording reader on files written by the control's own recorder, and on
// damaged ones.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "silvang/marvex_avi_file.h"
#include "tests/common/damaged_recording.h"
#include "tests/common/fuzz_smoke.h"
#include "tests/silvang/avi_fixture.h"
#include "tests/silvang/fuzz/playback_fuzz_one.h"

using namespace silvang;
using namespace silvang_test;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}
void WriteAll(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Reads chunks until a video chunk: its frame number, or -1 at the end.
int NextVideoFrame(CMarvexAviFile& r, int* key = nullptr) {
  static Bytes buf(CMarvexAviFile::kMaxFrame);
  for (;;) {
    int video = 0, k = 0;
    const int n = r.GetMediaFrame(buf.data(), int(buf.size()), &video, &k);
    if (n < 0) return -1;
    if (n == 0 || !video) continue;
    if (key) *key = k;
    return FrameNumber(buf.data(), n, H264Config().size());
  }
}

TEST(SilvangAviReader, KeyTableDurationAndDescription) {
  TempFolder dir;
  const std::string path = dir.path + "/clip.avi";
  ASSERT_TRUE(WriteClip(path, {}));
  CMarvexAviFile r;
  ASSERT_EQ(r.Open(path.c_str()), 1);
  EXPECT_EQ(r.GetDuration(), 10);
  const auto& t = r.KeyTable();
  ASSERT_GE(t.size(), 110u);
  for (int s = 0; s < 10; s += 2) {
    EXPECT_EQ(t[size_t(s)], t[size_t(s) + 1]) << s;
    if (s) {
      EXPECT_GT(t[size_t(s)], t[size_t(s) - 1]) << s;
    }
  }
  int kind = 0;
  VIDEO_STREAM_PARAM v{};
  AUDIO_STREAM_PARAM a{};
  r.GetMediaInfo(&kind, &v, &a);
  EXPECT_EQ(kind, 16);
  EXPECT_STREQ(v.codec, "H264");
  EXPECT_EQ(v.width, 352);
  EXPECT_EQ(v.framerate, 25);
  EXPECT_EQ(v.vol_length, 20);  // up to the picture parameter set and 2 bytes of it
  EXPECT_EQ(std::memcmp(v.vol_data, H264Config().data(), 20), 0);
  EXPECT_STREQ(a.codec, "");
}

TEST(SilvangAviReader, SoundFileDescribesG711) {
  TempFolder dir;
  const std::string path = dir.path + "/av.avi";
  ClipSpec c;
  c.seconds = 2;
  c.audio = true;
  ASSERT_TRUE(WriteClip(path, c));
  CMarvexAviFile r;
  ASSERT_EQ(r.Open(path.c_str()), 1);
  int kind = 0;
  AUDIO_STREAM_PARAM a{};
  r.GetMediaInfo(&kind, nullptr, &a);
  EXPECT_EQ(kind, 17);
  EXPECT_STREQ(a.codec, "G711");
  EXPECT_EQ(a.samplerate, 8000);
  EXPECT_EQ(a.bitspersample, 16);
  EXPECT_EQ(a.framerate, 8);
  // Chunks come in file order: video 0, sound, video 1, video 2, sound ...
  Bytes buf(CMarvexAviFile::kMaxFrame);
  int video = 0, key = 0, sounds = 0, pictures = 0;
  for (int n; (n = r.GetMediaFrame(buf.data(), int(buf.size()), &video, &key)) != -2;) {
    ASSERT_GT(n, 0);
    (video ? pictures : sounds)++;
  }
  EXPECT_EQ(pictures, 50);
  EXPECT_EQ(sounds, 25);
}

// AAC recordings describe 16-bit samples, what the decoder gives the sound
// output, whatever the channel count.
TEST(SilvangAviReader, AacFileDescribesSixteenBitSamples) {
  const struct { int rate, channels; } cases[] = {{16000, 1}, {44100, 2}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.channels);
    TempFolder dir;
    const std::string path = dir.path + "/aac.avi";
    ClipSpec c;
    c.seconds = 1;
    c.audio = true;
    c.audioType = 1;
    c.sampleRate = k.rate;
    c.channels = k.channels;
    ASSERT_TRUE(WriteClip(path, c));
    CMarvexAviFile r;
    ASSERT_EQ(r.Open(path.c_str()), 1);
    int kind = 0;
    AUDIO_STREAM_PARAM a{};
    r.GetMediaInfo(&kind, nullptr, &a);
    EXPECT_STREQ(a.codec, "AAC");
    EXPECT_EQ(std::make_pair(a.samplerate, a.channels), std::make_pair(k.rate, k.channels));
    EXPECT_EQ(a.bitspersample, 16);
  }
}

TEST(SilvangAviReader, SeekLandsOnKeyFrameBeforeAndStepsOn) {
  TempFolder dir;
  const std::string path = dir.path + "/clip.avi";
  ASSERT_TRUE(WriteClip(path, {}));
  CMarvexAviFile r;
  ASSERT_EQ(r.Open(path.c_str()), 1);
  struct Case {
    int second, frame;
  } cases[] = {{0, 0}, {1, 0}, {2, 50}, {3, 50}, {5, 100}, {9, 200}};
  for (const Case& c : cases) {
    ASSERT_EQ(r.SeekTimeOffset(c.second), 0);
    int key = 0;
    EXPECT_EQ(NextVideoFrame(r, &key), c.frame) << c.second;
    EXPECT_EQ(key, 1);
    EXPECT_EQ(NextVideoFrame(r, &key), c.frame + 1) << "step";
    EXPECT_EQ(key, 0);
  }
  EXPECT_EQ(r.SeekTimeOffset(10), -1);
  EXPECT_EQ(r.SeekTimeOffset(-1), -1);

  // Next and previous key frames, the current second and skipping ahead.
  ASSERT_EQ(r.SeekTimeOffset(4), 0);
  EXPECT_EQ(r.GetCurrentSecond(), 4);
  EXPECT_EQ(r.MoveNextKeyFrame(), 0);
  EXPECT_EQ(NextVideoFrame(r), 150);
  EXPECT_EQ(r.MovePrevKeyFrame(), 0);
  EXPECT_EQ(NextVideoFrame(r), 150);
  EXPECT_EQ(r.MovePrevKeyFrame(), 0);
  EXPECT_EQ(r.MovePrevKeyFrame(), 0);
  EXPECT_EQ(NextVideoFrame(r), 100);
  r.SeekDataStart();
  EXPECT_EQ(r.MovePrevKeyFrame(), -2);  // at the start nothing moves
  EXPECT_EQ(NextVideoFrame(r), 0);
  EXPECT_EQ(r.MovePrevKeyFrame(), 0);  // back to the key frame the first seconds share
  EXPECT_EQ(NextVideoFrame(r), 0);
  EXPECT_EQ(NextVideoFrame(r), 1);
  EXPECT_EQ(r.SkipFrame(1, 3), 0);
  EXPECT_EQ(NextVideoFrame(r), 50);
  EXPECT_EQ(r.SkipFrame(2, 3), 1);  // same key frame: no move
  EXPECT_EQ(r.SkipFrame(0, 3), 1);
  r.SeekDataEnd();
  EXPECT_EQ(NextVideoFrame(r), -1);
  EXPECT_EQ(r.MoveNextKeyFrame(), -2);
  EXPECT_GT(r.GetProgress(), 0.99);
}

// A first chunk that begins with the key picture itself has no configuration
// in front: none is taken, whatever the width (a fixed length would cut the
// picture).
TEST(SilvangAviReader, NoConfigurationWhenTheKeyPictureComesFirst) {
  TempFolder dir;
  struct Case {
    int width, length;
  } cases[] = {{704, 0}, {640, 0}};
  for (const Case& c : cases) {
    const std::string path = dir.path + "/w" + std::to_string(c.width) + ".avi";
    ClipSpec s;
    s.seconds = 1;
    s.width = c.width;
    s.config = false;
    s.frameSize = 200;
    ASSERT_TRUE(WriteClip(path, s));
    CMarvexAviFile r;
    ASSERT_EQ(r.Open(path.c_str()), 1) << c.width;
    VIDEO_STREAM_PARAM v{};
    r.GetMediaInfo(nullptr, &v, nullptr);
    EXPECT_EQ(v.vol_length, c.length);
  }
}

// Damaged files: each opens or not, and then reading, seeking and stepping
// end cleanly.
void Exercise(const std::string& path) {
  const Bytes b = ReadAll(path);
  silvang_fuzz::FuzzAviFile(b.data(), b.size());
}

TEST(SilvangAviReader, TruncatedAndDamagedFiles) {
  TempFolder dir;
  const std::string good = dir.path + "/good.avi";
  ClipSpec c;
  c.seconds = 2;
  c.audio = true;
  ASSERT_TRUE(WriteClip(good, c));
  const Bytes b = ReadAll(good);
  const std::string bad = dir.path + "/bad.avi";
  for (size_t cut : {size_t(0), size_t(40), size_t(88), size_t(5000), size_t(9896), size_t(9900), b.size() / 2,
                     b.size() - 20, b.size() - 1}) {
    WriteAll(bad, Bytes(b.begin(), b.begin() + std::ptrdiff_t(cut)));
    CMarvexAviFile r;
    EXPECT_EQ(r.Open(bad.c_str()), 0) << cut;
    Exercise(bad);
  }
  struct Patch {
    size_t at;
    uint32_t value;
    int opens;
  } patches[] = {
      {56, 3, 0},                 // three streams
      {132, zq::kMarvexMaxFrameRate + 1, 0},  // faster than any recording writes
      {132, 0, 1},                // 0 reads as 25
      {9888, 0xFFFFFFF0u, 0},     // data size far past the file
      {b.size() - 16 * 75 - 4, 0x7FFFFFF0u, 0},  // index size past the file
  };
  for (const Patch& p : patches) {
    Bytes d = b;
    std::memcpy(&d[p.at], &p.value, 4);
    WriteAll(bad, d);
    CMarvexAviFile r;
    EXPECT_EQ(r.Open(bad.c_str()), p.opens) << p.at;
    Exercise(bad);
  }
  // A chunk length beyond the limit, and a chunk of another kind, inside the data.
  Bytes d = b;
  const uint32_t huge = CMarvexAviFile::kMaxFrame + 1;
  std::memcpy(&d[9896 + 4], &huge, 4);
  WriteAll(bad, d);
  CMarvexAviFile r;
  ASSERT_EQ(r.Open(bad.c_str()), 1);
  Bytes buf(CMarvexAviFile::kMaxFrame);
  int video = 0, key = 0;
  EXPECT_EQ(r.GetMediaFrame(buf.data(), int(buf.size()), &video, &key), -3);
  EXPECT_NE(r.GetMediaFrame(buf.data(), int(buf.size()), &video, &key), -3);  // passed over, never read again
  d = b;
  std::memcpy(&d[9896], "JUNK", 4);
  WriteAll(bad, d);
  ASSERT_EQ(r.Open(bad.c_str()), 1);
  EXPECT_EQ(r.GetMediaFrame(buf.data(), int(buf.size()), &video, &key), 0);
  EXPECT_GT(r.GetMediaFrame(buf.data(), int(buf.size()), &video, &key), 0);  // reading goes on after it

}

// One damaged chunk costs the pictures up to the next key picture (the
// decoder would draw the rest against one it never had); the sound plays on,
// and so does the rest of the file.
TEST(SilvangAviReader, ADamagedChunkCostsThePicturesUpToTheNextKeyPicture) {
  using zq_test::Damage;
  struct Case {
    const char* name;
    int chunk;  // the video chunk damaged
    Damage damage;
    int resumesAt;  // the key picture reading goes on with
    int soundsLost;
  } cases[] = {
      {"length past the limit", 15, Damage::kLengthPastTheLimit, 20, 0},
      {"length past the data", 15, Damage::kLengthPastTheData, 20, 0},
      {"length short", 15, Damage::kLengthShort, 20, 0},
      {"id", 15, Damage::kId, 20, 0},
      {"a key picture's length", 20, Damage::kLengthPastTheLimit, 30, 0},
      {"random bytes over two pictures and a sound", 15, Damage::kRandomBytes, 20, 1},
  };
  TempFolder dir;
  const std::string good = dir.path + "/good.avi", bad = dir.path + "/bad.avi";
  ClipSpec c;
  c.seconds = 2;
  c.keyEvery = 10;
  c.audio = true;  // a sound chunk behind every other picture
  ASSERT_TRUE(WriteClip(good, c));
  const Bytes whole = ReadAll(good);
  Bytes buf(CMarvexAviFile::kMaxFrame);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Bytes d = whole;
    ASSERT_TRUE(zq_test::DamageVideoChunk(d, k.chunk, k.damage, 400));
    WriteAll(bad, d);
    CMarvexAviFile r;
    ASSERT_EQ(r.Open(bad.c_str()), 1);
    std::vector<int> frames, want;
    int sounds = 0, n, video = 0, key = 0, reads = 0;
    while ((n = r.GetMediaFrame(buf.data(), int(buf.size()), &video, &key)) != -2) {
      ASSERT_LT(++reads, 1000);
      ASSERT_GE(n, -3);
      if (n <= 0) continue;  // passed over
      if (video)
        frames.push_back(FrameNumber(buf.data(), n, H264Config().size()));
      else
        ++sounds;
    }
    for (int i = 0; i < 50; ++i)
      if (i < k.chunk || i >= k.resumesAt) want.push_back(i);
    EXPECT_EQ(frames, want);
    EXPECT_EQ(sounds, 25 - k.soundsLost);
  }
}

TEST(SilvangAviReader, FuzzEntriesSurviveDamage) {
  TempFolder dir;
  const std::string good = dir.path + "/good.avi";
  ClipSpec c;
  c.seconds = 2;
  c.audio = true;
  ASSERT_TRUE(WriteClip(good, c));
  const Bytes b = ReadAll(good);
  const std::string seeds[] = {std::string(b.begin(), b.end())};
  zq_test::RunMutationSmoke(seeds, 150, 27, silvang_fuzz::FuzzAviFile);
  zq_test::RunRandomSmoke(100, 12000, 27, silvang_fuzz::FuzzAviFile);
  zq_test::RunRandomSmoke(300, 4000, 27, silvang_fuzz::FuzzVssStream);
  SUCCEED();
}

}  // namespace
