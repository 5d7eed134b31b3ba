// The platform's AVI recording format: header bytes of both sizes, chunks,
// padding and index, and the recorder's rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/clock.h"
#include "silvang/marvex_avi_file.h"
#include "silvang/record_task.h"
#include "tests/common/small_disk.h"
#include "tests/common/test_clips.h"

using namespace silvang;

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t U32(const Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}
uint16_t U16(const Bytes& b, size_t at) {
  uint16_t v;
  std::memcpy(&v, &b[at], 2);
  return v;
}
std::string Code(const Bytes& b, size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

RECORD_TASK_PARAM Params(bool audio, int audio_type = 0, int rate = 8000, int channels = 1) {
  RECORD_TASK_PARAM p{};
  p.video_type = 1;
  p.width = 352;
  p.height = 288;
  p.bitrate = 2000000;
  p.framerate = 25;
  p.audio_enable = audio;
  p.audio_type = audio_type;
  p.samplerate = rate;
  p.bitspersample = 16;
  p.channels = channels;
  p.duration = 1800;
  p.max_file_seconds = 1800;
  return p;
}

struct Folder {
  std::string path;
  Folder() {
    char t[] = "/tmp/silvang_avi_XXXXXX";
    path = mkdtemp(t);
  }
  ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// (offset, four-character code or number) of the header as the format gives it.
struct Field {
  size_t at;
  const char* code;
  uint32_t value;
};

void ExpectFields(const Bytes& h, std::initializer_list<Field> fields) {
  for (const Field& f : fields) {
    if (f.code)
      EXPECT_EQ(Code(h, f.at), f.code) << "offset " << f.at;
    else
      EXPECT_EQ(U32(h, f.at), f.value) << "offset " << f.at;
  }
}

TEST(SilvangAvi, VideoOnlyHeaderBytes) {
  const Bytes h = BuildAviHeader(Params(false));
  ASSERT_EQ(h.size(), 5672u);
  ExpectFields(h, {{0, "RIFF", 0},     {4, nullptr, 5664},    {8, "AVI ", 0},      {12, "LIST", 0},
                   {16, nullptr, 4584}, {20, "hdrl", 0},      {24, "avih", 0},     {28, nullptr, 56},
                   {32, nullptr, 40000}, {36, nullptr, 250000}, {44, nullptr, 0x910}, {48, nullptr, 0},
                   {56, nullptr, 1},    {60, nullptr, 0x100000}, {64, nullptr, 352}, {68, nullptr, 288},
                   {88, "LIST", 0},     {92, nullptr, 4240},   {96, "strl", 0},     {100, "strh", 0},
                   {108, "vids", 0},    {112, "H264", 0},      {128, nullptr, 1},   {132, nullptr, 25},
                   {140, nullptr, 1801}, {148, nullptr, 0xFFFFFFFF}, {164, "strf", 0}, {168, nullptr, 40},
                   {176, nullptr, 352}, {188, "H264", 0},      {192, nullptr, 352 * 288 * 3}, {212, "JUNK", 0},
                   {216, nullptr, 4116}, {220, nullptr, 4},    {228, "00dc", 0},    {4336, "JUNK", 0},
                   {4340, nullptr, 260}, {4344, "odml", 0},    {4348, "dmlh", 0},   {4352, nullptr, 248},
                   {4604, "LIST", 0},   {4608, nullptr, 24},   {4612, "INFO", 0},   {4616, "ISFT", 0},
                   {4620, nullptr, 11}, {4636, "JUNK", 0},     {4640, nullptr, 1016}, {5660, "LIST", 0},
                   {5664, nullptr, 0},  {5668, "movi", 0}});
  EXPECT_EQ(U16(h, 160), 352);
  EXPECT_EQ(U16(h, 162), 288);
  EXPECT_EQ(U16(h, 186), 24);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h[4624])), "Lavf52.7.0");
  // MPEG-4 and the defaults for values not above 0.
  RECORD_TASK_PARAM p{};
  const Bytes d = BuildAviHeader(p);
  ExpectFields(d, {{112, "XVID", 0}, {64, nullptr, 704}, {68, nullptr, 576}, {36, nullptr, 0x200000 / 8},
                   {132, nullptr, 25}});
}

