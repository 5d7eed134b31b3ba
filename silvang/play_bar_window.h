// The playback bar as windows: the modeless bar (dialog 9262) along the
// bottom of the control's window, its bitmap buttons and the draggable seek
// thumb. The bar reads what it shows from the playback's CPlayControl (total,
// position, speed text) on its 500 ms timer, which also hides it 5 s after the
// cursor left it; buttons and seeks go to an IPlayBarTarget.
//
// Threads: the window thread only. The playback threads change the
// CPlayControl; the bar only reads it (and touches its activity time).
#pragma once

#include <wx/timer.h>
#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "silvang/play_bar_paint.h"

namespace silvang {

// What the bar acts on: the playback behind it.
class IPlayBarTarget {
 public:
  virtual void OnBarButton(int id) = 0;
  // A press on the track or a thumb move; dragging while the thumb is held.
  virtual void OnBarSeek(int second, bool dragging) = 0;
  virtual bool SoundOn() = 0;

 protected:
  ~IPlayBarTarget() = default;
};

class CAtlBitmapButton : public wxWindow {
 public:
  CAtlBitmapButton(wxWindow* parent, int id, const BarRect& pixels);
  // Drawn pushed while the press is held over it (SetState), else hover or normal.
  bool GetState() const { return m_pushed; }
  void SetState(bool pushed);
  bool Hovering() const { return m_hover; }
  void SetText(const std::string& text);
  const std::string& Text() const { return m_text; }
  void SetSoundOn(bool on);
  // Called on release over the button.
  std::function<void(int id)> onClick;

 protected:
  virtual void OnLeftDown(wxMouseEvent& e);
  virtual void OnMotion(wxMouseEvent& e);
  virtual void OnLeftUp(wxMouseEvent& e);
  void ReleaseHeld();
  bool m_tracking = false;  // holds the mouse since a press

 private:
  void OnPaint(wxPaintEvent&);

  int m_id;
  bool m_pushed = false, m_hover = false, m_soundOn = false;
  std::string m_text;
};

// The seek thumb: follows the cursor along the track while held.
class CMoveButton : public CAtlBitmapButton {
 public:
  CMoveButton(wxWindow* parent, const BarRect& pixels);
  bool IsDragging() const { return m_tracking; }
  void SetTrack(int left, int right);
  // The thumb's new x (kept on the track).
  void MoveBy(int x);
  // Each move while held (dragging true) and the release (false): the thumb's x.
  std::function<void(int x, bool dragging)> onDrag;

 protected:
  void OnLeftDown(wxMouseEvent& e) override;
  void OnMotion(wxMouseEvent& e) override;
  void OnLeftUp(wxMouseEvent& e) override;

 private:
  int m_left = 0, m_right = 0, m_grabX = 0;
};

class CPlayBarWindow : public wxWindow {
 public:
  // clock: milliseconds (the tick count); tests give their own.
  CPlayBarWindow(wxWindow* parent, CPlayControl* model, IPlayBarTarget* target, std::function<uint32_t()> clock);
  ~CPlayBarWindow() override;

  // 36 pixels high, as wide as the parent, at its bottom.
  void AttachToParent();
  void SetShowWindow(bool show);
  // Thumb, time text, speed text and sound bitmaps from the model.
  void Redraw();
  // The 500 ms timer's work: hide after 5 s without the cursor, redraw.
  void OnHideTimer();
  void SetModel(CPlayControl* model, IPlayBarTarget* target);
  bool Show(bool show = true) override;
  CPlayControl* Model() const { return m_model; }
  CAtlBitmapButton* Button(int id) const;
  CMoveButton* Thumb() const { return m_thumb; }

 private:
  void OnPaint(wxPaintEvent&);
  void OnLeftDown(wxMouseEvent& e);
  void TrackPress(int x, int y, bool dragging);

  CPlayControl* m_model;
  IPlayBarTarget* m_target;
  std::function<uint32_t()> m_clock;
  std::map<int, CAtlBitmapButton*> m_buttons;
  CMoveButton* m_thumb = nullptr;
  wxTimer m_timer;
  uint32_t m_lastSeek = 0;
  bool m_seeked = false;
};

}  // namespace silvang
