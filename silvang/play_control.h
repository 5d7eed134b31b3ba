// The playback control bar's logic: total and position, the speed and time
// texts, where the thumb and the time text go, the track click and the hide
// timer, and the dialog's button table (ids, places in dialog units,
// bitmaps). The playback classes derive from it and act on its buttons.
//
// Threads: the window thread calls the bar's operations; the playback
// threads set total, position and speed text (atomics and a lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/sync.h"

namespace silvang {

struct BarRect {
  int left, top, width, height;
  bool operator==(const BarRect&) const = default;
};

struct BarButton {
  int id;
  const char* text;
  BarRect place;  // dialog units
  int normal, pressed, hover;
};

constexpr int IDD_PLAY_CONTROL = 9262;
constexpr int kBarButtons = 11;
extern const BarButton kBarButtonTable[kBarButtons];
constexpr int kSoundOnBitmaps[3] = {9243, 9238, 9241};
constexpr int kSoundOffBitmaps[3] = {9244, 9245, 9246};
constexpr int kBarBackground = 9225;
constexpr int kBarHeight = 36;

class CPlayControl {
 public:
  CPlayControl() = default;
  virtual ~CPlayControl() = default;

  void SetTotal(int seconds);
  // -1 when unchanged; a position above the total is the total.
  int SetPos(int seconds);
  // The position when 0 <= position <= total and total > 0, else 0.
  int GetPos();
  int Total() const { return m_total; }
  int Pos() const { return m_pos; }
  void SetSpeedText(int n);   // "X%d"; -100: empty
  void SetSpeedTextK(int n);  // "X%dK"; -100: empty
  std::string SpeedText() const;

  static BarRect ThumbRect(int barWidth, int pos, int total);
  static BarRect TimeTextRect(int clientWidth);
  static std::string TimeText(int pos, int total);
  // A press on the track (rows 2 to 9): true and the second it names.
  static bool TrackSecond(int x, int y, int barWidth, int total, int* second);

  void Touch(uint32_t now) { m_lastActive = now; }
  // Whether the bar's window is shown: the picture then keeps clear of it.
  void SetShown(bool shown) { m_shown = shown; }
  bool Shown() const { return m_shown; }
  // The 500 ms timer: true when a shown bar should hide (5 s without the cursor over it).
  bool OnTimerHide(uint32_t now, bool cursorInside, bool shown);

 protected:
  std::atomic<int> m_total{100}, m_pos{0};
  std::atomic<bool> m_shown{false};

 private:
  mutable zq::CriticalSection m_textLock;
  std::string m_speedText;
  std::atomic<uint32_t> m_lastActive{0};
};

}  // namespace silvang
