// Shared pieces of the session tests: a capture of what the data callback
// delivers, and the access units a clip should arrive as.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "devsim/rtsp/clip_encoder.h"
#include "rtspclient/ZqRtspClientLib.h"

namespace rtsp_test {

using Bytes = std::vector<uint8_t>;

struct Delivery {
  int kind;
  Bytes data;
  int key;
  double ts;
};

// What the callbacks deliver. A session thread that outlasts the bounded wait
// of StopRealPlay may deliver once more after it returned: such a delivery is
// not recorded (Stop), and one for a capture that is gone is dropped.
class Capture {
 public:
  Capture() {
    std::lock_guard<std::mutex> g(LiveLock());
    Live().insert(this);
  }
  ~Capture() {
    std::lock_guard<std::mutex> g(LiveLock());
    Live().erase(this);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  static int OnData(LONG handle, int kind, unsigned char* buf, int n, RTSP_FRAME_INFO* fi) {
    auto* self = static_cast<Capture*>(fi->pUser);
    std::lock_guard<std::mutex> live(LiveLock());
    if (!Live().count(self)) return 0;
    std::lock_guard<std::mutex> g(self->m_);
    if (self->stopped_.count(handle)) return 0;
    self->all_.push_back({kind, Bytes(buf, buf + n), fi->nType, fi->dTimeStamp});
    self->cv_.notify_all();
    return 0;
  }
  static int OnStatus(LONG, int event, int, void* user) {
    auto* self = static_cast<Capture*>(user);
    std::lock_guard<std::mutex> live(LiveLock());
    if (!Live().count(self)) return 0;
    std::lock_guard<std::mutex> g(self->m_);
    if (event == RTSP_EVENT_DESCRIBE_FAILED) ++self->describe_failures_;
    self->cv_.notify_all();
    return 0;
  }
  // Waits until pred (called under the lock) holds.
  bool WaitFor(const std::function<bool()>& pred, int ms) {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::milliseconds(ms), pred);
  }
  // Deliveries of one kind so far; call under the lock (from a WaitFor predicate), else CountNow.
  size_t Count(int kind) {
    size_t n = 0;
    for (const auto& d : all_) n += d.kind == kind;
    return n;
  }
  size_t CountNow(int kind) {
    std::lock_guard<std::mutex> g(m_);
    return Count(kind);
  }
  // Video pictures so far (slices of one picture share a time stamp); call under the lock.
  size_t PictureCount() {
    size_t n = 0;
    double last = -1;
    for (const auto& d : all_)
      if (d.kind == RTSP_DATA_VIDEO && d.ts != last) {
        ++n;
        last = d.ts;
      }
    return n;
  }
  int describe_failures() const { return describe_failures_; }
  // StopRealPlay, after which nothing more of that session is recorded.
  int Stop(LONG handle) {
    {
      std::lock_guard<std::mutex> g(m_);
      stopped_.insert(handle);
    }
    return ZQ_RTSP_CLINET_LIB_StopRealPlay(handle);
  }
  std::vector<Delivery> Snapshot() {
    std::lock_guard<std::mutex> g(m_);
    return all_;
  }
  std::vector<Delivery> Take() {
    std::lock_guard<std::mutex> g(m_);
    return std::move(all_);
  }
  std::mutex& mutex() { return m_; }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  static std::mutex& LiveLock() {
    static std::mutex lock;
    return lock;
  }
  static std::set<const Capture*>& Live() {
    static std::set<const Capture*> live;
    return live;
  }

  std::vector<Delivery> all_;
  std::set<LONG> stopped_;
  int describe_failures_ = 0;
};

// The stream description a session delivers before any frame, copied out.
inline ::testing::AssertionResult FirstMediaInfo(const std::vector<Delivery>& all, STREAM_MEDIA_INFO* info) {
  if (all.empty()) return ::testing::AssertionFailure() << "nothing delivered";
  if (all[0].kind != RTSP_DATA_MEDIA_INFO || all[0].data.size() != sizeof(STREAM_MEDIA_INFO))
    return ::testing::AssertionFailure() << "the first delivery is of kind " << all[0].kind << ", "
                                         << all[0].data.size() << " bytes";
  std::memcpy(info, all[0].data.data(), sizeof(*info));
  return ::testing::AssertionSuccess();
}

inline int NalType(bool h264, uint8_t h) { return h264 ? (h & 0x1F) : ((h >> 1) & 0x3F); }

// The clip's frames as the client must deliver them: SEI and delimiters
// removed, parameter sets in front of every IDR picture.
inline std::vector<Bytes> ExpectedAccessUnits(const devsim::VideoClip& clip) {
  bool h264 = clip.options.codec == devsim::VideoCodecKind::kH264;
  std::vector<Bytes> out;
  for (const auto& f : clip.frames) {
    Bytes au;
    bool has_sets = false;
    for (auto [p, n] : devsim::SplitAnnexB(f.data.data(), f.data.size())) {
      int t = NalType(h264, p[0]);
      if (h264 ? (t == 6 || t == 9) : t == 39) continue;
      has_sets |= h264 ? t == 7 : t == 32;
      au.insert(au.end(), {0, 0, 0, 1});
      au.insert(au.end(), p, p + n);
    }
    if (f.key && !has_sets) {
      Bytes sets;
      for (const auto& ps : clip.parameter_sets) {
        sets.insert(sets.end(), {0, 0, 0, 1});
        sets.insert(sets.end(), ps.begin(), ps.end());
      }
      au.insert(au.begin(), sets.begin(), sets.end());
    }
    out.push_back(std::move(au));
  }
  return out;
}

// Video deliveries joined per picture (slices of one picture share a time stamp).
inline std::vector<Delivery> Pictures(const std::vector<Delivery>& all) {
  std::vector<Delivery> out;
  for (const auto& d : all) {
    if (d.kind != RTSP_DATA_VIDEO) continue;
    if (!out.empty() && out.back().ts == d.ts)
      out.back().data.insert(out.back().data.end(), d.data.begin(), d.data.end());
    else
      out.push_back(d);
  }
  return out;
}

}  // namespace rtsp_test
