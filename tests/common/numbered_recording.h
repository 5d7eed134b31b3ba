// Recordings of Silvang's recorder whose pictures carry their numbers (a key
// picture every gop), with a G.711 block of 40 ms behind each picture when
// asked; what the players are to show of them at normal speed, whole or
// damaged. For the players' file-playback tests seen from outside.
#pragma once

#include <string>
#include <vector>

#include "silvang/record_task.h"
#include "tests/common/damaged_recording.h"
#include "tests/common/index_clip.h"

namespace zq_test {

constexpr int kNumberedRate = 25, kNumberedGop = 25;

inline bool RecordNumbered(const std::string& path, int frames, bool sound) {
  VideoClipSpec spec;
  spec.width = kIndexWidth;
  spec.height = kIndexHeight;
  spec.frames = frames;
  spec.gop = kNumberedGop;
  spec.crf = "18";
  spec.draw = DrawPictureNumber;
  const Clip clip = EncodeVideo(spec);
  silvang::RECORD_TASK_PARAM p{};
  p.video_type = 1;
  p.width = spec.width;
  p.height = spec.height;
  p.bitrate = 400000;
  p.framerate = kNumberedRate;
  p.audio_enable = sound ? 1 : 0;
  p.samplerate = 8000;
  p.bitspersample = 16;
  p.channels = 1;
  p.duration = 3600;
  p.max_file_seconds = 3600;
  silvang::CRecordTask task(p);
  if (!task.SetStorageBase(path.c_str()) || task.RecordBegin() != 0) return false;
  const std::vector<uint8_t> block(320, 0xFF);
  for (const EncodedFrame& f : clip.frames) {
    if (task.RecordOneVideoFrame(f.key ? 1 : 0, f.data.data(), int(f.data.size())) != 0) return false;
    if (sound && task.RecordOneAudioFrame(block.data(), int(block.size())) != 0) return false;
  }
  return task.RecordEnd() == 0;
}

inline std::vector<int> Numbers(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

// As text, so that a failure shows every one.
inline std::string NumbersText(const std::vector<int>& v) {
  std::string s;
  for (int i : v) s += std::to_string(i) + " ";
  return s;
}

// How the pace is played: a recording with or without a sound track, its sound heard or not.
struct PaceCase {
  const char* name;
  bool soundTrack, soundOn;
};
inline std::vector<PaceCase> PaceCases() {
  return {{"no sound track", false, false}, {"sound track, muted", true, false}, {"sound track heard", true, true}};
}
// The shortest time from the first picture shown to the last at the
// recording's rate (a busy machine only makes it longer): sent at 900 / rate
// ms, or sooner while no sound is heard, they took 10 to 25 % less.
inline double LeastSpanMs(int frames) { return (frames - 1) * 1000.0 / kNumberedRate * 0.97; }

// A recording of four key-picture groups whose picture 40 is damaged: what shows is 0-39 and 50-99.
constexpr int kDamagedFrames = 4 * kNumberedGop, kDamagedPicture = 40;
struct DamageCase {
  const char* name;
  Damage damage;
};
inline std::vector<DamageCase> DamageCases() {
  return {{"one length", Damage::kLengthPastTheLimit}, {"random bytes", Damage::kRandomBytes}};
}
constexpr size_t kDamageSpan = 600;  // random bytes, inside the pictures before the next key one
inline std::vector<int> ShownPastTheDamage() {
  std::vector<int> want = Numbers(0, kDamagedPicture);
  for (int i : Numbers(kDamagedPicture / kNumberedGop * kNumberedGop + kNumberedGop, kDamagedFrames)) want.push_back(i);
  return want;
}

}  // namespace zq_test
