/*
 * Builds the on-screen playback bar from child windows and turns mouse input on them into calls on
 * a target. Buttons report through onClick; the thumb reports through onDrag, which meets presses
 * on the bare track in TrackPress, where a position becomes a second to seek to. The model
 * supplies position, total and speed text, and Redraw copies them into the children after a click
 * and on timer ticks while the bar is shown. Model and target may both be null, which leaves an
 * empty bar that seeks nowhere.
 */
#include "silvang/play_bar_window.h"

#include <wx/dcbuffer.h>

#include <algorithm>

#include "silvang/debug_log.h"

namespace silvang {

namespace {
constexpr int kTimerId = 1000, kTimerMs = 500;
constexpr uint32_t kSeekQuietMs = 500;  // the thumb stays where a seek put it this long
constexpr int kSpeedTextId = 1211, kTimeTextId = 9209, kThumbId = 9213, kSoundId = 9261;
constexpr int kThumbRow = 5;  // a thumb move presses the track at this row

wxRect ToWx(const BarRect& r) { return wxRect(r.left, r.top, r.width, r.height); }
}  // namespace

// ---- CAtlBitmapButton ---------------------------------------------------------

CAtlBitmapButton::CAtlBitmapButton(wxWindow* parent, int id, const BarRect& pixels)
    : wxWindow(parent, id, wxPoint(pixels.left, pixels.top), wxSize(pixels.width, pixels.height),
               wxFULL_REPAINT_ON_RESIZE),
      m_id(id) {
  // wxAutoBufferedPaintDC in OnPaint requires this style, and it also stops the system from
  // erasing the background first, which would flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CAtlBitmapButton::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { OnLeftDown(e); });
  Bind(wxEVT_MOTION, [this](wxMouseEvent& e) { OnMotion(e); });
  Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { OnLeftUp(e); });
  Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent&) {
    m_hover = true;
    Refresh();
  });
  Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) {
    m_hover = false;
    Refresh();
  });
  // wxWidgets expects a window that captures the mouse to handle this event. The capture is
  // already gone here, so the state is reset directly and ReleaseMouse is not called. With
  // m_tracking cleared, a later button-up is no click.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
    m_tracking = false;
    SetState(false);
  });
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    // Losing the focus gives up a press in progress; Skip lets the default focus handling run as
    // well.
    ReleaseHeld();
    e.Skip();
  });
}

void CAtlBitmapButton::SetState(bool pushed) {
  // The setters return early on an unchanged value, so the regular Redraw does not repaint
  // children that look the same.
  if (m_pushed == pushed) return;
  m_pushed = pushed;
  Refresh();
}

void CAtlBitmapButton::SetText(const std::string& text) {
  if (m_text == text) return;
  m_text = text;
  Refresh();
}

void CAtlBitmapButton::SetSoundOn(bool on) {
  if (m_soundOn == on) return;
  m_soundOn = on;
  Refresh();
}

void CAtlBitmapButton::ReleaseHeld() {
  // ReleaseMouse may be called only by the window that holds the capture, hence the test.
  if (HasCapture()) ReleaseMouse();
  m_tracking = false;
  SetState(false);
}

void CAtlBitmapButton::OnLeftDown(wxMouseEvent&) {
  // The capture keeps motion and button-up coming here after the pointer has left the button.
  if (!HasCapture()) CaptureMouse();
  m_tracking = true;
  SetState(true);
}

void CAtlBitmapButton::OnMotion(wxMouseEvent& e) {
  // While held, leaving the button lets it up and coming back pushes it again.
  if (m_tracking) SetState(GetClientRect().Contains(e.GetPosition()));
}

void CAtlBitmapButton::OnLeftUp(wxMouseEvent& e) {
  // Decided before ReleaseHeld, which clears m_tracking. The callback comes last, so it runs with
  // the button up and the mouse free.
  const bool click = m_tracking && GetClientRect().Contains(e.GetPosition());
  ReleaseHeld();
  if (click && onClick) onClick(m_id);
}

