// Shared parts of the decoder benchmarks: the 1080p H.264 clip, a bare
// libavcodec decode of it, CPU-time readings and the summary figures.
#pragma once

#include <sched.h>
#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "tests/common/test_clips.h"

namespace zq_bench {

using Clock = std::chrono::steady_clock;

// CPU time of a thread of this process, in ms (the machine may be shared:
// CPU time compares the paths fairly under load, wall time does not).
inline double ThreadCpuMs(unsigned tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  double ns = 0;
  f >> ns;
  return ns / 1e6;
}

inline double CallerCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Timing {
  double wallMs = 0, cpuMs = 0;
  int pictures = 0;
};

inline double MsSince(Clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

// Where the decoding runs. On a shared (virtual) machine the CPU time of a
// picture differs by up to half between CPUs and from one second to the next,
// whatever decodes it (without page faults or system time: the core itself is
// shared), so a decoder's own thread and the bare decode on the main thread
// could meet different CPUs for a whole run. Every path of a round decodes on
// the same CPU (rounds take the CPUs in turn) and the threads that feed and
// read it keep off that CPU.
struct Placement {
  cpu_set_t all;    // the CPUs this process may use
  int decode = -1;  // the CPU of this round's decoding; -1: anywhere

  Placement() { sched_getaffinity(0, sizeof all, &all); }
  // The n-th CPU this process may use (counting round).
  void Pick(int n) {
    const int count = CPU_COUNT(&all);
    int k = count > 0 ? n % count : 0;
    decode = -1;
    for (int c = 0; c < CPU_SETSIZE && decode < 0; ++c)
      if (CPU_ISSET(c, &all) && k-- == 0) decode = c;
  }
  void Decoding(pid_t tid) const {
    if (decode < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(decode, &one);
    sched_setaffinity(tid, sizeof one, &one);
  }
  void Helping(pid_t tid) const {
    cpu_set_t rest = all;
    if (decode >= 0 && CPU_COUNT(&all) > 1) CPU_CLR(decode, &rest);
    sched_setaffinity(tid, sizeof rest, &rest);
  }
  void Free(pid_t tid) const { sched_setaffinity(tid, sizeof all, &all); }
};

inline Placement& ThePlacement() {
  static Placement p;
  return p;
}

// Pictures before the timing starts: a decoder is set up once and then decodes
// for hours, so every path is timed from the same picture on, after its frame
// pools, picture records and rings have been allocated and first touched
// (first touches of fresh memory cost as much as a large share of the decoding
// of these short runs, and more the busier the machine is).
constexpr int kWarmPictures = 50;

// `frames` frames of 1920x1080 H.264: 50 distinct ones (two GOPs, each
// starting with an IDR) repeated.
inline zq_test::Clip Make1080pClip(int frames) {
  zq_test::VideoClipSpec spec;
  spec.width = 1920;
  spec.height = 1080;
  spec.frames = 50;
  spec.gop = 25;
  spec.bitRate = 6000000;
  zq_test::Clip unit = zq_test::EncodeVideo(spec);
  zq_test::Clip clip = unit;
  clip.frames.clear();
  while (static_cast<int>(clip.frames.size()) < frames)
    for (const auto& f : unit.frames)
      if (static_cast<int>(clip.frames.size()) < frames) clip.frames.push_back(f);
  return clip;
}

// Bare send/receive decode of the clip on the calling thread. configure may
// change the context before it opens; perPicture sees each picture.
inline Timing BareDecode(const zq_test::Clip& clip, const std::function<void(AVCodecContext*)>& configure,
                         const std::function<void(const AVFrame*, int index)>& perPicture) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (configure) configure(ctx);
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<std::vector<uint8_t>> padded;
  for (const auto& f : clip.frames) {
    padded.push_back(f.data);
    padded.back().resize(f.data.size() + AV_INPUT_BUFFER_PADDING_SIZE);
  }
  Timing t;
  ThePlacement().Decoding(0);
  auto begin = Clock::now();
  double cpu0 = CallerCpuMs();
  int decoded = 0;
  for (size_t i = 0; i < padded.size(); ++i) {
    pkt->data = padded[i].data();
    pkt->size = static_cast<int>(clip.frames[i].data.size());
    avcodec_send_packet(ctx, pkt);
    while (avcodec_receive_frame(ctx, frame) == 0) {
      if (perPicture) perPicture(frame, decoded);
      av_frame_unref(frame);
      if (++decoded == kWarmPictures) {
        begin = Clock::now();
        cpu0 = CallerCpuMs();
      }
    }
  }
  t.cpuMs = CallerCpuMs() - cpu0;
  t.wallMs = MsSince(begin);
  t.pictures = decoded - kWarmPictures;
  ThePlacement().Free(0);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return t;
}

// Times a decoder thread (id tid) over the clip: a reader thread polls
// takeOne (true: it took a picture) while every frame is pushed, the input
// kept below 60 frames, until the decoder delivered `want` pictures (at most
// two minutes); the timing starts at the kWarmPictures-th. delivered counts
// the pictures the decoder put out; without it the pictures taken count. A
// reader starved by other load on the machine can be lapped by a decoder that
// drops its oldest picture rather than wait: its work is still counted per
// picture it did.
inline Timing TimeThreadedDecode(const zq_test::Clip& clip, unsigned tid, int want,
                                 const std::function<int()>& inputCount,
                                 const std::function<void(const zq_test::EncodedFrame&, size_t index)>& push,
                                 const std::function<bool()>& takeOne,
                                 const std::function<int()>& delivered = nullptr) {
  std::atomic<int> got{0};
  std::atomic<bool> stop{false};
  const Placement& place = ThePlacement();
  place.Decoding(pid_t(tid));
  place.Helping(0);
  std::thread reader([&] {
    place.Helping(0);
    while (!stop) {
      if (takeOne())
        ++got;
      else
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  auto count = [&] { return delivered ? delivered() : got.load(); };
  const auto start = Clock::now();
  auto begin = start;
  double cpu0 = 0;
  int from = -1;  // the count when the timing started
  auto startTiming = [&] {
    if (from >= 0 || count() < kWarmPictures) return;
    from = count();
    begin = Clock::now();
    cpu0 = ThreadCpuMs(tid);
  };
  for (size_t i = 0; i < clip.frames.size(); ++i) {
    while (inputCount() > 60) {
      startTiming();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    startTiming();
    push(clip.frames[i], i);
  }
  while (count() < want && MsSince(start) < 120000) {
    startTiming();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  Timing t;
  if (from >= 0) {
    t.cpuMs = ThreadCpuMs(tid) - cpu0;
    t.wallMs = MsSince(begin);
    t.pictures = count() - from;
  }
  stop = true;
  reader.join();
  place.Free(0);
  return t;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Runs each path `rounds` times and prints ms per picture (wall and decoding
// thread CPU, best and median round) and the last path's ratio to the first:
// of the best and median rounds, and the median and range of the ratios
// within one round (both paths on the same CPU, close in time). False, with
// the reason on stderr and no figures, when a path timed no picture.
inline bool RunAndReport(const std::vector<std::pair<std::string, std::function<Timing()>>>& paths, int rounds) {
  std::vector<std::vector<double>> wall(paths.size()), cpu(paths.size());
  std::vector<int> pictures(paths.size());
  for (int i = 0; i < rounds; ++i)
    for (size_t k = 0; k < paths.size(); ++k) {
      ThePlacement().Pick(i);
      const Timing t = paths[k].second();
      if (t.pictures <= 0) {
        std::fprintf(stderr, "%s decoded no picture in round %d: no figures\n", paths[k].first.c_str(), i + 1);
        return false;
      }
      pictures[k] = t.pictures;
      wall[k].push_back(t.wallMs / std::max(t.pictures, 1));
      cpu[k].push_back(t.cpuMs / std::max(t.pictures, 1));
    }
  // The best round is the least disturbed by other load on the machine.
  std::printf("ms per picture, %d rounds           wall min / median    decoding thread CPU min / median\n", rounds);
  for (size_t k = 0; k < paths.size(); ++k)
    std::printf("%-19s (%3d pictures)  %6.2f / %6.2f        %6.2f / %6.2f\n", paths[k].first.c_str(), pictures[k],
                Min(wall[k]), Median(wall[k]), Min(cpu[k]), Median(cpu[k]));
  const size_t last = paths.size() - 1;
  std::printf("ratio to bare                      %6.3f / %6.3f        %6.3f / %6.3f\n", Min(wall[last]) / Min(wall[0]),
              Median(wall[last]) / Median(wall[0]), Min(cpu[last]) / Min(cpu[0]), Median(cpu[last]) / Median(cpu[0]));
  std::vector<double> paired;
  for (int i = 0; i < rounds; ++i) paired.push_back(cpu[last][size_t(i)] / cpu[0][size_t(i)]);
  std::printf("ratio to bare within a round (CPU)  median %5.3f, range %5.3f - %5.3f\n", Median(paired), Min(paired),
              *std::max_element(paired.begin(), paired.end()));
  return true;
}

}  // namespace zq_bench
