// The MP4 writer against ffprobe: codecs, size, audio track, duration and every
// frame decodable, for the stream kinds the devices send; padding and frames
// before the first key frame; a full disk.
#include "outside/ostrel/Ostrel.h"
#include "outside/ostrel/mp4_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devsim/rtsp/clip_encoder.h"
#include "probe.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/temp_dir.h"

namespace {

using devsim::AudioCodecKind;
using devsim::VideoCodecKind;

constexpr double kStartMs = 1.7e12;  // time stamps are wall-clock milliseconds

struct Clips {
  devsim::VideoClip video;
  devsim::AudioClip audio;
};

Clips MakeClips(VideoCodecKind video, AudioCodecKind audio, int frames, int gop) {
  devsim::VideoClipOptions options;
  options.codec = video;
  options.frames = frames;
  options.gop = gop;
  Clips c;
  c.video = devsim::EncodeVideoClip(options).value();
  c.audio = devsim::EncodeAudioClip(audio, 16000, frames * 40).value();
  return c;
}

VIDEO_MEDIA_INFO VideoParam(const devsim::VideoClip& clip) {
  VIDEO_MEDIA_INFO v{};
  std::strcpy(v.szCodecName, clip.options.codec == VideoCodecKind::kH264 ? "H264" : "H265");
  v.nWidth = clip.options.width;
  v.nHeight = clip.options.height;
  v.nFrameRate = clip.options.fps;
  return v;
}

AUDIO_MEDIA_INFO AudioParam(const devsim::AudioClip& clip) {
  AUDIO_MEDIA_INFO a{};
  std::strcpy(a.szCodecName, clip.codec == AudioCodecKind::kPcma   ? "PCMA"
                             : clip.codec == AudioCodecKind::kPcmu ? "PCMU"
                                                                   : "MPEG4-GENERIC");
  a.nSampleRate = clip.sample_rate;
  a.nChannels = 2;  // what the RTSP client reports for AAC, whatever the stream
  return a;
}

// Writes the clips as the recorder would: frames in time order, audio after video
// of the same instant, a padding frame now and then. The last write result.
long WriteClips(long handle, const Clips& c) {
  const double audio_ms = 1000.0 * c.audio.samples_per_frame / c.audio.sample_rate;
  size_t a = 0;
  long result = 0;
  for (size_t i = 0; i < c.video.frames.size() && result == 0; ++i) {
    double ms = kStartMs + 40.0 * static_cast<double>(i);
    const devsim::EncodedFrame& f = c.video.frames[i];
    result = WriteMP4Data(handle, 1, const_cast<uint8_t*>(f.data.data()), f.data.size(), f.key, ms);
    if (i % 10 == 5 && result == 0) result = WriteMP4Data(handle, 1, nullptr, 0, 0, 0.0);
    for (; result == 0 && a < c.audio.frames.size() && kStartMs + audio_ms * static_cast<double>(a) <= ms; ++a)
      result = WriteMP4Data(handle, 0, const_cast<uint8_t*>(c.audio.frames[a].data()), c.audio.frames[a].size(), 1,
                            kStartMs + audio_ms * static_cast<double>(a));
  }
  return result;
}

TEST(Ostrel, FilesOfEveryStreamKindReadBackWhole) {
  struct Case {
    VideoCodecKind video;
    AudioCodecKind audio;
    const char* codec;
  };
  const Case cases[] = {{VideoCodecKind::kH264, AudioCodecKind::kPcma, "h264"},
                        {VideoCodecKind::kH265, AudioCodecKind::kAac, "hevc"},
                        {VideoCodecKind::kH264, AudioCodecKind::kPcmu, "h264"},
                        {VideoCodecKind::kH265, AudioCodecKind::kNone, "hevc"}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " audio " + std::to_string(static_cast<int>(c.audio)));
    Clips clips = MakeClips(c.video, c.audio, 75, 25);
    std::string path = dir.File(std::string(c.codec) + std::to_string(static_cast<int>(c.audio)) + ".mp4");
    VIDEO_MEDIA_INFO v = VideoParam(clips.video);
    AUDIO_MEDIA_INFO a = AudioParam(clips.audio);
    long handle = MP4Create(path.data(), &v, c.audio == AudioCodecKind::kNone ? nullptr : &a);
    ASSERT_GE(handle, 1);
    EXPECT_EQ(WriteClips(handle, clips), 0);
    EXPECT_EQ(MP4Close(handle), 0);

    ostrel_test::Probe probe = ostrel_test::ProbeFile(path);
    EXPECT_TRUE(probe.ok) << probe.errors;
    const ostrel_test::ProbedStream* video = probe.Stream("video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, c.codec);
    EXPECT_EQ(video->width, 640);
    EXPECT_EQ(video->height, 360);
    EXPECT_EQ(video->frames, 75);  // padding adds none, every frame decodes
    EXPECT_NEAR(probe.duration, 3.0, 0.3);
    const ostrel_test::ProbedStream* audio = probe.Stream("audio");
    if (c.audio == AudioCodecKind::kNone) {
      EXPECT_EQ(audio, nullptr);
    } else {
      ASSERT_NE(audio, nullptr);
      EXPECT_EQ(audio->codec, "aac");
      EXPECT_GT(audio->frames, 0);
    }
  }
}

TEST(Ostrel, FileBeginsAtTheFirstKeyFrame) {
  Clips clips = MakeClips(VideoCodecKind::kH264, AudioCodecKind::kNone, 60, 25);
  TempDir dir;
  std::string path = dir.File("late.mp4");
  VIDEO_MEDIA_INFO v = VideoParam(clips.video);
  long handle = MP4Create(path.data(), &v, nullptr);
  ASSERT_GE(handle, 1);
  for (size_t i = 5; i < clips.video.frames.size(); ++i) {  // joins in the middle of a group of pictures
    const devsim::EncodedFrame& f = clips.video.frames[i];
    ASSERT_EQ(WriteMP4Data(handle, 1, const_cast<uint8_t*>(f.data.data()), f.data.size(), f.key,
                           kStartMs + 40.0 * static_cast<double>(i)),
              0);
  }
  EXPECT_EQ(MP4Close(handle), 0);
  ostrel_test::Probe probe = ostrel_test::ProbeFile(path);
  EXPECT_TRUE(probe.ok) << probe.errors;
  ASSERT_NE(probe.Stream("video"), nullptr);
  EXPECT_EQ(probe.Stream("video")->frames, 35);  // frames 25 to 59
  EXPECT_EQ(ostrel_test::VideoKeyFlags(path).substr(0, 2), "K_");
}

TEST(Ostrel, RefusesWhatItCannotWrite) {
  Clips clips = MakeClips(VideoCodecKind::kH264, AudioCodecKind::kPcma, 100, 10);
  TempDir dir;
  VIDEO_MEDIA_INFO v = VideoParam(clips.video);
  VIDEO_MEDIA_INFO mpeg4 = v;
  std::strcpy(mpeg4.szCodecName, "MP4V-ES");
  std::string missing = dir.File("no/folder/x.mp4");
  std::string path = dir.File("full.mp4");
  EXPECT_LT(MP4Create(path.data(), &mpeg4, nullptr), 1);
  EXPECT_LT(MP4Create(missing.data(), &v, nullptr), 1);
  EXPECT_LT(WriteMP4Data(12345, 1, nullptr, 0, 0, 0.0), 0);

  // A file-size limit stands in for a full disk: the writes fail, what was written stays readable.
  AUDIO_MEDIA_INFO a = AudioParam(clips.audio);
  long handle = MP4Create(path.data(), &v, &a);
  ASSERT_GE(handle, 1);
  zq_test::FileSizeLimit full_disk(60000);
  ASSERT_TRUE(full_disk.active());
  long written = WriteClips(handle, clips);
  long closed = MP4Close(handle);
  full_disk.Lift();
  EXPECT_LT(written, 0);
  EXPECT_LT(closed, 0);
  ostrel_test::Probe probe = ostrel_test::ProbeFile(path);
  ASSERT_NE(probe.Stream("video"), nullptr) << probe.errors;
  EXPECT_GT(probe.Stream("video")->frames, 0);
  EXPECT_LT(probe.Stream("video")->frames, 100);
}

// The sound track against the picture when the time line the recorder hands
// over has a gap (a reconnection), sound missing (lost packets) or sound whose
// time stepped back: the track holds sound without a hole from its first frame,
// silence where none came, and ends with the picture; ffprobe's packets and
// FFmpeg's decode of it agree. A gap longer than the silence put into one
// leaves the rest as a hole.
TEST(Ostrel, SoundStaysWithThePictureAcrossGapsAndSteps) {
  struct Case {
    const char* name;
    double gap_ms;              // in both tracks' time at 2 s
    double sound_back_ms;       // the sound's time stamps step back by this at 2 s
    double lost_from, lost_to;  // sound that never came (ms of its time)
    double hole_s;              // left in the sound
  };
  const double past_bound_s = ostrel::Mp4Writer::kMaxSilenceSeconds + 100;
  const Case cases[] = {{"reconnection", 3000, 0, 0, 0, 0},
                        {"long reconnection", 20000, 0, 0, 0, 0},
                        {"gap past the bound", past_bound_s * 1000, 0, 0, 0, 100},
                        {"lost sound", 0, 0, 1000, 1400, 0},
                        {"sound stepped back", 0, 600, 0, 0, 0}};
  const Clips clips_of[] = {MakeClips(VideoCodecKind::kH264, AudioCodecKind::kPcma, 100, 25),
                            MakeClips(VideoCodecKind::kH265, AudioCodecKind::kAac, 100, 25)};
  TempDir dir;
  for (const Clips& clips : clips_of) {
    const devsim::AudioClip sound = devsim::EncodeAudioClip(clips.audio.codec, 16000, 5000).value();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (sound.codec == AudioCodecKind::kAac ? " AAC" : " G.711"));
      std::string path = dir.File(std::string(c.name) + std::to_string(static_cast<int>(sound.codec)) + ".mp4");
      VIDEO_MEDIA_INFO v = VideoParam(clips.video);
      AUDIO_MEDIA_INFO a = AudioParam(sound);
      long handle = MP4Create(path.data(), &v, &a);
      ASSERT_GE(handle, 1);
      // Frames in the order they come: by the time that passes, 4 s of stream.
      const double frame_ms = 1000.0 * sound.samples_per_frame / sound.sample_rate;
      size_t next_sound = 0;
      for (int i = 0; i < 100; ++i) {
        const double t = 40.0 * i, stamp = t < 2000 ? t : t + c.gap_ms;
        const devsim::EncodedFrame& f = clips.video.frames[static_cast<size_t>(i)];
        ASSERT_EQ(WriteMP4Data(handle, 1, const_cast<uint8_t*>(f.data.data()), f.data.size(), f.key, kStartMs + stamp),
                  0);
        for (; next_sound < sound.frames.size(); ++next_sound) {
          double sound_t = frame_ms * static_cast<double>(next_sound);
          double sound_stamp = sound_t < 2000 ? sound_t : sound_t - c.sound_back_ms + c.gap_ms;
          if (sound_stamp > stamp) break;
          if (sound_t >= c.lost_from && sound_t < c.lost_to) continue;
          const std::vector<uint8_t>& s = sound.frames[next_sound];
          ASSERT_EQ(WriteMP4Data(handle, 0, const_cast<uint8_t*>(s.data()), s.size(), 1, kStartMs + sound_stamp), 0);
        }
      }
      EXPECT_EQ(MP4Close(handle), 0);

      const ostrel_test::TrackTimes picture = ostrel_test::PacketTimes(path, "video");
      const ostrel_test::TrackTimes track = ostrel_test::PacketTimes(path, "audio");
      EXPECT_EQ(picture.packets, 100);
      EXPECT_NEAR(picture.end, (4000 + c.gap_ms) / 1000, 0.001);
      EXPECT_GE(picture.closest, 0.039) << "pictures squeezed";
      EXPECT_NEAR(track.start, 0, 0.07);
      EXPECT_NEAR(track.widest_gap, c.hole_s, c.hole_s > 0 ? 0.07 : 0.001) << "a hole in the sound";
      // G.711 made AAC runs on by the encoder's start and the rest of its last frame (128 ms each at 8 kHz).
      EXPECT_GT(track.end, picture.end - 0.15) << "the sound ends before the picture";
      EXPECT_LT(track.end, picture.end + 0.3) << "the sound ends after the picture";
      EXPECT_NEAR(ostrel_test::DecodedAudioSeconds(path), track.end - track.start - c.hole_s, 0.13);
    }
  }
}

}  // namespace
