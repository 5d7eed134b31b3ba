/*
 * Reads media files by running ffprobe or ffmpeg in a shell and turning the printed text into
 * plain values for tests to compare. The public functions build a command with the path in single
 * quotes, hand it to Run and parse the output line by line. ProbeFile reports the tool's exit
 * status and error text through its result, DecodedAudioSeconds turns a failed run into -1, and
 * the other readers return what could be parsed. No state is kept between calls, so each call runs
 * the tool anew.
 */
#include "probe.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <utility>

namespace ostrel_test {
namespace {

// Runs a shell command; its standard output, and its error output in *errors.
std::string Run(const std::string& command, std::string* errors, int* status) {
  char err_path[] = "/tmp/probe_err_XXXXXX";
  int fd = mkstemp(err_path);
  if (fd >= 0) close(fd);
  std::string out;
  // popen carries one stream only, so the error output goes to the temporary file and is read back
  // after pclose, when the command has finished writing it.
  FILE* pipe = popen((command + " 2>" + err_path).c_str(), "r");
  if (pipe != nullptr) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
    *status = pclose(pipe);
  } else {
    *status = -1;
  }
  if (FILE* e = std::fopen(err_path, "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), e)) > 0) errors->append(buf, n);
    std::fclose(e);
  }
  std::remove(err_path);
  return out;
}

}  // namespace

// Gives the first stream of that type. The pointer leads into the streams vector, so it holds only
// while this Probe lives and its vector is not changed.
const ProbedStream* Probe::Stream(const std::string& type) const {
  for (const ProbedStream& s : streams)
    if (s.type == type) return &s;
  return nullptr;
}

Probe ProbeFile(const std::string& path) {
  Probe probe;
  int status = 0;
  std::string out =
      Run("ffprobe -v error -count_frames -show_entries "
          "stream=codec_type,codec_name,width,height,nb_read_frames:format=duration -of default=nw=1 '" +
              path + "'",
          &probe.errors, &status);
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    // A codec_name line opens a new stream, and the lines after it fill that stream until the next
    // codec_name. This relies on ffprobe printing codec_name ahead of a stream's other fields.
    if (key == "codec_name") probe.streams.emplace_back().codec = value;
    if (probe.streams.empty()) {
      if (key == "duration") probe.duration = std::atof(value.c_str());
      continue;
    }
    ProbedStream& s = probe.streams.back();
    if (key == "codec_type") s.type = value;
    if (key == "width") s.width = std::atoi(value.c_str());
    if (key == "height") s.height = std::atoi(value.c_str());
    // atoi gives 0 for text that is no number, such as "N/A", so frames keeps its -1 only when the
    // stream had no such line.
    if (key == "nb_read_frames") s.frames = std::atoi(value.c_str());
    if (key == "duration") probe.duration = std::atof(value.c_str());
  }
  // Both conditions count: ffprobe may report damaged data on its error output and still exit with
  // 0.
  probe.ok = status == 0 && probe.errors.empty();
  return probe;
}

std::vector<std::string> PictureSizes(const std::string& path) {
  std::string errors;
  int status = 0;
  std::string out =
      Run("ffprobe -v error -select_streams v:0 -show_entries frame=width,height -of csv=p=0 '" + path + "'", &errors,
          &status);
  std::vector<std::string> sizes;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // "width,height", at times with a trailing comma.
    size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    size_t end = line.find(',', comma + 1);
    // For "1920,1080," the commas are at 4 and 9, so the height is the 9 - 4 - 1 = 4 characters
    // from 5 on: "1920x1080". With no second comma, npos takes the rest of the line.
    std::string size =
        line.substr(0, comma) + "x" + line.substr(comma + 1, end == std::string::npos ? end : end - comma - 1);
    // Compared with the last entry only, so a size that returns after another one is listed again.
    if (sizes.empty() || sizes.back() != size) sizes.push_back(size);
  }
  return sizes;
}

std::string VideoKeyFlags(const std::string& path) {
  std::string errors;
  int status = 0;
  std::string out = Run("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" + path + "'",
                        &errors, &status);
  std::string flags;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) flags += line[0] == 'K' ? 'K' : '_';
  return flags;
}

TrackTimes PacketTimes(const std::string& path, const std::string& type) {
  std::string errors;
  int status = 0;
  // The type's first letter is ffprobe's stream specifier: "video" becomes v:0, "audio" a:0.
  std::string out = Run("ffprobe -v error -select_streams " + type.substr(0, 1) +
                            ":0 -show_entries packet=pts_time,duration_time -of csv=p=0 '" + path + "'",
                        &errors, &status);
  // Time and duration of each packet; ffprobe gives "N/A" for the duration of
  // some (or all, in some fragmented files): they last as long as most packets
  // do, or as most are apart.
  std::vector<std::pair<double, double>> packets;
  std::map<long, int> durations;  // in microseconds: how many packets last that long
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const char* duration = line.c_str() + comma + 1;
    const bool known = std::strncmp(duration, "N/A", 3) != 0;
    // A duration of -1 marks an unknown one; the loop below puts the usual duration in its place.
    packets.emplace_back(std::atof(line.c_str()), known ? std::atof(duration) : -1);
    if (known) ++durations[std::lround(packets.back().second * 1e6)];
  }
  // Only when no packet at all gave a duration are the steps between neighbours counted instead.
  if (durations.empty())
    for (size_t i = 1; i < packets.size(); ++i)
      ++durations[std::lround((packets[i].first - packets[i - 1].first) * 1e6)];
  double usual = 0;
  int most = 0;
  // The map runs from short to long and only a higher count replaces the choice, so a tie goes to
  // the shorter duration.
  for (const auto& [us, count] : durations)
    if (count > most) {
      most = count;
      usual = static_cast<double>(us) / 1e6;
    }
  TrackTimes t;
  t.packets = static_cast<int>(packets.size());
  // With no packets every field keeps its zero, closest included; a single packet leaves closest
  // at 1e9.
  if (packets.empty()) return t;
  t.start = packets.front().first;
  t.closest = 1e9;
  // With packets at 0, 0.04 and 5.04 that last 0.04 each, the ends are 0.04, 0.08 and 5.08, so
  // widest_gap is 5.04 - 0.08 = 4.96 and closest 0.04. Packets that overlap give a negative gap,
  // which leaves widest_gap as it was.
  for (size_t i = 0; i < packets.size(); ++i) {
    const double end = packets[i].first + (packets[i].second >= 0 ? packets[i].second : usual);
    t.end = std::max(t.end, end);
    if (i + 1 == packets.size()) break;
    t.widest_gap = std::max(t.widest_gap, packets[i + 1].first - end);
    t.closest = std::min(t.closest, packets[i + 1].first - packets[i].first);
  }
  return t;
}

double DecodedAudioSeconds(const std::string& path) {
  std::string errors;
  int status = 0;
  // Mono 16-bit samples at 8000 a second, whatever the track's rate and channels.
  std::string out =
      Run("ffmpeg -v error -nostdin -i '" + path + "' -map 0:a:0 -ac 1 -ar 8000 -f s16le -", &errors, &status);
  if (status != 0) return -1;
  // Two bytes a sample at 8000 samples a second: 32000 bytes are 2 seconds.
  return static_cast<double>(out.size()) / (2 * 8000);
}

}  // namespace ostrel_test
