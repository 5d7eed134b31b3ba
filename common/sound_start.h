// When a sound output that ran dry, or was restarted, starts playing again.
// Sound is gathered until enough waits to play on without running dry at
// once; but sound that has waited longer than gathering takes is the end of
// what comes (a stream that stops, a few frames after a pause): it plays as
// it is rather than never. Nothing is muted meanwhile: an output with nothing
// new plays silence by itself, and what it still holds is heard.
//
// Threads: owned by the one thread that writes the output. Shared by the
// players' live sound (ZqPlayer, Korvane) and Korvane's audio stream player.
#pragma once

#include <cstdint>

namespace zq {

class SoundStart {
 public:
  static constexpr uint32_t kGatherMs = 300;

  bool Starting() const { return m_starting; }
  // The output ran dry or was restarted: gather again before it plays.
  void Restart() { m_starting = true; }
  // Whether the start waits on: enough tells whether the levels reach the
  // start, decoded how many blocks are ready to be played, now the tick.
  bool Waits(bool enough, int decoded, uint32_t now) {
    if (!m_starting || decoded <= 0) m_gathering = false;
    if (!m_starting || enough) return false;
    if (!m_gathering && decoded > 0) {
      m_gathering = true;
      m_since = now;
    }
    return !m_gathering || now - m_since < kGatherMs;
  }
  // Whether decoded sound is waiting for the start (a short wait is due).
  bool Gathering() const { return m_gathering; }
  // The gathered sound went out: plays on until the next Restart.
  void Started() {
    m_starting = false;
    m_gathering = false;
  }

 private:
  bool m_starting = true;
  bool m_gathering = false;  // decoded sound waits for the start
  uint32_t m_since = 0;      // the tick it began to wait
};

}  // namespace zq
