/*
 * Holds the total, position and speed text that playback sets and the bar draws, and does the
 * bar's arithmetic. The static functions keep no state: they turn a position into a thumb place
 * and a time text, and a click back into a second. The hide check measures from the last activity
 * tick, so its caller must pass the same clock as Touch.
 */
#include "silvang/play_control.h"

#include <cstdio>

namespace silvang {

namespace {
constexpr int kThumbWidth = 6, kThumbHeight = 10, kThumbTop = 3;
constexpr int kNarrowBar = 330, kTimeTextLeft = 220, kTimeTextFromRight = 110;
constexpr BarRect kTimeText = {0, 17, 108, 11};
constexpr int kTrackTop = 2, kTrackBottom = 9;
constexpr uint32_t kHideAfterMs = 5000;
constexpr int kNoText = -100;
}  // namespace

const BarButton kBarButtonTable[kBarButtons] = {
    {9213, "B", {1, 4, 6, 7}, 9256, 9256, 9256},       {9241, "P", {2, 8, 16, 12}, 9260, 9217, 9218},
    {9212, "P", {20, 8, 16, 12}, 9219, 9220, 9221},    {9236, "S", {38, 8, 16, 12}, 9222, 9223, 9224},
    {9233, "F", {56, 8, 16, 12}, 9251, 9252, 9253},    {9214, "P", {74, 8, 16, 12}, 9226, 9249, 9250},
    {9247, "S", {92, 8, 16, 12}, 9257, 9231, 9233},    {9248, "E", {110, 8, 16, 12}, 9234, 9235, 9236},
    {9261, "S", {128, 8, 16, 12}, 9244, 9245, 9246},   {1211, "X2", {146, 7, 22, 11}, 9237, 9237, 9237},
    {9209, "T", {232, 9, 50, 11}, 9237, 9237, 9237},
};

void CPlayControl::SetTotal(int seconds) {
  // Setting the same total again keeps the position; only a different one starts it from 0.
  if (m_total.exchange(seconds) != seconds) m_pos = 0;
}

int CPlayControl::SetPos(int seconds) {
  const int total = m_total;
  if (seconds > total) seconds = total;
  return m_pos.exchange(seconds) == seconds ? -1 : 0;
}

int CPlayControl::GetPos() {
  const int pos = m_pos, total = m_total;
  if (total > 0 && pos >= 0 && pos <= total) return pos;
  // An out-of-range position is also reset in the store, so Pos() then gives 0 too.
  m_pos = 0;
  return 0;
}

void CPlayControl::SetSpeedText(int n) {
  char text[24] = "";
  if (n != kNoText) std::snprintf(text, sizeof text, "X%d", n);
  zq::AutoLock g(m_textLock);
  m_speedText = text;
}

void CPlayControl::SetSpeedTextK(int n) {
  char text[24] = "";
  if (n != kNoText) std::snprintf(text, sizeof text, "X%dK", n);
  zq::AutoLock g(m_textLock);
  m_speedText = text;
}

std::string CPlayControl::SpeedText() const {
  zq::AutoLock g(m_textLock);
  return m_speedText;
}

BarRect CPlayControl::ThumbRect(int barWidth, int pos, int total) {
  // The thumb's left edge runs from 0 to barWidth - 6: width 406, second 30 of 120 gives 400 * 30
  // / 120 = 100. The 64-bit product cannot overflow.
  const int left = total > 0 ? int(int64_t(barWidth - kThumbWidth) * pos / total) : 0;
  return {left, kThumbTop, kThumbWidth, kThumbHeight};
}

BarRect CPlayControl::TimeTextRect(int clientWidth) {
  BarRect r = kTimeText;
  // Both places meet at width 330, where 330 - 110 = 220, so the text does not jump.
  r.left = clientWidth <= kNarrowBar ? kTimeTextLeft : clientWidth - kTimeTextFromRight;
  return r;
}

std::string CPlayControl::TimeText(int pos, int total) {
  if (total <= 0) pos = total = 0;
  char text[48];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d/%02d:%02d:%02d", pos / 3600, pos / 60 % 60, pos % 60, total / 3600,
                total / 60 % 60, total % 60);
  return text;
}

bool CPlayControl::TrackSecond(int x, int y, int barWidth, int total, int* second) {
  if (y < kTrackTop || y > kTrackBottom || barWidth <= 0) return false;
  *second = int(int64_t(x) * total / barWidth);
  return true;
}

bool CPlayControl::OnTimerHide(uint32_t now, bool cursorInside, bool shown) {
  if (cursorInside) {
    m_lastActive = now;
    return false;
  }
  // Unsigned subtraction stays right when the tick count wraps past zero.
  return shown && now - m_lastActive > kHideAfterMs;
}

}  // namespace silvang