void CAtlBitmapButton::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  // The rounded plate leaves its corners uncovered and the texts have no plate at all, so the
  // whole area is filled first.
  dc.SetBackground(wxBrush(wxColour(36, 42, 54)));
  dc.Clear();
  const ButtonLook look = m_pushed ? ButtonLook::kPressed : m_hover ? ButtonLook::kHover : ButtonLook::kNormal;
  if (m_id == kSpeedTextId || m_id == kTimeTextId)
    PaintBarText(dc, m_id, m_text, 0, 0);
  else
    PaintBarButton(dc, m_id, {0, 0, size.x, size.y}, look, m_soundOn);
}

// ---- CMoveButton --------------------------------------------------------------

CMoveButton::CMoveButton(wxWindow* parent, const BarRect& pixels) : CAtlBitmapButton(parent, kThumbId, pixels) {}

void CMoveButton::SetTrack(int left, int right) {
  m_left = left;
  // Keeps right from falling below left, because std::clamp in MoveBy is undefined for a reversed
  // range.
  m_right = std::max(left, right);
}

void CMoveButton::MoveBy(int x) {
  const wxPoint at = GetPosition();
  Move(std::clamp(x, m_left, m_right), at.y);
}

void CMoveButton::OnLeftDown(wxMouseEvent& e) {
  CAtlBitmapButton::OnLeftDown(e);
  // Remembers where inside the thumb the pointer took hold, so that the thumb does not jump to the
  // pointer.
  m_grabX = e.GetX();
}

void CMoveButton::OnMotion(wxMouseEvent& e) {
  if (!m_tracking) return;
  // Mouse positions are relative to the thumb, which itself moves. A thumb at 100 grabbed at 4
  // with the pointer now at 10 goes to 100 + 10 - 4 = 106, where the pointer is at 4 again. The
  // position reported next is the one after clamping.
  MoveBy(GetPosition().x + e.GetX() - m_grabX);
  if (onDrag) onDrag(GetPosition().x, true);
}

void CMoveButton::OnLeftUp(wxMouseEvent& e) {
  // Saved because ReleaseHeld clears m_tracking. The final position is reported with dragging
  // false once the hold has ended.
  const bool held = m_tracking;
  if (held) MoveBy(GetPosition().x + e.GetX() - m_grabX);
  ReleaseHeld();
  if (held && onDrag) onDrag(GetPosition().x, false);
}

// ---- CPlayBarWindow -----------------------------------------------------------

CPlayBarWindow::CPlayBarWindow(wxWindow* parent, CPlayControl* model, IPlayBarTarget* target,
                               std::function<uint32_t()> clock)
    : wxWindow(parent, IDD_PLAY_CONTROL, wxDefaultPosition, wxSize(parent->GetClientSize().x, kBarHeight)),
      m_model(model),
      m_target(target),
      m_clock(std::move(clock)),
      m_timer(this, kTimerId) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // The children belong to this window in wxWidgets, which destroys them with it; m_buttons holds
  // plain pointers for lookup. The table must contain the thumb, speed, time and sound ids, since
  // Redraw and AttachToParent use those children without a null test.
  for (const BarButton& b : kBarButtonTable) {
    const BarRect p = DialogToPixels(b.place);
    if (b.id == kThumbId) {
      m_thumb = new CMoveButton(this, CPlayControl::ThumbRect(GetClientSize().x, 0, 0));
      m_thumb->onDrag = [this](int x, bool dragging) { TrackPress(x, kThumbRow, dragging); };
      m_buttons[b.id] = m_thumb;
      continue;
    }
    auto* button =
        new CAtlBitmapButton(this, b.id, b.id == kTimeTextId ? CPlayControl::TimeTextRect(GetClientSize().x) : p);
    if (b.id != kSpeedTextId && b.id != kTimeTextId)
      button->onClick = [this](int id) {
        // m_target is read at click time, so a target changed by SetModel takes effect at once.
        // The Redraw shows the outcome without waiting for the next tick.
        if (m_target) m_target->OnBarButton(id);
        Redraw();
      };
    m_buttons[b.id] = button;
  }
  Bind(wxEVT_PAINT, &CPlayBarWindow::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CPlayBarWindow::OnLeftDown, this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnHideTimer(); });
  // Must follow the loop, because it lays out the thumb and redraws the texts.
  AttachToParent();
  m_timer.Start(kTimerMs);
  Hide();
}

CPlayBarWindow::~CPlayBarWindow() { m_timer.Stop(); }

void CPlayBarWindow::SetModel(CPlayControl* model, IPlayBarTarget* target) {
  // The old model is told it is no longer shown before the new one takes over the bar's present
  // state; passing the same model again skips the first step.
  if (m_model && m_model != model) m_model->SetShown(false);
  m_model = model;
  if (m_model) m_model->SetShown(IsShown());
  m_target = target;
  Redraw();
}

bool CPlayBarWindow::Show(bool show) {
  const bool changed = wxWindow::Show(show);
  // Hide also comes through here, so the model hears of hiding by the timer too.
  if (m_model) m_model->SetShown(show);
  return changed;
}

CAtlBitmapButton* CPlayBarWindow::Button(int id) const {
  const auto it = m_buttons.find(id);
  return it == m_buttons.end() ? nullptr : it->second;
}

void CPlayBarWindow::AttachToParent() {
  wxWindow* parent = GetParent();
  const wxSize size = parent->GetClientSize();
  // Sits along the parent's bottom edge, or at the top when the parent is lower than the bar.
  SetSize(0, std::max(0, size.y - kBarHeight), size.x, kBarHeight);
  // The track limits apply to the thumb's left edge, so its own width is taken off the right end.
  m_thumb->SetTrack(0, std::max(0, size.x - CPlayControl::ThumbRect(size.x, 0, 0).width));
  Redraw();
}

void CPlayBarWindow::SetShowWindow(bool show) {
  // Touch comes before the early return, so the model gets the time even when the bar is already
  // up.
  if (show && m_model) m_model->Touch(m_clock());
  if (show == IsShown()) return;
  DebugLog("CPlayControl::ShowWindow", "play_bar_window", __LINE__, nullptr, this,
           " CPlayControl::ShowWindow PlayControl!");
  Show(show);
  if (show) {
    Raise();
    Redraw();
  }
}

void CPlayBarWindow::Redraw() {
  const int width = GetClientSize().x;
  const int total = m_model ? m_model->Total() : 0;
  const int pos = m_model ? m_model->Pos() : 0;
  Button(kTimeTextId)->SetSize(ToWx(CPlayControl::TimeTextRect(width)));
  Button(kTimeTextId)->SetText(CPlayControl::TimeText(pos, total));
  Button(kSpeedTextId)->SetText(m_model ? m_model->SpeedText() : "");
  Button(kSoundId)->SetSoundOn(m_target && m_target->SoundOn());
  // The thumb is left alone during a drag and for 500 ms after a seek. With a seek at 10000, a
  // redraw at 10300 leaves it and one at 10500 places it from the model again. m_seeked keeps
  // m_lastSeek out of the test until there has been a seek.
  if (!m_thumb->IsDragging() && !(m_seeked && m_clock() - m_lastSeek < kSeekQuietMs))
    m_thumb->SetSize(ToWx(CPlayControl::ThumbRect(width, pos, total)));
  Refresh(false);
}

void CPlayBarWindow::OnHideTimer() {
  // The timer runs on while the bar is hidden; the model decides from the time, whether the
  // pointer is over the bar, and whether it is shown.
  if (m_model && m_model->OnTimerHide(m_clock(), GetScreenRect().Contains(wxGetMousePosition()), IsShown())) Hide();
  if (IsShown()) Redraw();
}

void CPlayBarWindow::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  PaintBarBackground(dc, GetClientSize().x, m_model ? m_model->Pos() : 0, m_model ? m_model->Total() : 0);
}

void CPlayBarWindow::OnLeftDown(wxMouseEvent& e) { TrackPress(e.GetX(), e.GetY(), false); }

void CPlayBarWindow::TrackPress(int x, int y, bool dragging) {
  int second = 0;
  // x counts in the bar's coordinates, for the thumb its left edge. When TrackSecond gives no
  // second, neither the target nor the model is told.
  if (!m_model || !CPlayControl::TrackSecond(x, y, GetClientSize().x, m_model->Total(), &second)) return;
  m_lastSeek = m_clock();
  m_seeked = true;
  if (m_target) m_target->OnBarSeek(second, dragging);
  // The model takes the new position at once, so the progress strip follows before the player
  // reports back.
  m_model->SetPos(second);
  Refresh(false);
}

}  // namespace silvang
