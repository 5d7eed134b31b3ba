// The motion-detection grid of a player: its configuration (columns, rows and
// one character per cell, row by row, '0' = off), its outlines drawn into the
// picture, and the mouse editor that sets, clears or toggles cells by drag.
//
// Threads: the host's threads configure and edit it; the video pacing thread
// draws it. The grid string is copied under the object's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace korvane {

class CMotionGrid {
 public:
  // -2 for a grid without columns or rows or a string that is not columns x
  // rows characters (nothing changes); else the grid is stored and shown; 0.
  int SetConfig(long columns, long rows, const char* text);
  // Copies the string and its terminating zero; -999966 for null.
  int GetConfigString(char* out);
  void SetOn(bool on) {
    on_ = on;
    ++version_;
  }
  bool IsOn() const { return on_; }
  // Changes with the configuration, the mode and every edit.
  unsigned Version() const { return version_.load(); }
  std::string Text();

  // Outlines every cell that is on and the whole picture into 4:2:0 planes
  // (luma 40, V 239, U 109), on even positions two pixels thick.
  void Draw(uint8_t* y, uint8_t* v, uint8_t* u, int yStride, int cStride, int width, int height);

  // The editor's mouse messages (513 down, 512 move, 514 up) at window point
  // (x, y) while the grid is shown; the cells lie over the client area as the
  // picture does.
  struct View {
    int clientW, clientH, videoW, videoH;
    bool fullFill;
  };
  void OnMouse(unsigned msg, int x, int y, const View& view);

 private:
  void ApplyDrag(int x, int y, const View& view);

  std::mutex m_;
  std::atomic<bool> on_{false};
  std::atomic<unsigned> version_{0};
  long columns_ = 0, rows_ = 0;
  std::string text_;
  // The drag: start, bounding box of every point seen, the string at its start.
  bool dragging_ = false;
  int startX_ = 0, startY_ = 0;
  int minX_ = 0xFFFF, minY_ = 0xFFFF, maxX_ = 0, maxY_ = 0;
  std::string atStart_;
};

}  // namespace korvane