TEST(SilvangAvi, AudioHeaderBytes) {
  struct Case {
    int type, rate, channels;
    uint32_t handler, audio_rate, sample_size, avg, align, bits, tag;
  } cases[] = {
      {1, 16000, 1, 0x4134504D /* "MP4A" */, 1000, 2, 32000, 2, 16, 255},
      {1, 44100, 2, 0x4134504D, 1378, 4, 176400, 4, 16, 255},
      {0, 8000, 1, 1, 8000, 1, 8000, 1, 8, 7},
  };
  for (const auto& c : cases) {
    const Bytes h = BuildAviHeader(Params(true, c.type, c.rate, c.channels));
    ASSERT_EQ(h.size(), 9896u);
    ExpectFields(h, {{4, nullptr, 9888},   {16, nullptr, 9864},  {56, nullptr, 2},     {4336, "LIST", 0},
                     {4340, nullptr, 4216}, {4344, "strl", 0},   {4356, "auds", 0},    {4360, nullptr, c.handler},
                     {4376, nullptr, 1},    {4380, nullptr, c.audio_rate}, {4388, nullptr, 480256},
                     {4392, nullptr, 12288}, {4400, nullptr, c.sample_size}, {4412, "strf", 0}, {4416, nullptr, 16},
                     {4424, nullptr, static_cast<uint32_t>(c.rate)}, {4428, nullptr, c.avg}, {4436, "JUNK", 0},
                     {4452, "01wb", 0},     {8560, "JUNK", 0},   {8828, "LIST", 0},    {8860, "JUNK", 0},
                     {9884, "LIST", 0},     {9888, nullptr, 0},  {9892, "movi", 0}});
    EXPECT_EQ(U16(h, 4420), c.tag);
    EXPECT_EQ(U16(h, 4422), c.channels);
    EXPECT_EQ(U16(h, 4432), c.align);
    EXPECT_EQ(U16(h, 4434), c.bits);
  }
}

TEST(SilvangAvi, ChunksPaddingAndIndex) {
  Folder dir;
  const std::string path = dir.path + "/clip.avi";
  CRecordTask task(Params(false));
  ASSERT_TRUE(task.SetStorageBase(path.c_str()));
  const Bytes config(20, 0x11), f1(1000, 1), f2(1001, 2), f3(10, 3);
  task.SetVolData(config.data(), static_cast<int>(config.size()));
  ASSERT_EQ(task.RecordBegin(), 0);
  EXPECT_EQ(task.RecordOneVideoFrame(0, f2.data(), 5), -1);  // nothing before the first key frame
  EXPECT_EQ(task.RecordOneVideoFrame(1, f1.data(), 1000), 0);
  EXPECT_EQ(task.RecordOneVideoFrame(0, f2.data(), 1001), 0);
  EXPECT_EQ(task.RecordOneVideoFrame(0, f3.data(), 10), 0);
  EXPECT_EQ(task.RecordEnd(), 0);
  const Bytes b = ReadFile(path);
  const size_t H = 5672;
  ASSERT_EQ(b.size(), H + 2056 + 8 + 3 * 16);
  EXPECT_EQ(U32(b, 4), b.size() - 8);
  EXPECT_EQ(U32(b, 5664), 2056u + 4);
  EXPECT_EQ(U32(b, 48), 3u);
  EXPECT_EQ(U32(b, 140), 3u);
  // First chunk: configuration and key frame; no padding between chunks.
  EXPECT_EQ(Code(b, H), "00dc");
  EXPECT_EQ(U32(b, H + 4), 1020u);
  EXPECT_EQ(b[H + 8], 0x11);
  EXPECT_EQ(b[H + 28], 1);
  EXPECT_EQ(Code(b, H + 1028), "00dc");
  EXPECT_EQ(U32(b, H + 1032), 1001u);
  EXPECT_EQ(Code(b, H + 2037), "00dc");
  EXPECT_EQ(b[H + 2055], 0xFF);  // one padding byte to 2056
  const size_t idx = H + 2056;
  EXPECT_EQ(Code(b, idx), "idx1");
  EXPECT_EQ(U32(b, idx + 4), 48u);
  const uint32_t offsets[] = {4, 1032, 2041}, lengths[] = {1020, 1001, 10}, flags[] = {16, 0, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Code(b, idx + 8 + i * 16), "00dc");
    EXPECT_EQ(U32(b, idx + 12 + i * 16), flags[i]);
    EXPECT_EQ(U32(b, idx + 16 + i * 16), offsets[i]);
    EXPECT_EQ(U32(b, idx + 20 + i * 16), lengths[i]);
  }
}

