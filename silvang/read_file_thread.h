// Local recording playback: takes chunks from the recording reader and hands
// them to the control's own input path at the file's frame rate (900 / rate
// ms a frame; while its sound is heard, no further ahead of the sound than
// kSoundLeadMs, so that the output plays all of it in step with the
// pictures, unless the pictures in hand run low: the pictures follow the
// sound heard, and are never due before they are decoded), and turns the playback bar's buttons into pause, single
// steps, fast forward (key-frame jumps), rewind, restart, jump to the end, seek and stop.
//
// Threads: the playback thread runs Begin, Pass and Finish (tests call them
// directly with their own clock); the bar handlers run on the control's window
// thread and only change command, level and the step flag, but a seek click and
// a step back move the reader there; SetReader, every move of the reader and
// each read-and-send take m_critical.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "silvang/marvex_avi_file.h"
#include "silvang/play_control.h"
#include "silvang/thread_class.h"

namespace silvang {

// What playback asks of the control that owns it.
class IFilePlayerHost {
 public:
  virtual void InputVideoStream(const uint8_t* data, int length, int key, uint32_t stamp) = 0;
  virtual void InputAudioStream(const uint8_t* data, int length, uint32_t stamp) = 0;
  virtual int VideoQueueDepth() = 0;  // frames waiting in the video decoder's input ring
  virtual void SetPlayMode(int mode) = 0;
  virtual void SetPlayState(int state) = 0;
  virtual bool AudioIsOn() = 0;
  virtual void SetAudioOn(bool on) = 0;
  virtual void PlayFile(const char* path) = 0;  // plays a file again
  virtual void PostEvent(int code, const char* text) = 0;
  // The file has ended: a full-screen window goes back into the page.
  virtual void LeaveFullScreen() {}
  // Sound of the file is still to be heard (decoded or not, or queued in the output).
  virtual bool SoundStillToPlay() { return false; }
  // Pictures of the file are still to be shown (decoded or not).
  virtual bool PicturesStillToShow() { return false; }
  // Milliseconds of the file's sound sent and not yet heard while the output
  // plays it; -1 when none plays (sound off, no sound, output not started or run dry).
  virtual int SoundAheadMs() { return -1; }
  // Pictures of the file sent and not yet shown (decoded or not).
  virtual int PicturesInHand() { return kEnoughPictures; }
  // What keeps the pictures ahead of their due times: the sound does not hold the feed back below it.
  static constexpr int kEnoughPictures = 3;

 protected:
  ~IFilePlayerHost() = default;
};

class ReadFileThread : public CPlayControl, public CThreadClass {
 public:
  enum Command { kStop = 0, kPlay = 1, kPause = 2, kStop2 = 3, kFast = 4, kRewind = 5, kRestart = 6, kEnd = 7 };
  // At normal speed the next chunk waits while this much of the file's sound
  // is still to be heard: about five sound frames, a few device periods.
  static constexpr int kSoundLeadMs = 200;

  ReadFileThread(IFilePlayerHost* host, CMarvexAviFile* reader);
  ~ReadFileThread() override;

  void SetReader(CMarvexAviFile* reader);
  void SetPath(const std::string& path);
  // A file has played: the bar's play starts it again once the thread has ended.
  bool CanReplay() const { return m_bHasPath; }
  // The control has gone on to another stream: the file is not played again from the bar.
  void ForgetPath() {
    m_bHasPath = false;
    m_path.clear();
  }

  // Bar buttons.
  void OnPlay();
  void OnPause();
  void OnStep();
  void OnStepBack();
  void OnFast();
  void OnSlow();
  void OnStop();
  void OnSeek(int second);

  int Thread() override;
  // One start; false when playback cannot begin (the event is posted).
  bool Begin(uint32_t now);
  // One pass of the loop at time now; false when the data has ended.
  bool Pass(uint32_t now);
  void Finish();

  int CommandNow() const { return m_command; }

  // A thread that outlived the control's stop: from now on it touches nothing
  // of the control (its calls go nowhere) until a new playback owns it again.
  void Disown() { m_bDisowned = true; }
  void Own() { m_bDisowned = false; }

 private:
  IFilePlayerHost& Host();
  bool PlayOne(uint32_t now);
  void Rewind(uint32_t now);
  int CurrentSecond() const;

  IFilePlayerHost* m_host;
  std::atomic<bool> m_bDisowned{false};
  CMarvexAviFile* m_reader;
  std::string m_path;
  std::atomic<bool> m_bHasPath{false};  // m_path is set (read by the video thread)
  std::atomic<bool> m_bEnded{false};    // Finish has begun: no more of the file plays
  std::vector<uint8_t> m_buffer;
  int m_lastLength = 0;
  bool m_lastKey = false;
  std::atomic<int> m_command{kPlay}, m_level{0};
  std::atomic<bool> m_step{false};
  bool m_keySent = false;
  int m_nextSecond = 0, m_rewindSecond = -1, m_rewindPasses = 0;
  uint32_t m_interval = 0, m_lastTime = 0, m_lastJump = 0;
};

}  // namespace silvang
