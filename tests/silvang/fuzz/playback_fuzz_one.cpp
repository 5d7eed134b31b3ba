/*
 * Turns arbitrary bytes into the two inputs of recording playback: a file on disk that the AVI
 * reader plays through and then seeks in, and a server stream handed to the message framer in
 * uneven pieces. Return values serve only to end loops, so a bad input shows itself by crashing.
 */
#include "playback_fuzz_one.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/vss_ctrl_msg.h"
#include "silvang/marvex_avi_file.h"

namespace silvang_fuzz {

namespace {
// One scratch file per process, removed at exit.
struct Scratch {
  // The process id keeps parallel fuzz processes from overwriting each other's file.
  std::string path = "/tmp/silvang_avi_fuzz_" + std::to_string(getpid()) + ".avi";
  ~Scratch() { std::remove(path.c_str()); }
};
}  // namespace

void FuzzAviFile(const uint8_t* data, size_t size) {
  static Scratch scratch;
  if (std::FILE* f = std::fopen(scratch.path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  silvang::CMarvexAviFile r;
  if (r.Open(scratch.path.c_str()) != 1) return;
  static std::vector<uint8_t> buf(silvang::CMarvexAviFile::kMaxFrame);
  int video = 0, key = 0;
  // Only -2 ends the reading early; the cap bounds inputs that keep yielding other results.
  for (int i = 0; i < 4000 && r.GetMediaFrame(buf.data(), int(buf.size()), &video, &key) != -2; ++i) {
  }
  const int duration = r.GetDuration();
  for (int s = -1; s <= duration + 1 && s < 200; ++s) {
    r.SeekTimeOffset(s);
    r.GetMediaFrame(buf.data(), 64, &video, &key);
    r.MoveNextKeyFrame();
    r.MovePrevKeyFrame();
    r.SkipFrame(s, s + 1);
    r.GetCurrentSecond();
    r.GetProgress();
  }
}

void FuzzVssStream(const uint8_t* data, size_t size) {
  silvang::CVssMsgFramer f;
  // Fed in pieces whose sizes the input's own bytes choose.
  for (size_t at = 0; at < size;) {
    // A piece is 1 to 766 bytes, never zero, so the loop advances.
    const size_t n = std::min<size_t>(size - at, 1 + data[at] * 3);
    f.Append(data + at, n);
    at += n;
    for (silvang::VSS_CTRL_MSG m; f.Next(&m);) {
      silvang::VssGetText(m, silvang::vss::kPlayFile, silvang::vss::kFileNameField);
      silvang::VssGetText(m, silvang::vss::kFileNameField * 5, 64);
    }
  }
}

}  // namespace silvang_fuzz