TEST(SilvangAvi, AudioWaitsForVideoAndAPageNamedFileIsWrittenOver) {
  Folder dir;
  CRecordTask task(Params(true, 0));
  ASSERT_TRUE(task.SetStorageBase(dir.path.c_str()));
  ASSERT_EQ(task.RecordBegin(), 0);
  const std::string name = task.FileName();
  EXPECT_NE(name.find("-av.avi"), std::string::npos);
  const Bytes sound(320, 0x7F), key(100, 9);
  EXPECT_EQ(task.RecordOneAudioFrame(sound.data(), 320), -2);
  EXPECT_EQ(task.RecordOneVideoFrame(1, key.data(), 100), 0);
  EXPECT_EQ(task.RecordOneAudioFrame(sound.data(), 320), 0);
  task.RecordEnd();
  const Bytes b = ReadFile(name);
  EXPECT_EQ(U32(b, 4388), 1u);  // audio chunks
  EXPECT_EQ(Code(b, 9896 + 108), "01wb");
  // The same explicit file again: the page's own name, so the second recording
  // is written over the first, whole and alone.
  CRecordTask again(Params(true, 0));
  again.SetStorageBase(name.c_str());
  ASSERT_EQ(again.RecordBegin(), 0);
  EXPECT_EQ(again.FileName(), name);
  EXPECT_EQ(again.RecordOneVideoFrame(1, key.data(), 100), 0);
  again.RecordEnd();
  const Bytes over = ReadFile(name);
  EXPECT_EQ(U32(b, 4388), 1u);
  EXPECT_EQ(U32(over, 4388), 0u);  // no sound in this one
  EXPECT_LT(over.size(), b.size());  // nothing of the first left behind it
  EXPECT_FALSE(again.SetStorageBase(nullptr));
  // A base the file system cannot hold is refused and leaves none: nothing goes into the one before.
  ASSERT_TRUE(again.SetStorageBase(dir.path.c_str()));
  EXPECT_FALSE(again.SetStorageBase((dir.path + "/" + std::string(256, 'a')).c_str()));
  EXPECT_EQ(again.RecordBegin(), -103);
  EXPECT_FALSE(again.IsRecording());
}

// A video-only recording holds no sound chunk: its header declares one stream.
TEST(SilvangAvi, AVideoOnlyRecordingHoldsNoSound) {
  Folder dir;
  CRecordTask task(Params(false));
  ASSERT_TRUE(task.SetStorageBase(dir.path.c_str()));
  ASSERT_EQ(task.RecordBegin(), 0);
  const std::string name = task.FileName();
  EXPECT_NE(name.find("-vv.avi"), std::string::npos);
  const Bytes sound(320, 0x7F), key(100, 9);
  EXPECT_EQ(task.RecordOneVideoFrame(1, key.data(), 100), 0);
  EXPECT_EQ(task.RecordOneAudioFrame(sound.data(), 320), -1);
  EXPECT_EQ(task.RecordOneVideoFrame(0, key.data(), 100), 0);
  task.RecordEnd();
  const Bytes b = ReadFile(name);
  EXPECT_EQ(U32(b, 56), 1u);  // streams
  const size_t index = b.size() - 2 * 16;
  ASSERT_EQ(Code(b, index - 8), "idx1");
  EXPECT_EQ(U32(b, index - 4), 32u);
  EXPECT_EQ(Code(b, index), "00dc");
  EXPECT_EQ(Code(b, index + 16), "00dc");
}

