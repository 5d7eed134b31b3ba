/*
 * Paints the playback bar with plain device-context calls and keeps no state between them.
 * PaintPlayBar draws a whole bar in one pass from a BarLook, while the bar window calls the same
 * pieces one at a time for itself and its child windows. A button's id picks its glyph, and the
 * glyph is scaled to the rectangle it is given. Positions come from the dialog table or from
 * CPlayControl's geometry functions.
 */
#include "silvang/play_bar_paint.h"

#include <wx/dc.h>
#include <wx/font.h>

namespace silvang {

namespace {
// Dialog base units of Arial 8: 6 x 13 pixels per 4 x 8 dialog units.
constexpr int kBaseX = 6, kBaseY = 13;

enum Glyph { kNone, kPlay, kPause, kStop, kFastG, kSlowG, kStepBackG, kStepG, kSound, kThumb };

// Ids without a drawing give kNone. PaintPlayBar skips those rows, and PaintBarButton would draw
// just the plate for them.
Glyph GlyphOf(int id) {
  switch (id) {
    case 9241: return kPlay;
    case 9212: return kPause;
    case 9236: return kStop;
    case 9233: return kFastG;
    case 9214: return kSlowG;
    case 9247: return kStepBackG;
    case 9248: return kStepG;
    case 9261: return kSound;
    case 9213: return kThumb;
    default: return kNone;
  }
}

// The flat side is vertical and the tip sits halfway down. At 0,0 with w 9 and h 18, right gives
// (0,0), (9,9), (0,18), and left mirrors it to (9,0), (0,9), (9,18).
void Triangle(wxDC& dc, int x, int y, int w, int h, bool right) {
  const wxPoint p[3] = {right ? wxPoint(x, y) : wxPoint(x + w, y), right ? wxPoint(x + w, y + h / 2) : wxPoint(x, y + h / 2),
                        right ? wxPoint(x, y + h) : wxPoint(x + w, y + h)};
  dc.DrawPolygon(3, p);
}

void DrawGlyph(wxDC& dc, Glyph g, const wxRect& r, bool soundOn) {
  // s is half the glyph's height, less a margin of 2 pixels on the shorter side. A 22 x 22
  // rectangle at 0,0 has its centre at 11,11 and s = 11 - 2 = 9, so glyphs run from 2 to 20.
  const int cx = r.x + r.width / 2, cy = r.y + r.height / 2, s = std::min(r.width, r.height) / 2 - 2;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxColour(230, 236, 245)));
  switch (g) {
    case kPlay: Triangle(dc, cx - s / 2, cy - s, s, 2 * s, true); break;
    case kPause:
      // With centre 11 and s 9 the bars are 8 wide and start at 3 and 12, which leaves column 11
      // open between them.
      dc.DrawRectangle(cx - s + 1, cy - s, s - 1, 2 * s);
      dc.DrawRectangle(cx + 1, cy - s, s - 1, 2 * s);
      break;
    case kStop: dc.DrawRectangle(cx - s, cy - s, 2 * s, 2 * s); break;
    case kFastG:
      Triangle(dc, cx - s, cy - s, s, 2 * s, true);
      Triangle(dc, cx, cy - s, s, 2 * s, true);
      break;
    case kSlowG:
      Triangle(dc, cx - s, cy - s, s, 2 * s, false);
      Triangle(dc, cx, cy - s, s, 2 * s, false);
      break;
    case kStepBackG:
      // The 2-pixel bar and the 2s - 2 wide triangle together take the same width as the stop
      // square.
      dc.DrawRectangle(cx - s, cy - s, 2, 2 * s);
      Triangle(dc, cx - s + 2, cy - s, 2 * s - 2, 2 * s, false);
      break;
    case kStepG:
      Triangle(dc, cx - s, cy - s, 2 * s - 2, 2 * s, true);
      dc.DrawRectangle(cx + s - 2, cy - s, 2, 2 * s);
      break;
    case kSound:
      dc.DrawRectangle(cx - s, cy - s / 2, s / 2 + 1, s);
      Triangle(dc, cx - s / 2, cy - s, s, 2 * s, false);
      if (!soundOn) {
        // The filled shapes use a transparent pen, so the stroke across the loudspeaker needs a
        // visible one of its own.
        dc.SetPen(wxPen(wxColour(220, 60, 60), 2));
        dc.DrawLine(cx - s, cy + s, cx + s, cy - s);
      }
      break;
    case kThumb:
      // The thumb fills its whole rectangle in its own colour and ignores the margin in s.
      dc.SetBrush(wxBrush(wxColour(250, 200, 60)));
      dc.DrawRoundedRectangle(r, 2);
      break;
    case kNone: break;
  }
}
}  // namespace

