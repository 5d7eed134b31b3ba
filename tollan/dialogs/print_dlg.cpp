/*
 * Builds the label window from a control table and draws one device's label either into the
 * preview panel or onto a printer page. A tick or an edit merely asks for a repaint: DrawLabel and
 * DrawContent compose the label afresh from the controls and the device record each time, so
 * screen and paper share one drawing path. DrawLabel rebuilds the QR image before it draws. The
 * scale members carry the difference between the targets: the print callback sets them just before
 * calling DrawLabel, and a preview puts them back to 1.
 */
#include "tollan/dialogs/print_dlg.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>

#include "platform/codepage.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/printing.h"
#include "tollan/base/debug_log.h"
#include "tollan/discovery/device_records.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

using zq::ui::BS_AUTOCHECKBOX;
using zq::ui::ES_READONLY;
using zq::ui::Kind;
using zq::ui::WS_BORDER;
using zq::ui::WS_DISABLED;
using zq::ui::WS_VISIBLE;

// Shared by labels whose text is fixed in the table, since no code has to find them again.
constexpr int IDC_STATIC = -1;
// The labels, numbered so that their texts can come from the language table.
constexpr int IDC_PRN_GROUP_PREVIEW = 2201;
constexpr int IDC_PRN_LABEL_PICTURES = 2202;
constexpr int IDC_PRN_GROUP_LABEL = 2203;
constexpr int IDC_PRN_LABEL_MODEL = 2204;
constexpr int IDC_PRN_LABEL_IP = 2205;
constexpr int IDC_PRN_LABEL_ACCOUNT = 2206;
constexpr int IDC_PRN_LABEL_USER = 2207;
constexpr int IDC_PRN_LABEL_PASSWORD = 2208;

// Draws a picture stretched over r (label coordinates, the label at x, y and
// width x height), cut to the label. Only the source pixels that show are taken
// and never enlarged here: the context stretches them, so a picture stretched
// far beyond a page at printer resolution costs no more memory than itself.
void DrawStretchedPicture(wxDC& dc, const wxImage& image, int x, int y, const LabelRect& r, int width, int height) {
  const int rw = r.right - r.left, rh = r.bottom - r.top;
  const int left = std::max(r.left, 0), top = std::max(r.top, 0);
  const int right = std::min(r.right, width), bottom = std::min(r.bottom, height);
  // Leaves before the divisions below when r is empty, and also when r lies wholly outside the
  // label.
  if (rw <= 0 || rh <= 0 || right <= left || bottom <= top) return;
  const double fx = static_cast<double>(image.GetWidth()) / rw, fy = static_cast<double>(image.GetHeight()) / rh;
  // Source edges are rounded outwards so that partly visible pixels are included. For a 100 pixel
  // wide image with r from -50 to 150 on a label 120 wide, fx is 0.5, sl is 25 and sr is 85; those
  // 60 pixels land on dl 0 with dw 120.
  const int sl = static_cast<int>(std::floor((left - r.left) * fx));
  const int st = static_cast<int>(std::floor((top - r.top) * fy));
  const int sr = std::min(image.GetWidth(), static_cast<int>(std::ceil((right - r.left) * fx)));
  const int sb = std::min(image.GetHeight(), static_cast<int>(std::ceil((bottom - r.top) * fy)));
  if (sr <= sl || sb <= st) return;
  // Where those whole source pixels land.
  const int dl = r.left + static_cast<int>(std::lround(sl / fx)), dt = r.top + static_cast<int>(std::lround(st / fy));
  // The size is the distance between two rounded edges, not a rounded width, so it agrees with dl
  // and dt. The minimum of 1 keeps a very thin picture visible.
  const int dw = std::max(1, static_cast<int>(std::lround(sr / fx)) + r.left - dl);
  const int dh = std::max(1, static_cast<int>(std::lround(sb / fy)) + r.top - dt);
  wxImage part = image.GetSubImage(wxRect(sl, st, sr - sl, sb - st));
  // A picture larger than its place both ways is shrunk here with filtering, because a plain
  // stretch may simply drop pixels. In other cases StretchBlit does the whole scaling.
  if (part.GetWidth() > dw && part.GetHeight() > dh) part.Rescale(dw, dh, wxIMAGE_QUALITY_HIGH);
  wxBitmap bitmap(part);
  wxMemoryDC source(bitmap);
  dc.StretchBlit(x + dl, y + dt, dw, dh, &source, 0, 0, part.GetWidth(), part.GetHeight());
}
constexpr uint32_t kShown = WS_VISIBLE;
constexpr uint32_t kCheck = WS_VISIBLE | BS_AUTOCHECKBOX;
// The edits start disabled because their check boxes start unticked; OnToggle keeps the two in
// step from then on.
constexpr uint32_t kEditOff = WS_VISIBLE | WS_BORDER | WS_DISABLED;

