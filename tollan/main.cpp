#include <wx/wx.h>

class TollanApp : public wxApp {
 public:
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Tollan");
    frame->Show();
    return true;
  }
};
wxIMPLEMENT_APP(TollanApp);