// The recorder writes no chunk longer than the readers take (the first one
// counted with the configuration in front of its frame), and the reader takes
// the longest it writes.
TEST(SilvangAvi, NoChunkLongerThanTheReadersTake) {
  Folder dir;
  CRecordTask task(Params(false));
  ASSERT_TRUE(task.SetStorageBase(dir.path.c_str()));
  const Bytes config(20, 1);
  task.SetVolData(config.data(), 20);
  ASSERT_EQ(task.RecordBegin(), 0);
  Bytes frame(zq::kMarvexMaxChunk - 20 + 1, 9);
  EXPECT_EQ(task.RecordOneVideoFrame(1, frame.data(), int(frame.size())), -1);
  frame.pop_back();
  EXPECT_EQ(task.RecordOneVideoFrame(1, frame.data(), int(frame.size())), 0);
  frame.resize(zq::kMarvexMaxChunk + 1, 9);
  EXPECT_EQ(task.RecordOneVideoFrame(0, frame.data(), int(frame.size())), -1);
  frame.pop_back();
  EXPECT_EQ(task.RecordOneVideoFrame(0, frame.data(), int(frame.size())), 0);
  const std::string name = task.FileName();
  task.RecordEnd();
  CMarvexAviFile r;
  ASSERT_EQ(r.Open(name.c_str()), 1);
  Bytes buffer(zq::kMarvexMaxChunk);
  int video = 0, key = 0;
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(r.GetMediaFrame(buffer.data(), int(buffer.size()), &video, &key), int(zq::kMarvexMaxChunk)) << i;
  EXPECT_EQ(r.GetMediaFrame(buffer.data(), int(buffer.size()), &video, &key), -2);
}

struct FakeClock : zq::ClockSource {
  std::atomic<uint64_t> now{5000};
  uint64_t NowMs() override { return now; }
  void SleepMs(uint32_t) override {}
};

struct Notify : CRecordNotify {
  int code = 0;
  std::string text;
  void OnRecordEvent(int c, const char* t) override {
    code = c;
    text = t;
  }
};

TEST(SilvangAvi, EndsAtItsDuration) {
  Folder dir;
  FakeClock clock;
  zq::SetClockSourceForTest(&clock);
  Notify notify;
  {
    CRecordTask task(Params(false));
    task.SetNotifyWindow(&notify);
    task.SetStorageBase(dir.path.c_str());
    ASSERT_EQ(task.RecordBegin(), 0);
    const Bytes key(50, 1);
    EXPECT_EQ(task.RecordOneVideoFrame(1, key.data(), 50), 0);
    clock.now += 1799999;
    EXPECT_EQ(task.RecordOneVideoFrame(0, key.data(), 50), 0);
    clock.now += 1;
    EXPECT_EQ(task.RecordOneVideoFrame(0, key.data(), 50), -1);  // not written: the recording ended
    EXPECT_FALSE(task.IsRecording());
    EXPECT_EQ(notify.code, 21);
    EXPECT_EQ(U32(ReadFile(task.FileName()), 48), 2u);
  }
  zq::SetClockSourceForTest(nullptr);
}

// The video packets FFmpeg's demuxer reads from a file; -1 when it cannot open it.
int DemuxedVideoPackets(const std::string& path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return -1;
  int packets = -1;
  const int stream = avformat_find_stream_info(format, nullptr) >= 0
                         ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                         : -1;
  if (stream >= 0) {
    packets = 0;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
      packets += packet->stream_index == stream;
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&format);
  return packets;
}