// Texts other than SN: and MAC: come from the language table when the window is built.
const zq::ui::ControlSpec kControls[] = {
    {IDC_PRN_GROUP_PREVIEW, Kind::GroupBox, {18, 8, 146, 116}, kShown},
    {IDC_PRN_PREVIEW, Kind::Panel, {CPrintDlg::kPreviewX, CPrintDlg::kPreviewY, 120, 80}, kShown},
    {IDC_PRN_CHECK_PICTURE, Kind::CheckBox, {18, 134, 146, 22}, kCheck},
    {IDC_PRN_LABEL_PICTURES, Kind::Static, {18, 160, 146, 20}, kShown},
    {IDC_PRN_EDIT_PICTURE1, Kind::Edit, {18, 182, 104, 26}, kEditOff | ES_READONLY},
    {IDC_PRN_BTN_PICTURE1, Kind::Button, {124, 182, 40, 26}, WS_VISIBLE | WS_DISABLED, L"..."},
    {IDC_PRN_EDIT_PICTURE2, Kind::Edit, {18, 212, 104, 26}, kEditOff | ES_READONLY},
    {IDC_PRN_BTN_PICTURE2, Kind::Button, {124, 212, 40, 26}, WS_VISIBLE | WS_DISABLED, L"..."},
    {IDC_PRN_EDIT_FONT, Kind::Edit, {18, 242, 104, 26}, ES_READONLY},
    {IDC_PRN_BTN_FONT, Kind::Button, {124, 242, 40, 26}, 0},

    {IDC_PRN_GROUP_LABEL, Kind::GroupBox, {176, 8, 264, 300}, kShown},
    {IDC_PRN_LABEL_MODEL, Kind::Static, {188, 32, 110, 22}, kShown},
    {IDC_PRN_CHECK_MODEL, Kind::CheckBox, {300, 30, 130, 24}, kCheck},
    {IDC_PRN_EDIT_MODEL, Kind::Edit, {188, 56, 242, 26}, kEditOff},
    {IDC_STATIC, Kind::Static, {188, 92, 110, 22}, kShown, L"SN:"},
    {IDC_PRN_CHECK_SN, Kind::CheckBox, {300, 90, 130, 24}, kCheck},
    {IDC_STATIC, Kind::Static, {188, 120, 110, 22}, kShown, L"MAC:"},
    {IDC_PRN_CHECK_MAC, Kind::CheckBox, {300, 118, 130, 24}, kCheck},
    {IDC_PRN_LABEL_IP, Kind::Static, {188, 148, 110, 22}, kShown},
    {IDC_PRN_CHECK_IP, Kind::CheckBox, {300, 146, 130, 24}, kCheck},
    {IDC_PRN_EDIT_IP, Kind::Edit, {188, 172, 242, 26}, kEditOff},
    {IDC_PRN_LABEL_ACCOUNT, Kind::Static, {188, 208, 110, 22}, kShown},
    {IDC_PRN_CHECK_ACCOUNT, Kind::CheckBox, {300, 206, 130, 24}, kCheck},
    {IDC_PRN_LABEL_USER, Kind::Static, {188, 240, 80, 22}, kShown},
    {IDC_PRN_EDIT_USER, Kind::Edit, {270, 236, 160, 26}, kEditOff},
    {IDC_PRN_LABEL_PASSWORD, Kind::Static, {188, 272, 80, 22}, kShown},
    {IDC_PRN_EDIT_PASSWORD, Kind::Edit, {270, 268, 160, 26}, kEditOff},

    {IDC_PRN_SETUP, Kind::Button, {18, 280, 100, 28}, kShown},
    {IDC_PRN_PRINT, Kind::Button, {18 + 104, 280, 42, 28}, kShown},
};
const zq::ui::DialogSpec kSpec{IDD_PRINT_DIALOG, L"", 452, 320, kControls};

