// Push-button captions that fit their buttons. The templates place buttons at
// fixed widths, and a language's caption may be wider than the button: the
// toolkit would then show the middle of it, cut at both ends. A caption too
// wide for one line is set in two lines, then in a smaller font, down to a
// floor, until it fits.
//
// Threads: UI thread only.
#pragma once

class wxButton;

namespace zq::ui {

// Fits the caption now and again whenever the button's size changes; call
// FitButtonCaption again after changing the caption.
void KeepCaptionFitted(wxButton* button);
void FitButtonCaption(wxButton* button);

}  // namespace zq::ui
