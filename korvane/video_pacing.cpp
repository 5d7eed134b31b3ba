/*
 * Works out when the next decoded picture is due, from the times and ring counts the caller passes
 * in. Next is asked again and again: it refreshes the levels when a recompute was requested or the
 * start cap changed, waits until enough is buffered, then advances a running due time and answers
 * retry or show, each with a sleep. Recorded play at normal speed takes its timing from
 * m_recording instead. The recompute flag and the catch-up count are atomics because other threads
 * set them.
 */
#include "korvane/video_pacing.h"

#include <algorithm>

namespace korvane {

namespace {
constexpr int kDefaultRate = 25;
constexpr int kMaxMinPictures = 3;
constexpr uint32_t kIdleMs = 10;
constexpr uint32_t kLongestWaitMs = 10;
constexpr int kLateIntervals = 3;
}  // namespace

PacingBounds BoundsFromBufferTick(int ms) {
  PacingBounds b;
  if (ms >= 50) {
    b.lowMs = ms - 50;
    b.highMs = ms;
  } else {
    b.lowMs = 0;
    b.highMs = 50;
  }
  b.lowMs = std::max(b.lowMs, 0);
  b.highMs = std::max(b.highMs, 50);
  if (b.highMs < b.lowMs) b.highMs = b.lowMs + 50;
  return b;
}

int PacingFrameRate(int measuredRate, int streamRate) {
  if (measuredRate >= 1) return measuredRate;
  return streamRate >= 1 ? streamRate : kDefaultRate;
}

int StartLevelCap(int inputSlots, int outputSlots) {
  if (inputSlots < 1 || outputSlots < 1) return 0;
  // With 21 input and 6 output slots this gives 5 + 10 = 15 pictures.
  return std::max(outputSlots - 1, 0) + std::max(inputSlots - 1, 0) / 2;
}

PacingLevels ComputeLevels(const PacingBounds& bounds, int rate, int startCap) {
  PacingLevels l;
  // The product is taken in 64 bits so that large bounds cannot overflow it. Bounds 50 and 100 at
  // rate 25 give min 1, max 2 and threshold 1.
  l.min = std::clamp(static_cast<int>(int64_t(bounds.lowMs) * rate / 1000), 0, kMaxMinPictures);
  l.max = static_cast<int>(int64_t(bounds.highMs) * rate / 1000);
  l.threshold = std::max(2 * l.max / 3, l.min);
  if (startCap > 0) l.threshold = std::min(l.threshold, startCap);
  return l;
}

bool CFrameRateMeter::OnFrame(uint32_t now) {
  ++m_count;
  // Unsigned subtraction keeps the span right when the tick count wraps.
  const uint32_t elapsed = now - m_start;
  if (elapsed <= kSpanMs) return false;
  // The division truncates: 120 frames in 5040 ms give 23.
  m_rate = std::max(0, static_cast<int>(int64_t(m_count) * 1000 / elapsed));
  m_start = now;
  m_count = 0;
  return true;
}

bool CFrameRateMeter::OnTrailerRate(uint32_t rate, uint32_t now) {
  if (rate < 1 || rate > 39) return false;
  m_start = now;
  if (static_cast<int>(rate) == m_rate) return false;
  m_rate = static_cast<int>(rate);
  return true;
}

void CFrameRateMeter::Clear(uint32_t now) {
  m_start = now;
  m_count = 0;
  m_rate = 0;
}

void CVideoPacer::RaiseCatchUp(int frames, int poolSize) {
  int now = m_catchUp.load();
  // A failed exchange reloads now, so the limits are tested again; the first success ends the
  // loop, so a call adds one at most.
  while (frames > 0 && now < frames && now < poolSize / 4 && !m_catchUp.compare_exchange_weak(now, now + 1)) {
  }
}

bool CVideoPacer::Behind(const Inputs& in) const {
  return !in.playback && in.waitingInput + in.waitingPictures > std::max({m_levels.max, m_levels.threshold, 1}) + 1;
}

CVideoPacer::Decision CVideoPacer::Next(const Inputs& in, const PacingBounds& bounds) {
  const int rate = std::max(in.rate, 1);
  const uint64_t interval = 1000 / uint64_t(rate);
  const int cap = StartLevelCap(in.inputSlots, in.outputSlots);
  // The flag is cleared before the levels are computed, so a request arriving meanwhile is served
  // at the next call.
  if (m_recompute.exchange(false) || cap != m_startCap) {
    m_startCap = cap;
    m_levels = ComputeLevels(bounds, rate, cap);
  }
  if (in.waitingInput == 0 && in.waitingPictures == 0) {
    m_waiting = true;
    m_catchUp = 0;
    return {Action::kRetry, kIdleMs};
  }
  // Input is still on its way, so m_waiting stays as it is and running play need not refill to the
  // threshold.
  if (in.waitingPictures == 0) return {Action::kRetry, kIdleMs};
  if (in.playback && in.normalSpeed) {
    m_recording.SetRate(rate);
    const uint32_t wait = m_recording.Wait(in.now);
    if (wait > kLongestWaitMs) return {Action::kRetry, kLongestWaitMs};
    m_recording.Shown(in.now + wait);
    m_waiting = false;
    return {Action::kShow, wait};
  }
  m_recording.Restart();
  if (in.playback) {
    m_next = 0;
  } else if (m_waiting) {
    if (in.waitingInput + in.waitingPictures < m_levels.threshold || in.waitingPictures < 1) {
      m_catchUp = 0;
      return {Action::kRetry, kIdleMs};
    }
    m_next = in.now;
  }
  uint32_t sleep = 0;
  int reset = 0;
  const uint64_t late = kLateIntervals * interval;
  const uint64_t from = m_next;
  // At rate 25 the interval is 40 ms, so a due time more than 120 ms off either way restarts the
  // clock.
  if (in.now > m_next + late || m_next > in.now + late) {
    reset = in.now > m_next + late ? 1 : 2;
    m_next = in.now;  // too late or too early: the clock starts again rather than playing a burst
  } else if (m_next > in.now) {
    if (m_catchUp.load() > 0) {
      m_next = in.now;
    } else if (m_next - in.now > kLongestWaitMs) {
      return {Action::kRetry, kLongestWaitMs};
    } else {
      sleep = static_cast<uint32_t>(m_next - in.now);
    }
  }
  // Adding to the due time rather than to now keeps sleep errors from piling up. When behind, 40
  // ms becomes 30.
  m_next += Behind(in) ? interval - interval / 4 : interval;
  m_waiting = false;
  int pending = m_catchUp.load();
  // Uses up one pending catch-up picture without going below 0 or losing a concurrent raise.
  while (pending > 0 && !m_catchUp.compare_exchange_weak(pending, pending - 1)) {
  }
  return {Action::kShow, sleep, reset, from};
}

}  // namespace korvane