struct PrintLabel {
  int id;
  LangKey key;
};
// OnWindowBuilt walks this table once the controls exist. Several check boxes share the key
// PRINT_SHOW, so one translation serves them all.
constexpr PrintLabel kLabels[] = {
    {IDC_PRN_GROUP_PREVIEW, "PRINT_PREVIEW"_key},
    {IDC_PRN_CHECK_PICTURE, "PRINT_SHOW"_key},
    {IDC_PRN_LABEL_PICTURES, "PRINT_PICTURES"_key},
    {IDC_PRN_BTN_FONT, "PRINT_FONT"_key},
    {IDC_PRN_GROUP_LABEL, "PRINT_LABEL"_key},
    {IDC_PRN_LABEL_MODEL, "PRINT_MODEL"_key},
    {IDC_PRN_CHECK_MODEL, "PRINT_SHOW"_key},
    {IDC_PRN_CHECK_SN, "PRINT_SHOW"_key},
    {IDC_PRN_CHECK_MAC, "PRINT_SHOW"_key},
    {IDC_PRN_LABEL_IP, "PRINT_DEFAULT_IP"_key},
    {IDC_PRN_CHECK_IP, "PRINT_SHOW"_key},
    {IDC_PRN_LABEL_ACCOUNT, "PRINT_ACCOUNT"_key},
    {IDC_PRN_CHECK_ACCOUNT, "PRINT_SHOW"_key},
    {IDC_PRN_LABEL_USER, "PRINT_DEFAULT_USER"_key},
    {IDC_PRN_LABEL_PASSWORD, "PRINT_DEFAULT_PASSWORD"_key},
    {IDC_PRN_SETUP, "PRINT_SETUP"_key},
    {IDC_PRN_PRINT, "PRINT_PRINT"_key},
};
// Registers the template during static initialisation, since the CPrintDlg constructor hands its
// base no more than the number.
const zq::ui::TemplateRegistrar kRegistrar(kSpec);

constexpr int kLabelGrey = 0xE1;

void FillBox(wxDC& dc, const wxColour& colour, int left, int top, int width, int height) {
  if (width <= 0 || height <= 0) return;
  // Outlined in the fill's own colour: a printer's context strokes every
  // rectangle with the pen and fills it one unit short.
  dc.SetPen(wxPen(colour, 1));
  dc.SetBrush(wxBrush(colour));
  dc.DrawRectangle(left, top, width, height);
}

}  // namespace

// Module i covers edge(i) up to edge(i + 1), rounded down, so modules may differ by a pixel but
// together fill the square exactly. With 21 modules on 80 pixels the edges are 0, 3, 7 and so on
// up to 80. Light modules are the white box painted first.
void DrawQrImage(wxDC& dc, const CQrImage& image, int left, int top, int side) {
  const int n = image.Side();
  if (n <= 0 || side <= 0) return;
  FillBox(dc, *wxWHITE, left, top, side, side);
  // Every dark run along the rows and again along the columns: each edge
  // between two dark modules then lies inside one filled rectangle, so a page
  // shows no hairline seams where separately filled neighbours would meet.
  auto edge = [&](int i) { return static_cast<int>(static_cast<long long>(i) * side / n); };
  // Lets one loop serve both directions: i moves along the line, as x for a row and as y for a
  // column.
  auto dark = [&](bool rows, int line, int i) { return rows ? image.IsDark(i, line) : image.IsDark(line, i); };
  for (bool rows : {true, false}) {
    for (int line = 0; line < n; ++line) {
      for (int i = 0; i < n;) {
        if (!dark(rows, line, i)) {
          ++i;
          continue;
        }
        // Extends the run to its first light module or the border; i then jumps there, so a run is
        // painted once per direction.
        int end = i;
        while (end < n && dark(rows, line, end)) ++end;
        // The a pair spans the run lengthwise, the b pair is the one module across it.
        const int a0 = edge(i), a1 = edge(end), b0 = edge(line), b1 = edge(line + 1);
        if (rows)
          FillBox(dc, *wxBLACK, left + a0, top + b0, a1 - a0, b1 - b0);
        else
          FillBox(dc, *wxBLACK, left + b0, top + a0, b1 - b0, a1 - a0);
        i = end;
      }
    }
  }
}