// The disk fills while the recorder writes frames, or just before the index
// that StopRecord writes: the recording ends with the failure told (and
// answered by RecordEnd), and the frames it kept, from the first on, are read
// back by the control's reader and by FFmpeg as they were given.
TEST(SilvangAvi, AFullDiskKeepsWhatWasRecordedPlayable) {
  const zq_test::Clip clip = zq_test::EncodeVideo("libx264", 176, 144, 50, 10);
  struct Case {
    const char* name;
    bool fillBeforeEnd;  // the chunks end on a page boundary, then the disk is filled
  } cases[] = {{"while recording", false}, {"before the index", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    zq_test::SmallDisk disk("48k");
    if (!disk.mounted) GTEST_SKIP() << "no mount namespace to make a small disk in (run through ./test)";
    Notify notify;
    RECORD_TASK_PARAM p = Params(false);
    p.width = 176;
    p.height = 144;
    CRecordTask task(p);
    task.SetNotifyWindow(&notify);
    const std::string path = disk.path + "/clip.avi";
    ASSERT_TRUE(task.SetStorageBase(path.c_str()));
    ASSERT_EQ(task.RecordBegin(), 0);
    size_t given = 0, bytes = 5672;
    for (; task.IsRecording() && given < (k.fillBeforeEnd ? 10 : 1000); ++given) {
      const zq_test::EncodedFrame& f = clip.frames[given % clip.frames.size()];
      const bool written = task.RecordOneVideoFrame(f.key, f.data.data(), int(f.data.size())) == 0;
      if (written) bytes += f.data.size() + 8;
      EXPECT_EQ(written, task.IsRecording());
    }
    if (k.fillBeforeEnd) {
      ASSERT_TRUE(task.IsRecording());
      const Bytes rest(4096 - (bytes + 8) % 4096, 0);  // ends the data on a page boundary
      ASSERT_EQ(task.RecordOneVideoFrame(0, rest.data(), int(rest.size())), 0);
      zq_test::FillDisk(disk.path + "/filler");
      EXPECT_EQ(task.RecordEnd(), -1);
    } else {
      EXPECT_FALSE(task.IsRecording()) << "the disk never filled";
      EXPECT_EQ(task.RecordEnd(), 0);  // nothing more to end
    }
    EXPECT_EQ(notify.code, 21);
    EXPECT_EQ(notify.text, "record end, write failed");

    const Bytes b = ReadFile(path);
    const uint32_t kept = U32(b, 48);
    EXPECT_GE(kept, 5u);
    EXPECT_EQ(U32(b, 4), b.size() - 8);
    CMarvexAviFile reader;
    ASSERT_EQ(reader.Open(path.c_str()), 1);
    std::vector<uint8_t> frame(1240000);
    uint32_t read = 0;
    for (int video, key, n; (n = reader.GetMediaFrame(frame.data(), int(frame.size()), &video, &key)) > 0; ++read) {
      const zq_test::EncodedFrame& f = clip.frames[read % clip.frames.size()];
      ASSERT_EQ(Bytes(frame.begin(), frame.begin() + n), f.data) << "frame " << read;
    }
    EXPECT_EQ(read, kept);
    EXPECT_EQ(DemuxedVideoPackets(path), int(kept));
  }
}

// A file's sizes and offsets are 32-bit: a recording that would pass the limit
// (here a small one) ends the file and goes on in the next, which begins with a
// key picture and the configuration; each file is whole (its sizes, its index)
// and reads back, by the control's reader and FFmpeg, the frames written into it.
TEST(SilvangAvi, AFileAtItsSizeLimitEndsAndTheRecordingGoesOnInTheNext) {
  const zq_test::Clip clip = zq_test::EncodeVideo("libx264", 176, 144, 120, 10);
  size_t clipBytes = 0;
  for (const auto& f : clip.frames) clipBytes += f.data.size() + 8 + 16;
  struct Case {
    const char* name;
    bool named;  // a file the page names, else a folder
    bool sound;
  } cases[] = {{"folder, video only", false, false}, {"named file, with sound", true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Folder dir;
    RECORD_TASK_PARAM p = Params(k.sound);
    p.width = 176;
    p.height = 144;
    CRecordTask task(p);
    const std::string base = k.named ? dir.path + "/rec.avi" : dir.path;
    ASSERT_TRUE(task.SetStorageBase(base.c_str()));
    const Bytes config(20, 0);  // zero bytes in front of the first key picture's own parameter sets
    task.SetVolData(config.data(), int(config.size()));
    const uint64_t header = k.sound ? 9896 : 5672, limit = header + clipBytes / 3;
    task.SetMaxFileBytes(limit);
    ASSERT_EQ(task.RecordBegin(), 0);
    std::vector<std::string> files;
    std::vector<std::vector<size_t>> written;  // the clip's frames in each file
    const Bytes sound(160, 0x7F);
    size_t soundWritten = 0;
    for (size_t i = 0; i < clip.frames.size(); ++i) {
      const zq_test::EncodedFrame& f = clip.frames[i];
      const int r = task.RecordOneVideoFrame(f.key, f.data.data(), int(f.data.size()));
      if (files.empty() || files.back() != task.FileName()) {
        files.push_back(task.FileName());
        written.emplace_back();
      }
      if (r == 0) written.back().push_back(i);
      if (k.sound) soundWritten += task.RecordOneAudioFrame(sound.data(), int(sound.size())) == 0;
    }
    ASSERT_TRUE(task.IsRecording());
    EXPECT_EQ(task.RecordEnd(), 0);
    ASSERT_GE(files.size(), 3u);
    EXPECT_EQ(files[0], base == dir.path ? files[0] : base);
    size_t soundRead = 0;
    for (size_t n = 0; n < files.size(); ++n) {
      SCOPED_TRACE(files[n]);
      const Bytes b = ReadFile(files[n]);
      EXPECT_LE(b.size(), limit);
      EXPECT_EQ(U32(b, 4), b.size() - 8);
      EXPECT_EQ(U32(b, 48), written[n].size());
      ASSERT_FALSE(written[n].empty());
      EXPECT_TRUE(clip.frames[written[n][0]].key);
      CMarvexAviFile reader;
      ASSERT_EQ(reader.Open(files[n].c_str()), 1);
      std::vector<uint8_t> frame(1240000);
      size_t pictures = 0;
      for (int video, key, m; (m = reader.GetMediaFrame(frame.data(), int(frame.size()), &video, &key)) > 0;) {
        if (!video) {
          ++soundRead;
          continue;
        }
        ASSERT_LT(pictures, written[n].size());
        Bytes want = clip.frames[written[n][pictures]].data;
        if (pictures == 0) want.insert(want.begin(), config.begin(), config.end());
        ASSERT_EQ(Bytes(frame.begin(), frame.begin() + m), want) << "picture " << pictures;
        ++pictures;
      }
      EXPECT_EQ(pictures, written[n].size());
      EXPECT_EQ(DemuxedVideoPackets(files[n]), int(written[n].size()));
    }
    EXPECT_EQ(soundRead, soundWritten);
  }
}

// A recording begun on a full disk is refused and leaves no file behind.
TEST(SilvangAvi, ARecordingBegunOnAFullDiskLeavesNoFile) {
  zq_test::SmallDisk disk("16k");
  if (!disk.mounted) GTEST_SKIP() << "no mount namespace to make a small disk in (run through ./test)";
  zq_test::FillDisk(disk.path + "/filler");
  CRecordTask task(Params(true));
  const std::string path = disk.path + "/clip.avi";
  ASSERT_TRUE(task.SetStorageBase(path.c_str()));
  EXPECT_EQ(task.RecordBegin(), -104);
  EXPECT_FALSE(task.IsRecording());
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace
