// The boxes a page's calls open through the host's dialog site: PlayFile of a
// file that cannot be read, and SetCaptureDir without a path (the folder
// chooser, cancel, a choice without a file-system path, one anywhere else).
// Also the paint routine, the render control's window procedure and the
// version object's window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "silvang/kw_player_atl.h"
#include "tests/silvang/dispatch_fixture.h"

using namespace silvang;
using namespace silvang_test;

namespace {

constexpr int M = DISPATCH_METHOD_;

// Records what the control shows; the chooser answers as told (nullopt: cancel).
struct FakeSite : IDialogSite {
  std::vector<std::string> shown;
  std::optional<std::string> choice;
  std::string start;
  void MessageBox(HWND, const std::string& text, const std::string& caption) override {
    shown.push_back("box " + caption + ": " + text);
  }
  bool ChooseFolder(HWND, const std::string& title, const std::string& from, std::string* path) override {
    shown.push_back("chooser " + title);
    start = from;
    if (!choice) return false;
    *path = *choice;
    return true;
  }
};

class DialogSite : public ::testing::Test {
 protected:
  void SetUp() override { c_.obj->SetDialogSite(&site_); }
  std::string CaptureDir() {
    Variant r;
    c_.obj->Invoke(32, M, {Variant::I4(0)}, &r);
    return r.text;
  }
  std::string Data() const { return env_.folder + "/Silvang"; }