// Boxes that govern other controls go through OnToggle, which enables those controls and repaints.
// The serial number and MAC boxes govern none, so they just repaint.
CPrintDlg::CPrintDlg(wxWindow* parent) : zq::ui::Dialog(IDD_PRINT_DIALOG, parent) {
  OnCommandId(IDC_PRN_CHECK_MODEL, [this] { OnToggle(IDC_PRN_CHECK_MODEL, {IDC_PRN_EDIT_MODEL}); });
  OnCommandId(IDC_PRN_CHECK_IP, [this] { OnToggle(IDC_PRN_CHECK_IP, {IDC_PRN_EDIT_IP}); });
  OnCommandId(IDC_PRN_CHECK_ACCOUNT, [this] {
    OnToggle(IDC_PRN_CHECK_ACCOUNT, {IDC_PRN_EDIT_USER, IDC_PRN_EDIT_PASSWORD});
  });
  OnCommandId(IDC_PRN_CHECK_PICTURE, [this] {
    OnToggle(IDC_PRN_CHECK_PICTURE,
             {IDC_PRN_EDIT_PICTURE1, IDC_PRN_BTN_PICTURE1, IDC_PRN_EDIT_PICTURE2, IDC_PRN_BTN_PICTURE2});
  });
  for (int id : {IDC_PRN_CHECK_SN, IDC_PRN_CHECK_MAC}) OnCommandId(id, [this] { Repaint(); });
  // Bound to EN_CHANGE so that the preview follows the typing.
  for (int id : {IDC_PRN_EDIT_IP, IDC_PRN_EDIT_MODEL, IDC_PRN_EDIT_USER, IDC_PRN_EDIT_PASSWORD}) {
    OnCommandId(
        id, [this] { Repaint(); }, zq::ui::EN_CHANGE);
  }
  OnCommandId(IDC_PRN_BTN_PICTURE1, [this] { OnChoosePicture(IDC_PRN_EDIT_PICTURE1); });
  OnCommandId(IDC_PRN_BTN_PICTURE2, [this] { OnChoosePicture(IDC_PRN_EDIT_PICTURE2); });
  OnCommandId(IDC_PRN_SETUP, [this] { OnPrintSetup(); });
  OnCommandId(IDC_PRN_PRINT, [this] { OnPrint(); });
}

CPrintDlg::~CPrintDlg() = default;

void CPrintDlg::OnWindowBuilt() {
  SetWindowText(LangText("STRING_PRINT_QR"_key));
  for (const PrintLabel& label : kLabels) SetItemText(label.id, LangText(label.key));
  // A first value for the screen resolution, which PaintPreview replaces with that of its own
  // context. It must not stay zero, because OnPrint divides by it.
  wxSize ppi = wxGetDisplayPPI();
  m_nScreenPpiX = ppi.x > 0 ? ppi.x : 96;
  m_nScreenPpiY = ppi.y > 0 ? ppi.y : 96;
  if (wxWindow* preview = GetItem(IDC_PRN_PREVIEW)) {
    // Tells wxWidgets that the paint handler covers the whole background, which PaintPreview does
    // by clearing first. Without it the system may erase the panel before each paint and make it
    // flicker.
    preview->SetBackgroundStyle(wxBG_STYLE_PAINT);
    preview->Bind(wxEVT_PAINT, [this](wxPaintEvent&) { PaintPreview(); });
  }
}

// The repaint removes the former device's label at once. With nullptr DrawLabel draws nothing, so
// the panel shows just its cleared background.
void CPrintDlg::SetDevice(const DeviceRowStruct* row) {
  m_pDevice = row;
  Repaint();
}

// The guard allows SetDevice to be called before the window has been created.
void CPrintDlg::Repaint() {
  if (IsCreated()) Refresh();
}

// Unticking disables the dependants but leaves their text, so ticking again brings the old entry
// back.
void CPrintDlg::OnToggle(int check_id, std::initializer_list<int> dependants) {
  bool on = GetItemCheck(check_id) == zq::ui::BST_CHECKED;
  for (int id : dependants) EnableItem(id, on);
  Repaint();
}

// An empty path, as after a cancelled choice, keeps the picture chosen before.
void CPrintDlg::OnChoosePicture(int edit_id) {
  std::wstring path = zq::ui::ChooseOpenFile(this, L"", GetItemText(edit_id), L"File(*.bmp)|*.bmp");
  if (path.empty()) return;
  SetItemText(edit_id, path);
  Repaint();
}