BarRect DialogToPixels(const BarRect& du) {
  // Multiplying first keeps the fraction until the division cuts it off: 15 units across are 15 *
  // 6 / 4 = 22 pixels, and 14 units down are 14 * 13 / 8 = 22.
  return {du.left * kBaseX / 4, du.top * kBaseY / 8, du.width * kBaseX / 4, du.height * kBaseY / 8};
}

void PaintBarBackground(wxDC& dc, int width, int pos, int total) {
  // A dark strip with a lighter top edge, as the three-slice bitmap draws it.
  dc.GradientFillLinear(wxRect(0, 0, width, kBarHeight), wxColour(58, 66, 82), wxColour(24, 28, 36), wxSOUTH);
  dc.SetPen(wxPen(wxColour(90, 100, 120)));
  dc.DrawLine(0, 0, width, 0);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxColour(80, 90, 110)));
  dc.DrawRectangle(0, 6, width, 4);
  // Without a known length there is no progress to show. The 3 extra pixels carry the fill under
  // the thumb's left edge.
  if (total > 0) {
    dc.SetBrush(wxBrush(wxColour(70, 140, 220)));
    dc.DrawRectangle(0, 6, CPlayControl::ThumbRect(width, pos, total).left + 3, 4);
  }
}

void PaintBarButton(wxDC& dc, int id, const BarRect& p, ButtonLook look, bool soundOn) {
  const Glyph g = GlyphOf(id);
  const wxRect r(p.left, p.top, p.width, p.height);
  // The thumb gets no plate, so the track stays visible around it and the look makes no difference
  // to it.
  if (g != kThumb) {
    dc.SetPen(wxPen(wxColour(100, 112, 135)));
    dc.SetBrush(wxBrush(look == ButtonLook::kPressed ? wxColour(30, 90, 160)
                        : look == ButtonLook::kHover ? wxColour(70, 84, 110)
                                                     : wxColour(45, 52, 66)));
    dc.DrawRoundedRectangle(r, 3);
  }
  DrawGlyph(dc, g, r, soundOn);
}

void PaintBarText(wxDC& dc, int id, const std::string& text, int x, int y) {
  dc.SetFont(wxFont(wxFontInfo(8).Family(wxFONTFAMILY_SWISS).Bold()));
  dc.SetTextForeground(id == kBarButtonTable[9].id ? wxColour(250, 210, 90) : wxColour(230, 236, 245));
  dc.DrawText(text, x, y);
}

void PaintPlayBar(wxDC& dc, const BarLook& look) {
  // A negative total counts as no length for the strip, the thumb and the time text alike.
  const int total = look.total > 0 ? look.total : 0;
  PaintBarBackground(dc, look.width, look.pos, total);
  PaintBarButton(dc, 9213, CPlayControl::ThumbRect(look.width, look.pos, total), ButtonLook::kNormal, look.soundOn);
  for (const BarButton& b : kBarButtonTable) {
    const Glyph g = GlyphOf(b.id);
    if (g == kNone || g == kThumb) continue;
    // Pressed wins over hover when both name the same button.
    const ButtonLook l = b.id == look.pressedId ? ButtonLook::kPressed
                         : b.id == look.hoverId ? ButtonLook::kHover
                                                : ButtonLook::kNormal;
    PaintBarButton(dc, b.id, DialogToPixels(b.place), l, look.soundOn);
  }
  // Rows 9 and 10 of the table are taken by index as the speed and time texts, and PaintBarText
  // picks its colour by row 9, so reordering the table means changing these places too.
  const BarRect speed = DialogToPixels(kBarButtonTable[9].place);
  PaintBarText(dc, kBarButtonTable[9].id, look.speedText, speed.left, speed.top);
  const BarRect time = CPlayControl::TimeTextRect(look.width);
  PaintBarText(dc, kBarButtonTable[10].id, CPlayControl::TimeText(look.pos, total), time.left, time.top);
}

}  // namespace silvang
