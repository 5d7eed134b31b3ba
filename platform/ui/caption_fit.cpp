#include "platform/ui/caption_fit.h"

#include <wx/button.h>
#include <wx/clntdata.h>
#include <wx/fontutil.h>

#include <algorithm>

// After wx: the toolkit's label and Pango's measure of it.
#include <gtk/gtk.h>

namespace zq::ui {
namespace {

constexpr int kSmallestPixels = 8;
constexpr const char* kTightClass = "zq-caption-fit";

// The font the button was made with: the caption goes back to it when it fits.
struct BaseFont : wxClientData {
  explicit BaseFont(const wxFont& f) : font(f) {}
  wxFont font;
};

// The theme pads a text button by more than a fixed-width button can spare
// (and by what it has just set, not yet what it will draw with); a thin,
// steady padding leaves the caption the button's width.
void OfferTightStyle() {
  static const bool offered = [] {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "button.zq-caption-fit { padding: 0 2px; }", -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    return true;
  }();
  (void)offered;
}

// The room inside the button's frame and padding, as its style has them now.
wxSize Room(GtkWidget* widget, const wxSize& size) {
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  const GtkStateFlags state = gtk_style_context_get_state(style);
  GtkBorder padding{}, border{};
  gtk_style_context_get_padding(style, state, &padding);
  gtk_style_context_get_border(style, state, &border);
  return wxSize(size.x - padding.left - padding.right - border.left - border.right,
                size.y - padding.top - padding.bottom - border.top - border.bottom);
}

// Whether the text fits the room in this font, on one line or, wrap given, in lines.
bool Fits(GtkWidget* label, const wxString& text, const wxFont& font, const wxSize& room, bool wrap) {
  PangoLayout* layout = gtk_widget_create_pango_layout(label, text.utf8_str());
  pango_layout_set_font_description(layout, font.GetNativeFontInfo()->description);
  if (wrap) {
    pango_layout_set_width(layout, std::max(1, room.x) * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  }
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return width <= room.x && height <= room.y;
}

GtkLabel* LabelOf(GtkWidget* widget) {
  GtkWidget* child = GTK_IS_BIN(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : nullptr;
  return child && GTK_IS_LABEL(child) ? GTK_LABEL(child) : nullptr;
}

}  // namespace

void KeepCaptionFitted(wxButton* button) {
  button->SetClientObject(new BaseFont(button->GetFont()));
  OfferTightStyle();
  gtk_style_context_add_class(gtk_widget_get_style_context(static_cast<GtkWidget*>(button->GetHandle())), kTightClass);
  button->Bind(wxEVT_SIZE, [button](wxSizeEvent& event) {
    FitButtonCaption(button);
    event.Skip();
  });
  FitButtonCaption(button);
}

void FitButtonCaption(wxButton* button) {
  auto* base = dynamic_cast<BaseFont*>(button->GetClientObject());
  auto* widget = static_cast<GtkWidget*>(button->GetHandle());
  GtkLabel* label = widget ? LabelOf(widget) : nullptr;
  if (base == nullptr || label == nullptr) return;
  const wxString text = button->GetLabelText();
  const wxSize size = button->GetSize();
  auto apply = [&](const wxFont& font, bool wrap) {
    if (!button->GetFont().IsSameAs(font)) button->SetFont(font);
    gtk_label_set_line_wrap(label, wrap);
    if (wrap) gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD);
    gtk_label_set_justify(label, GTK_JUSTIFY_CENTER);
  };
  const wxSize room = Room(widget, size);
  if (text.empty()) {
    apply(base->font, false);
    return;
  }
  wxFont font = base->font;
  const int largest = std::max(kSmallestPixels, base->font.GetPixelSize().y);
  for (int pixels = largest; pixels >= kSmallestPixels; --pixels) {
    font.SetPixelSize(wxSize(0, pixels));
    for (bool wrap : {false, true}) {
      if (Fits(GTK_WIDGET(label), text, font, room, wrap)) {
        apply(font, wrap);
        return;
      }
    }
  }
  apply(font, true);  // the smallest, in lines: as much as fits
}

}  // namespace zq::ui