void CPrintDlg::PaintPreview() {
  wxWindow* preview = GetItem(IDC_PRN_PREVIEW);
  // A paint handler has to create a wxPaintDC even when there is nothing to draw; on some
  // platforms the area otherwise stays invalid and paint events keep coming.
  wxPaintDC dc(preview);
  wxSize ppi = dc.GetPPI();
  // A context that reports no resolution leaves the last usable values in place.
  if (ppi.x > 0 && ppi.y > 0) {
    m_nScreenPpiX = ppi.x;
    m_nScreenPpiY = ppi.y;
  }
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.Clear();
  // The constants give 120 by 80, the panel's size in the template; drawing starts at 0, 0 because
  // the context belongs to the panel itself.
  DrawLabel(dc, 0, 0, kPreviewRight - kPreviewX, kPreviewBottom - kPreviewY, false);
}

// Texts are copied even when their box is unticked; the show flags beside them say whether they
// count.
LabelChoices CPrintDlg::Choices() const {
  auto checked = [this](int id) { return GetItemCheck(id) == zq::ui::BST_CHECKED; };
  LabelChoices c;
  c.show_model = checked(IDC_PRN_CHECK_MODEL);
  c.model = GetItemText(IDC_PRN_EDIT_MODEL);
  c.show_serial = checked(IDC_PRN_CHECK_SN);
  c.show_mac = checked(IDC_PRN_CHECK_MAC);
  c.show_ip = checked(IDC_PRN_CHECK_IP);
  c.ip = GetItemText(IDC_PRN_EDIT_IP);
  c.show_account = checked(IDC_PRN_CHECK_ACCOUNT);
  c.user = GetItemText(IDC_PRN_EDIT_USER);
  c.password = GetItemText(IDC_PRN_EDIT_PASSWORD);
  c.show_pictures = checked(IDC_PRN_CHECK_PICTURE);
  c.picture1 = GetItemText(IDC_PRN_EDIT_PICTURE1);
  c.picture2 = GetItemText(IDC_PRN_EDIT_PICTURE2);
  return c;
}

// Returns -1 without a device and 0 otherwise, even when the area is empty and nothing is drawn.
// With printing set, the caller must have set both scales first.
int CPrintDlg::DrawLabel(wxDC& target, int x, int y, int right, int bottom, bool printing) {
  if (!m_pDevice) return -1;
  // Built anew on each call because the record may have changed since the last one. If it cannot
  // be built, the label is still drawn, without a code.
  m_qr.BuildAnsi(FieldText(m_pDevice->Entry.P2PID));
  // OnPrint leaves the printer's scale behind; without this reset the next preview would draw its
  // text several times too large.
  if (!printing) m_nScaleX = m_nScaleY = 1;
  const int width = right - x, height = bottom - y;
  if (width <= 0 || height <= 0) return 0;
  if (printing) {
    // Straight onto the page: text stays text, and no page-sized bitmap is made.
    DrawContent(target, x, y, width, height);
  } else {
    // The preview is composed off screen and copied in one step, so the half-drawn stages do not
    // show. The content is drawn at 0, 0 in the bitmap, and Blit adds x and y.
    wxBitmap bitmap(width, height);
    wxMemoryDC memory(bitmap);
    DrawContent(memory, 0, 0, width, height);
    target.Blit(x, y, width, height, &memory, 0, 0);
  }
  return 0;
}