  Env env_;
  FakeSite site_;
  Control c_;
};

TEST_F(DialogSite, PlayFileOfAnUnreadableFileShowsTheBoxOfTheTipLanguage) {
  std::filesystem::create_directories(Data());
  std::ofstream(Data() + "/junk.avi") << "not a recording";
  struct Case {
    int english;
    const char* name;
    const char* box;
  };
  for (const Case c : {Case{1, "junk.avi", "box file error: file can not recognize!"},
                       Case{0, "junk.avi", "box 文件错误: 文件格式错误，请检查此文件是否无效!"},
                       Case{1, "../outside.avi", "box file error: file can not recognize!"}}) {
    site_.shown.clear();
    c_.Call(47, {Variant::I4(c.english)});
    EXPECT_EQ(c_.Call(24, {Variant::Bstr(c.name)}), std::make_pair(S_FALSE_COM, -1)) << c.name;
    EXPECT_EQ(site_.shown, std::vector<std::string>{c.box}) << c.name;
  }
}

TEST_F(DialogSite, CaptureFolderChooser) {
  std::filesystem::create_directories(Data() + "/shots");
  std::filesystem::create_directories(Data() + "/文档 문서");
  std::filesystem::create_directories(env_.folder + "/elsewhere");
  std::filesystem::create_symlink(env_.folder + "/elsewhere", Data() + "/link");
  struct Case {
    int lang;
    std::optional<std::string> choice;
    int ret;
    std::vector<std::string> shown;
    std::string capture;  // afterwards ("" none)
  };
  const std::vector<Case> cases = {
      // Cancelled: nothing changes.
      {0, std::nullopt, 0, {"chooser Please Select folder"}, ""},
      {0, Data() + "/shots", 0, {"chooser Please Select folder"}, Data() + "/shots"},
      // A choice without a file-system path is refused.
      {0, "", -1, {"chooser Please Select folder", "box Error: Invalid path!"}, Data() + "/shots"},
      {1, "computer:///", -1, {"chooser 请选择保存目录", "box 错误: 选择的目录错误!"}, Data() + "/shots"},
      // The person's choice is theirs: outside the data folder, and through a link, it is taken.
      {1, env_.folder + "/elsewhere", 0, {"chooser 请选择保存目录"}, env_.folder + "/elsewhere"},
      {0, Data() + "/link", 0, {"chooser Please Select folder"}, Data() + "/link"},
      {1, std::nullopt, 0, {"chooser 请选择保存目录"}, Data() + "/link"},
      {1, Data() + "/文档 문서", 0, {"chooser 请选择保存目录"}, Data() + "/文档 문서"},
      {1, Data(), 0, {"chooser 请选择保存目录"}, Data()},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    site_.shown.clear();
    site_.choice = c.choice;
    EXPECT_EQ(c_.Call(31, {Variant::I4(c.lang), Variant::Bstr("")}), std::make_pair(S_OK_COM, c.ret)) << i;
    EXPECT_EQ(site_.shown, c.shown) << i;
    EXPECT_EQ(site_.start, Data()) << i;
    EXPECT_EQ(CaptureDir(), c.capture) << i;
  }
  // A name from the page still goes only into the data folder, without a box.
  site_.shown.clear();
  EXPECT_EQ(c_.Call(31, {Variant::I4(0), Variant::Bstr("../up")}), std::make_pair(S_FALSE_COM, -1));
  EXPECT_TRUE(site_.shown.empty());
}

TEST(SilvangWindow, PaintDrawsTheStillPictureAgainAtTheNewSize) {
  Env env;
  Control c;
  const std::string data = env.folder + "/Silvang";
  std::filesystem::create_directories(data);
  // A 2 x 1 BMP of 24 bits: left pixel red, right pixel blue (the row padded to 8 bytes).
  std::vector<uint8_t> bmp(62, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) bmp[at + b] = uint8_t(v >> (8 * b));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, 62);
  put32(10, 54);
  put32(14, 40);
  put32(18, 2);
  put32(22, 1);
  bmp[26] = 1;
  bmp[28] = 24;
  put32(34, 8);
  bmp[54 + 2] = 255;  // B, G, R of the left pixel
  bmp[54 + 3] = 255;  // the right pixel's blue
  std::ofstream(data + "/still.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), 62);
  ASSERT_EQ(c.Call(24, {Variant::Bstr("still.bmp")}).first, S_OK_COM);
  int w = 0, h = 0;
  auto px = c.surface->Pixels(&w, &h);
  ASSERT_EQ(w, 352);
  c.surface->Resize(200, 100);
  c.obj->ForwardWindowMessage(0x000F, 0, 0);
  px = c.surface->Pixels(&w, &h);
  ASSERT_EQ(w, 200);
  ASSERT_EQ(h, 100);
  EXPECT_GT(px[(50 * 200 + 10) * 4 + 2], 200);   // red on the left
  EXPECT_GT(px[(50 * 200 + 190) * 4 + 0], 200);  // blue on the right
}

TEST(SilvangWindow, RenderWindowProcedureAndTheVersionWindow) {
  Env env;
  {
    Control c;
    EXPECT_EQ(c.obj->ForwardRenderMessage(0x204, 0, 0), 0);
    c.obj->Destroy();
    EXPECT_EQ(c.obj->ForwardRenderMessage(0x204, 0, 0), -1000234);
  }
  IClassFactoryLike* f = ClassFactoryFor(kClsidVersion);
  IDispatchLike* d = nullptr;
  f->CreateInstance(&d);
  f->Release();
  auto* version = static_cast<ICUpdateVersionHost*>(d);
  auto surface = std::make_shared<zq::MemorySurface>(300, 60);
  const HWND hwnd = zq::RegisterSurface(surface);
  ASSERT_EQ(version->Activate(hwnd), S_OK_COM);
  int w = 0, h = 0;
  auto px = surface->Pixels(&w, &h);
  ASSERT_EQ(w, 300);
  auto at = [&](int x, int y) { return &px[(size_t(y) * w + x) * 4]; };
  EXPECT_EQ(at(0, 30)[0], 0);     // the frame
  EXPECT_EQ(at(150, 2)[0], 255);  // white inside
  // Dark text about the middle, centred: ink on both sides of the centre line, none at the ends.
  auto inkIn = [&](int x0, int x1) {
    int n = 0;
    for (int y = 15; y < 35; ++y)
      for (int x = x0; x < x1; ++x) n += at(x, y)[0] < 100;
    return n;
  };
  EXPECT_GT(inkIn(60, 150), 20);
  EXPECT_GT(inkIn(150, 240), 20);
  EXPECT_EQ(inkIn(2, 30), 0);
  surface->Resize(400, 60);
  version->ForwardWindowMessage(0x000F, 0, 0);
  px = surface->Pixels(&w, &h);
  EXPECT_EQ(w, 400);
  version->Release();
  zq::UnregisterSurface(hwnd);
}

TEST(SilvangWindow, EveryMemberOfTheTypeLibraryHasAHelpString) {
  for (const InterfaceInfo& in : KWPlayerLib().interfaces)
    for (const MemberInfo& m : in.members) EXPECT_FALSE(m.helpString.empty()) << in.name << "." << m.name;
}

}  // namespace