// Paints from back to front: grey ground, text lines, pictures, then the QR Code, so a later part
// covers an earlier one where they overlap. DrawLabel has already checked m_pDevice, which is
// dereferenced here without a test.
void CPrintDlg::DrawContent(wxDC& dc, int x, int y, int width, int height) {
  FillBox(dc, wxColour(kLabelGrey, kLabelGrey, kLabelGrey), x, y, width, height);

  // 5.5 points times the scale, at the screen's resolution.
  int pixels = std::max(1, (55 * m_nScaleX * m_nScreenPpiY + 360) / 720);
  // The 360 in the sum rounds to the nearest pixel. At 96 ppi, scale 1 gives 5640 / 720 = 7 pixels
  // and scale 6 gives 32040 / 720 = 44.
  dc.SetFont(wxFont(wxFontInfo(wxSize(0, pixels)).FaceName(L"宋体")));
  // Both measures depend on the font just selected, so the layout cannot be planned before
  // SetFont.
  const int step = m_nScaleX + dc.GetCharWidth();
  const int line_height = m_nScaleY + dc.GetCharHeight();
  const LabelChoices choices = Choices();
  const LabelPlan plan = PlanLabel(choices, *m_pDevice, width, height, m_nScaleY, step, line_height);

  // Opaque text as a box behind transparent text: a printer's context draws
  // text with a solid background at the page's corner, not where it was asked.
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.SetTextForeground(*wxBLACK);
  for (const LabelLine& line : plan.lines) {
    // Cut to the line's box by whole characters (a clipping region would need
    // the page size, which a PDF page's context does not report).
    const std::wstring& full = line.text;
    // Measures each candidate prefix as a whole in the current font, as it will be drawn.
    const size_t shown = LongestFittingPrefix(full.size(), line.rect.right - line.rect.left,
                                              [&](size_t n) { return dc.GetTextExtent(full.substr(0, n)).x; });
    const std::wstring text = full.substr(0, shown);
    const wxSize extent = dc.GetTextExtent(text);
    // The white box is as wide as the text that is shown, not as the line's full rectangle, so the
    // grey stays visible to its right.
    FillBox(dc, *wxWHITE, x + line.rect.left, y + line.rect.top, extent.x, extent.y);
    dc.DrawText(text, x + line.rect.left, y + line.rect.top);
  }

  if (choices.show_pictures) {
    int left = plan.picture_left;
    // A picture with no path, or one that fails to load, takes up no room: left stays put and the
    // second picture moves into the first place.
    for (const std::wstring& path : {choices.picture1, choices.picture2}) {
      if (path.empty()) continue;
      wxImage image;
      {
        // Silences the wxWidgets error message for this load alone; a deleted file would otherwise
        // be reported again at each repaint.
        wxLogNull quiet;
        if (!image.LoadFile(path, wxBITMAP_TYPE_BMP)) continue;
      }
      LabelRect r = PlacePicture(left, plan.picture_top, height, image.GetWidth(), image.GetHeight());
      DrawStretchedPicture(dc, image, x, y, r, width, height);
      // Advances by the picture's full width, even if part of it was cut off.
      left = r.right + plan.gap;
    }
  }

  // The code is a square whose side is the planned width; a failed build or a plan without width
  // leaves it out.
  if (m_qr.Ok() && plan.qr.right > plan.qr.left) {
    DrawQrImage(dc, m_qr, x + plan.qr.left, y + plan.qr.top, plan.qr.right - plan.qr.left);
  }
}

void CPrintDlg::OnPrintSetup() { zq::ui::ShowPrintSetup(this); }

void CPrintDlg::OnPrint() {
  if (!m_pDevice) return;  // nothing to print: no dialog, no empty page
  const zq::ui::PrintOutcome outcome =
      zq::ui::PrintOnePage(this, L"printinformation", [this](const zq::ui::PrintPage& page) {
        m_nPrinterPpiX = page.printer_ppi_x;
        m_nPrinterPpiY = page.printer_ppi_y;
        // At least 1: a printer coarser than the screen would otherwise draw at scale 0, an empty label.
        m_nScaleX = std::max(1, m_nPrinterPpiX / m_nScreenPpiX);
        // Scales are whole multiples of the screen resolution: 600 ppi over 96 gives 6, while 72
        // over 96 gives 0 and is raised to 1. DrawLabel reads them on the next line, so they have
        // to be set first.
        m_nScaleY = std::max(1, m_nPrinterPpiY / m_nScreenPpiY);
        DrawLabel(*page.dc, 0, 0, page.width, page.height, true);
      });
  if (outcome.kind != zq::ui::PrintOutcome::kFailed) return;  // a cancelled print is no error
  DebugLog("label print failed: %s\n", zq::WideToUtf8(outcome.reason).c_str());
  // The reason is shown under the translated sentence as the print call gave it.
  zq::ui::MessageBox(this, LangText("PRINT_FAILED"_key) + L"\r\n" + outcome.reason, LangText("CAPTION_ERROR"_key),
                     zq::ui::MB_OK | zq::ui::MB_ICONERROR);
}

}  // namespace tollan
