// The COM-like face of the control: class objects, the dispatch table by
// dispid, events in connection order, registration.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <thread>

#include "common/base64.h"
#include "common/picture_files.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/surface.h"
#include "silvang/com/player_object.h"
#include "silvang/com/registration.h"
#include "silvang/com/type_library.h"
#include "silvang/kw_player_atl.h"
#include "tests/silvang/dispatch_fixture.h"

using namespace silvang;

namespace {

using silvang_test::AudioRecordText;
using silvang_test::Control;
using silvang_test::Env;
using silvang_test::Sink;
using silvang_test::VideoRecordText;

TEST(SilvangCom, DispatchTableBeforeStart) {
  Env env;
  Control c;
  const uint8_t junk[40] = {};
  struct Case {
    int dispid;
    std::vector<Variant> args;
    HRESULT_ hr;
    int32_t ret;
  };
  const Case before[] = {
      {1, {Variant::I4(1)}, S_FALSE_COM, 100},                     // SetFullScreen in STOP
      {2, {}, S_OK_COM, 0},                                        // GetFullScreen
      {8, {Variant::Bytes(junk, 40)}, S_FALSE_COM, 100},           // InputStream in STOP
      {9, {}, S_FALSE_COM, -4},                                    // Play without SetupDecode
      {17, {}, S_OK_COM, 0},                                       // Stop
      {11, {Variant::Bstr("192.168.1.2")}, S_OK_COM, 0x0201A8C0},  // IpStr2Value
      {11, {Variant::Bstr("nonsense")}, S_OK_COM, -1},
      {13, {Variant::I4(1)}, S_FALSE_COM, 100},     // checks A in STOP
      {16, {Variant::Bstr("")}, S_FALSE_COM, 100},  // SnapShot in STOP
      {22, {Variant::I4(50)}, S_FALSE_COM, 100},    // SetVolume in STOP
      {23, {Variant::I4(99)}, S_OK_COM, 500},       // SetBuffer refused
      {23, {Variant::I4(1333)}, S_OK_COM, 1333},
      {28, {}, S_OK_COM, 1},                                           // GetPlayStatus: stopped
      {29, {Variant::Bstr("hello")}, S_OK_COM, 0},                     // WriteWebLog
      {31, {Variant::I4(0), Variant::Bstr("../x")}, S_FALSE_COM, -1},  // SetCaptureDir
      {31, {Variant::I4(0), Variant::Bstr("shots")}, S_OK_COM, 0},
      {33, {Variant::Bstr("a/b")}, S_OK_COM, -1},  // StartRecord while stopped
      {34, {}, S_OK_COM, 0},                       // StopRecord
      {35, {}, S_OK_COM, 0},                       // IsRecording
      {41, {Variant::I4(1)}, S_OK_COM, 0},         // SetConnectType
      {53, {Variant::I4(4)}, S_FALSE_COM, -1},     // SetZoomRectOn(4)
      {53, {Variant::I4(2)}, S_OK_COM, 0},
      {54, {}, S_OK_COM, 2},
      {53, {Variant::I4(-1)}, S_OK_COM, 0},  // below 0: off
      {54, {}, S_OK_COM, 0},
      {5, {Variant::Bstr(VideoRecordText()), Variant::I4(312), Variant::I4(0)}, S_OK_COM, 0},
      {5, {Variant::Bstr(VideoRecordText()), Variant::I4(312), Variant::I4(0)}, S_OK_COM, 0},  // same again
  };
  for (const auto& k : before) {
    const auto [hr, ret] = c.Call(k.dispid, k.args);
    EXPECT_EQ(hr, k.hr) << "dispid " << k.dispid;
    EXPECT_EQ(ret, k.ret) << "dispid " << k.dispid;
  }
  // Wrong and missing arguments never reach the control.
  EXPECT_EQ(c.Call(23, {Variant::Bstr("x")}).first, DISP_E_TYPEMISMATCH_COM);
  EXPECT_EQ(c.Call(5, {}).first, DISP_E_TYPEMISMATCH_COM);
  EXPECT_EQ(c.Call(8, {Variant::I4(1 << 30)}).first, DISP_E_TYPEMISMATCH_COM);
  EXPECT_EQ(c.Call(999).first, DISP_E_MEMBERNOTFOUND_COM);
}

// After the window is destroyed every member of the type library answers -80001, but for the
// getters (0 or no text), GetPlayStatus (1), GetBindPort (-1), the members without a result and
// the two conversions that need no control. Nothing is done: no file is written.
TEST(SilvangCom, EveryMemberAfterDestroy) {
  Env env;
  Control c;
  c.Call(5, {Variant::Bstr(VideoRecordText()), Variant::I4(312), Variant::I4(0)});
  c.Call(9);
  c.obj->Destroy();
  using T = Variant::Type;
  struct Answer {
    const char* name;
    int kind;
    HRESULT_ hr;
    T type;
    int32_t value;
  };
  constexpr int M = DISPATCH_METHOD_, G = DISPATCH_PROPERTYGET_, P = DISPATCH_PROPERTYPUT_;
  const Answer others[] = {
      {"GetFullScreen", M, S_OK_COM, T::kI4, 0},
      {"IpStr2Value", M, S_OK_COM, T::kI4, -1},  // of "": a conversion only
      {"GetMotionDetectConfigString", M, S_OK_COM, T::kEmpty, 0},
      {"AudioIsOn", G, S_FALSE_COM, T::kI4, 0},
      {"AudioIsOn", P, S_OK_COM, T::kEmpty, 0},
      {"VideoIsOn", G, S_OK_COM, T::kI4, 0},
      {"isOnFocus", G, S_OK_COM, T::kI4, 100},
      {"isOnFocus", P, S_OK_COM, T::kEmpty, 0},
      {"GetBindPort", M, S_OK_COM, T::kI4, -1},
      {"GetPlayStatus", M, S_OK_COM, T::kI4, 1},
      {"GetCaptureDir", M, S_OK_COM, T::kEmpty, 0},
      {"IsRecording", G, S_OK_COM, T::kI4, 0},
      {"GetUserData", M, S_OK_COM, T::kEmpty, 0},
      {"GetWindowSize", M, S_OK_COM, T::kI4, 0},
      {"GetHWnd", M, S_OK_COM, T::kI4, 0},
      {"GetHostByName", M, S_OK_COM, T::kEmpty, 0},
      {"GetMacAddr", M, S_OK_COM, T::kEmpty, 0},
      {"GetFrameBuffer", M, S_OK_COM, T::kI4, -1},
      {"YUVBufferToRGBBuffer", M, S_OK_COM, T::kI4, 0},  // of 0 bits: a conversion only
      {"GetFullFillStatus", M, S_OK_COM, T::kI4, 0},
      {"SetTipLanguage", M, S_OK_COM, T::kEmpty, 0},
      {"GetZoomRectStatus", M, S_OK_COM, T::kI4, 0},
  };
  uint8_t block[64] = {};
  int32_t outs[4] = {7, 7, 7, 7};
  const InterfaceInfo* in = c.obj->GetTypeInfo();
  for (const MemberInfo& m : in->members) {
    std::vector<Variant> args;
    int nOut = 0;
    for (const ParamInfo& p : m.params) {
      if (p.type == ArgType::kI4) args.push_back(Variant::I4(p.name == "datalen" ? 312 : 1));
      if (p.type == ArgType::kUI4) args.push_back(Variant::UI4(0x0100007F));
      if (p.type == ArgType::kBstr) args.push_back(Variant::Bstr(p.name == "file" ? "after.txt" : ""));
      if (p.type == ArgType::kBytes) args.push_back(Variant::Bytes(block, sizeof block));
      if (p.type == ArgType::kI4Out) args.push_back(Variant::I4Ref(&outs[nOut++]));
    }
    if (m.name == "YUVBufferToRGBBuffer") args[0] = Variant::I4(0);
    Answer want{m.name.c_str(), m.kind, S_OK_COM, T::kI4, kResultDestroyed};
    for (const Answer& o : others)
      if (m.name == o.name && m.kind == o.kind) want = o;
    Variant r;
    const HRESULT_ hr = c.obj->Invoke(m.dispid, m.kind, args, &r);
    if (want.hr >= 0) {
      EXPECT_EQ(hr, want.hr) << m.name << " " << m.kind;
    }
    EXPECT_EQ(r.type == T::kUI4 ? T::kI4 : r.type, want.type) << m.name << " " << m.kind;
    if (want.type == T::kI4) {
      EXPECT_EQ(r.i, want.value) << m.name << " " << m.kind;
    }
  }
  EXPECT_EQ(outs[0], 0);  // GetFrameBuffer's width and height
  EXPECT_EQ(outs[1], 0);
  EXPECT_FALSE(std::ifstream(CKWPlayerAtl::UserDataFolder() + "/after.txt").good());  // SaveUserData wrote nothing
}

TEST(SilvangCom, EventsReachTheSinksInConnectionOrder) {
  Env env;
  std::vector<std::string> log;
  Sink first, second;  // outlive the control, which holds them until it goes
  Control c;
  first.name = "first";
  second.name = "second";
  first.log = second.log = &log;
  uint32_t a = 0, b = 0;
  ASSERT_EQ(c.obj->ConnectionPoint()->Advise(&second, &a), S_OK_COM);
  ASSERT_EQ(c.obj->ConnectionPoint()->Advise(&first, &b), S_OK_COM);
  EXPECT_EQ(second.refs, 2u);
  // A port that is taken makes the receiver post event 8.
  zq::net::Socket taken = zq::net::Socket::Udp();
  ASSERT_TRUE(taken.Bind(0, 0));
  const int port = taken.LocalEndpoint()->port;
  c.Call(5, {Variant::Bstr(VideoRecordText()), Variant::I4(312), Variant::I4(0)});
  c.Call(10, {Variant::UI4(0), Variant::I4(port), Variant::UI4(*zq::net::ParseIp("127.0.0.1")), Variant::I4(9),
              Variant::I4(0)});
  c.Call(9);
  for (int i = 0; i < 500 && log.size() < 2; ++i) {
    c.obj->PumpEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "second:8:Bind Port Error!");
  EXPECT_EQ(log[1], "first:8:Bind Port Error!");
  // A left-button release in the window reaches the page as OnMouseEvent, in the same order.
  log.clear();
  c.obj->ForwardWindowMessage(0x202, 0, (20 << 16) | 10);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "second:mouse:514:" + std::to_string((20 << 16) | 10));
  EXPECT_EQ(log[1], "first:mouse:514:" + std::to_string((20 << 16) | 10));
  EXPECT_EQ(c.obj->ConnectionPoint()->Unadvise(a), S_OK_COM);
  EXPECT_EQ(second.refs, 1u);
  EXPECT_NE(c.obj->ConnectionPoint()->Unadvise(a), S_OK_COM);
  c.Call(17);
}

TEST(SilvangCom, VersionObjectAndClassObjects) {
  IClassFactoryLike* f = ClassFactoryFor(kClsidVersion);
  ASSERT_NE(f, nullptr);
  IDispatchLike* v = nullptr;
  ASSERT_EQ(f->CreateInstance(&v), S_OK_COM);
  Variant r;
  EXPECT_EQ(v->Invoke(1, DISPATCH_METHOD_, {}, &r), S_OK_COM);
  EXPECT_EQ(r.text, "201110151120");
  EXPECT_GT(ModuleObjectCount(), 0);
  v->Release();
  f->Release();
  EXPECT_EQ(ModuleObjectCount(), 0);
  EXPECT_EQ(ClassFactoryFor("{00000000-0000-0000-0000-000000000000}"), nullptr);
  EXPECT_EQ(ClassFactoryFor(nullptr), nullptr);
}

// The library registers the file it was loaded from, wherever the program
// that registers it runs from.
TEST(SilvangCom, RegistersTheModulesOwnPath) {
  Env env;
  const std::string module = env.folder + "/elsewhere/libSilvang.so";
  std::filesystem::create_directories(env.folder + "/elsewhere");
  std::filesystem::copy_file(zq::ProgramFolder() + "/libSilvang.so", module);
  void* lib = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto reg = reinterpret_cast<int (*)()>(dlsym(lib, "SilvangDllRegisterServer"));
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg(), 0);
  const std::string clsid = std::string("HKEY_CLASSES_ROOT\\CLSID\\") + kClsidPlayer;
  EXPECT_EQ(zq::RegistryGetString(clsid + "\\InprocServer32", "").value_or(""), module);
  dlclose(lib);
}

// The operations beyond the type library reach a host: the fixed values, the
// receiver's connect time-out, an event the control posts to itself; and the
// decoder-state message 0x7E8 fires OnEvent also once the window is destroyed.
TEST(SilvangCom, HostOperationsAndTheDecoderStateMessage) {
  Env env;
  Sink sink;
  std::vector<std::string> log;
  Control c;
  ASSERT_TRUE(ConnectPage(c, sink, &log));
  uint16_t a = 0;
  uint32_t b = 0;
  c.obj->GetFixedValues(0, &a, &b);
  EXPECT_EQ(std::make_pair(int(a), int(b)), std::make_pair(3, 3));
  EXPECT_EQ(c.obj->SetTimeOuts(0, 1), S_OK_COM);
  c.obj->PostEventMsg(30, "from the host");
  EXPECT_TRUE(log.empty());  // fired on the pump, on the host's thread
  c.obj->PumpEvents();
  EXPECT_EQ(log, std::vector<std::string>{"page:30:from the host"});
  c.obj->ForwardWindowMessage(0x7E8, 5, 0);
  c.obj->Destroy();
  c.obj->ForwardWindowMessage(0x7E8, 6, 0x1234);  // an address in lParam is not followed
  c.obj->PostEventMsg(31, "dropped");
  c.obj->PumpEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"page:30:from the host", "page:5:", "page:6:"}));
}

TEST(SilvangCom, RegistrationEntriesComeAndGo) {
  Env env;
  ASSERT_EQ(RegisterServer("/opt/zq/libSilvang.so"), 0);
  const std::string clsid = std::string("HKEY_CLASSES_ROOT\\CLSID\\") + kClsidPlayer;
  EXPECT_EQ(zq::RegistryGetString(clsid + "\\InprocServer32", "").value_or(""), "/opt/zq/libSilvang.so");
  EXPECT_EQ(zq::RegistryGetString(clsid + "\\InprocServer32", "ThreadingModel").value_or(""), "Apartment");
  EXPECT_EQ(zq::RegistryGetString("HKEY_CLASSES_ROOT\\Silvang.SilvangAtl\\CurVer", "").value_or(""),
            "Silvang.SilvangAtl.1");
  EXPECT_EQ(zq::RegistryGetString(std::string("HKEY_CLASSES_ROOT\\AppID\\") + kAppId, "").value_or(""), "Silvang");
  EXPECT_EQ(zq::RegistryGetString("HKEY_CLASSES_ROOT\\Silvang.CUpdateVersionAtl\\CLSID", "").value_or(""),
            kClsidVersion);
  EXPECT_EQ(zq::RegistryGetString(clsid + "\\MiscStatus\\1", "").value_or(""), "131473");
  // The type library: where it is, and each interface pointing back at it.
  const std::string lib = std::string("HKEY_CLASSES_ROOT\\TypeLib\\") + kLibId + "\\1.0";
  EXPECT_EQ(zq::RegistryGetString(lib, "").value_or(""), "KWPlayerLib");
  EXPECT_EQ(zq::RegistryGetString(lib + "\\0\\linux", "").value_or(""), "/opt/zq/libSilvang.so");
  EXPECT_EQ(zq::RegistryGetString(lib + "\\HELPDIR", "").value_or(""), "/opt/zq/");
  for (const char* iid : {kIidPlayer, kIidPlayerEvents, kIidVersion}) {
    const std::string key = std::string("HKEY_CLASSES_ROOT\\Interface\\") + iid;
    EXPECT_EQ(zq::RegistryGetString(key + "\\TypeLib", "").value_or(""), kLibId) << iid;
    EXPECT_EQ(zq::RegistryGetString(key + "\\TypeLib", "Version").value_or(""), "1.0") << iid;
  }
  EXPECT_EQ(zq::RegistryGetString(std::string("HKEY_CLASSES_ROOT\\Interface\\") + kIidPlayerEvents, "").value_or(""),
            "_IKWPlayerAtlEvents");
  ASSERT_EQ(UnregisterServer(), 0);
  for (const auto& [key, name, data] : RegistrationEntries("")) EXPECT_FALSE(zq::RegistryGetString(key, name)) << key;
}

// Every member the type library describes is reached by its name and takes the
// argument types the library gives (the page calls by name with those types).
TEST(SilvangCom, TypeLibraryAgreesWithTheDispatch) {
  Env env;
  Control c;
  const InterfaceInfo* in = c.obj->GetTypeInfo();
  ASSERT_NE(in, nullptr);
  EXPECT_STREQ(in->iid, kIidPlayer);
  uint8_t block[64] = {};
  int32_t out = 0;
  for (const MemberInfo& m : in->members) {
    int dispid = -1;
    ASSERT_EQ(c.obj->GetIDsOfNames(m.name, &dispid), S_OK_COM) << m.name;
    EXPECT_EQ(dispid, m.dispid) << m.name;
    if (m.dispid == 27 || m.dispid == 26) continue;  // server playback is not here; StopWithOutWait ends the threads
    std::vector<Variant> args;
    for (const ParamInfo& p : m.params) {
      if (p.type == ArgType::kI4) args.push_back(Variant::I4(0));
      if (p.type == ArgType::kUI4) args.push_back(Variant::UI4(0));
      if (p.type == ArgType::kBstr) args.push_back(Variant::Bstr(""));
      if (p.type == ArgType::kBytes) args.push_back(Variant::Bytes(block, sizeof block));
      if (p.type == ArgType::kI4Out) args.push_back(Variant::I4Ref(&out));
    }
    Variant r;
    const HRESULT_ hr = c.obj->Invoke(m.dispid, m.kind, args, &r);
    EXPECT_TRUE(hr == S_OK_COM || hr == S_FALSE_COM) << m.name << " " << hr;
    EXPECT_EQ(r.type == Variant::Type::kBstr, m.textResult && hr == S_OK_COM && r.type != Variant::Type::kEmpty)
        << m.name;
  }
  // GetFrameBuffer gives the picture's width and height back as [out] arguments after the buffer's.
  const MemberInfo* frame = FindMember(*in, "GetFrameBuffer");
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->params.size(), 4u);
  EXPECT_EQ(frame->params[2].name, "width");
  EXPECT_EQ(frame->params[3].name, "height");
  EXPECT_EQ(frame->params[2].type, ArgType::kI4Out);
  EXPECT_EQ(frame->params[3].type, ArgType::kI4Out);
  int dispid = 0;
  EXPECT_EQ(c.obj->GetIDsOfNames("setfullscreen", &dispid), S_OK_COM);  // names match in any case
  EXPECT_EQ(dispid, 1);
  EXPECT_EQ(c.obj->GetIDsOfNames("NoSuchMethod", &dispid), DISP_E_UNKNOWNNAME_COM);
  const InterfaceInfo* events = FindInterface("_IKWPlayerAtlEvents");
  ASSERT_NE(events, nullptr);
  EXPECT_TRUE(events->dispinterface);
  EXPECT_EQ(FindMember(*events, "OnEvent")->dispid, 2);
  EXPECT_EQ(FindMember(*events, "OnMouseEvent")->dispid, 1);
  EXPECT_EQ(KWPlayerLib().coclasses.at(0).defaultSource, std::string("_IKWPlayerAtlEvents"));

  IClassFactoryLike* f = ClassFactoryFor(kClsidVersion);
  IDispatchLike* v = nullptr;
  f->CreateInstance(&v);
  f->Release();
  EXPECT_EQ(v->GetIDsOfNames("GetVersion", &dispid), S_OK_COM);
  EXPECT_EQ(dispid, 1);
  v->Release();
}

// Playing with nothing arriving: the window says "Loading..." in green at its middle; full
// screen is refused while loading; after Stop the window is black.
TEST(SilvangCom, LoadingIsWrittenUntilPicturesArrive) {
  Env env;
  Control c;
  c.Call(5, {Variant::Bstr(VideoRecordText()), Variant::I4(312), Variant::I4(0)});
  EXPECT_EQ(c.Call(9), std::make_pair(S_OK_COM, -4));  // video only: playing goes on
  int w, h;
  auto px = c.surface->Pixels(&w, &h);
  ASSERT_EQ(w, 352);
  int green = 0, elsewhere = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* q = &px[(y * w + x) * 4];
      const bool g = q[1] > 150 && q[0] < 120 && q[2] < 120;
      const bool inside = x >= w / 2 - 40 && y >= h / 2 && y < h / 2 + 20;
      (inside ? green : elsewhere) += g;
    }
  EXPECT_GT(green, 20);
  EXPECT_EQ(elsewhere, 0);
  EXPECT_EQ(c.Call(1, {Variant::I4(1)}), std::make_pair(S_OK_COM, -1));  // not playing yet
  EXPECT_EQ(c.Call(2).second, 0);
  c.Call(17);
  px = c.surface->Pixels(&w, &h);
  EXPECT_EQ(std::count(px.begin(), px.end(), 0), static_cast<long>(px.size()));
}

// A recording server that cannot be reached: the window says "Connecting..." (further left
// than "Loading...") while the session keeps trying; Stop leaves the window black.
TEST(SilvangCom, ConnectingIsWrittenWhileTheServerCannotBeReached) {
  Env env;
  Control c;
  zq::net::Socket closed = zq::net::Socket::Tcp();
  ASSERT_TRUE(closed.Bind(*zq::net::ParseIp("127.0.0.1"), 0));
  const int port = closed.LocalEndpoint()->port;
  closed.Close();  // nothing listens there: every connection is refused
  c.Call(27, {Variant::Bstr("127.0.0.1"), Variant::I4(port), Variant::Bstr("admin"), Variant::Bstr("cam1"),
              Variant::Bstr("rec_0001.avi"), Variant::I4(1)});
  int w = 0, h = 0, green = 0, leftOfLoading = 0;
  for (int i = 0; i < 1000 && leftOfLoading == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto px = c.surface->Pixels(&w, &h);
    green = leftOfLoading = 0;
    for (int y = h / 2; y < h / 2 + 20; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* q = &px[(y * w + x) * 4];
        if (q[1] > 150 && q[0] < 120 && q[2] < 120) {
          ++green;
          leftOfLoading += x < w / 2 - 40;
        }
      }
  }
  EXPECT_GT(green, 20);
  EXPECT_GT(leftOfLoading, 0);
  c.Call(17);
  const auto px = c.surface->Pixels(&w, &h);
  EXPECT_EQ(std::count(px.begin(), px.end(), 0), static_cast<long>(px.size()));
}

// SetupDecode's type: 0 is the video, any other value the audio; only type 1 converts an
// older audio record, so type 2 takes a current one of any length as it stands.
TEST(SilvangCom, SetupDecodeTypeChoosesTheMedia) {
  Env env;
  Control c;
  const std::string h264 = VideoRecordText(), h265 = VideoRecordText("H265"), mpeg4 = VideoRecordText("MPEG4-X");
  const std::string pcmu = AudioRecordText(), pcma = AudioRecordText("PCMA"), aac = AudioRecordText("AAC");
  struct Case {
    const std::string* text;
    int len, type;
    HRESULT_ hr;
    int32_t ret;
  } cases[] = {
      {&h264, 312, 0, S_OK_COM, 0},       {&mpeg4, 312, 0, S_OK_COM, 0},      // only four letters are compared
      {&h265, 312, 0, S_FALSE_COM, -200}, {&pcmu, 52, 0, S_FALSE_COM, -200},  // audio taken as video
      {&pcmu, 52, 1, S_OK_COM, 0},        {&aac, 52, 1, S_OK_COM, 0},         {&pcma, 52, 1, S_FALSE_COM, -201},
      {&pcmu, 56, 2, S_OK_COM, 0},        {&h264, 312, 3, S_FALSE_COM, -201},  // video taken as audio
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "type " << k.type << " len " << k.len << " ret " << k.ret);
    EXPECT_EQ(c.Call(5, {Variant::Bstr(*k.text), Variant::I4(k.len), Variant::I4(k.type)}),
              std::make_pair(k.hr, k.ret));
  }
  EXPECT_EQ(c.Call(9), std::make_pair(S_OK_COM, 0));  // both media set up: Play answers 0
  c.Call(17);
}

TEST(SilvangCom, SmallMethodsAndUserData) {
  Env env;
  Control c;
  auto text = [&](int dispid, std::vector<Variant> args) {
    Variant r;
    const HRESULT_ hr = c.obj->Invoke(dispid, DISPATCH_METHOD_, args, &r);
    return std::make_pair(hr, r.type == Variant::Type::kBstr ? r.text : std::string("<none>"));
  };
  EXPECT_EQ(text(36, {Variant::Bstr("gethaveplayed")}).second, "0");
  EXPECT_EQ(c.Call(37, {Variant::Bstr("notes.txt"), Variant::Bstr("hello")}).second, 0);
  EXPECT_EQ(text(36, {Variant::Bstr("notes.txt")}).second, "hello");
  for (const char* bad : {"../x", "/etc/passwd", "a/b", "a\\b"}) {
    EXPECT_EQ(c.Call(37, {Variant::Bstr(bad), Variant::Bstr("x")}).second, -1) << bad;
    EXPECT_EQ(text(36, {Variant::Bstr(bad)}), std::make_pair(S_OK_COM, std::string("<none>"))) << bad;
  }
  // A link standing at the name is replaced, never written through.
  const std::string outside = env.folder + "/outside.txt";
  { std::ofstream(outside) << "keep"; }
  ASSERT_EQ(symlink(outside.c_str(), (CKWPlayerAtl::UserDataFolder() + "/link.txt").c_str()), 0);
  EXPECT_EQ(c.Call(37, {Variant::Bstr("link.txt"), Variant::Bstr("new")}).second, 0);
  std::ifstream in(outside);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
  EXPECT_EQ(text(36, {Variant::Bstr("link.txt")}).second, "new");

  EXPECT_EQ(c.Call(38).second, (352 << 16) | 288);  // GetWindowSize
  EXPECT_EQ(c.Call(20).second, 0);                  // VideoIsOn while stopped
  std::vector<uint8_t> frame(1000);
  int32_t width = 5, height = 5;
  EXPECT_EQ(c.Call(43, {Variant::Bytes(frame.data(), 1000), Variant::I4(1000), Variant::I4Ref(&width),
                        Variant::I4Ref(&height)})
                .second,
            -1);  // no picture held
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(c.Call(43, {Variant::Bytes(frame.data(), 1000), Variant::I4(1000)}).first, DISP_E_TYPEMISMATCH_COM);
  // YUVBufferToRGBBuffer: 8 bits converts nothing, 24 bits converts.
  std::vector<uint8_t> yuv(16 + 4 * 2 + 2 * 2 * 1, 128), rgb(64, 0);
  const int32_t strides[4] = {4, 2, 2, 0};
  std::memcpy(yuv.data(), strides, 16);
  auto convert = [&](int bits) {
    return c
        .Call(44, {Variant::I4(bits), Variant::I4(4), Variant::I4(2), Variant::Bytes(yuv.data(), int32_t(yuv.size())),
                   Variant::Bytes(rgb.data(), int32_t(rgb.size()))})
        .second;
  };
  EXPECT_EQ(convert(8), 0);
  EXPECT_EQ(convert(24), 1);
  EXPECT_EQ(c.Call(30, {Variant::I4(1)}).second, 1);  // SetDrawBorder
  EXPECT_EQ(c.Call(45, {Variant::I4(1)}).second, 0);
  EXPECT_EQ(c.Call(46).second, 1);
  EXPECT_EQ(c.Call(3, {Variant::Bstr("t"), Variant::I4(0), Variant::I4(0), Variant::I4(1)}).second, 100);
  EXPECT_EQ(text(32, {}), std::make_pair(S_OK_COM, std::string("<none>")));  // no capture folder yet: no text
  c.Call(31, {Variant::I4(0), Variant::Bstr("shots")});
  EXPECT_EQ(text(32, {}).second, CKWPlayerAtl::UserDataFolder() + "/shots");
  // GetHostByName
  EXPECT_EQ(text(40, {Variant::Bstr("localhost")}).second, "127.0.0.1");
  EXPECT_EQ(text(40, {Variant::Bstr("10.1.2.3")}).second, "10.1.2.3");
  EXPECT_EQ(text(40, {Variant::Bstr("")}), std::make_pair(S_OK_COM, std::string("")));
  EXPECT_EQ(text(40, {Variant{}}), std::make_pair(S_FALSE_COM, std::string("-1")));
  EXPECT_EQ(text(40, {Variant::Bstr("no-such-host.invalid")}), std::make_pair(S_FALSE_COM, std::string("-2")));
  EXPECT_EQ(c.Call(21).second, 100);  // isOnFocus while stopped
  EXPECT_EQ(static_cast<HWND>(c.Call(39).second), c.hwnd);
}

TEST(SilvangCom, RandomArgumentsNeverCrash) {
  Env env;
  Control c;
  std::mt19937 rng(5);
  std::vector<std::vector<uint8_t>> buffers;
  const int32_t ints[] = {0, 1, -1, 2, 3, 4, 16, 24, 32, 312, 52, 1 << 30, -(1 << 30), 65535, 65536, 0x7FFFFFFF};
  const char* texts[] = {
      "", "../x", "/etc/passwd", "a\\b", "H264", "gethaveplayed", "getlastrecvtime", "AAAA", "1000000000000000"};
  for (int round = 0; round < 3000; ++round) {
    std::vector<Variant> args;
    const int n = static_cast<int>(rng() % 7);
    for (int i = 0; i < n; ++i) {
      switch (rng() % 5) {
        case 0:
          args.push_back(Variant::I4(ints[rng() % std::size(ints)]));
          break;
        case 1:
          args.push_back(Variant::UI4(static_cast<uint32_t>(rng())));
          break;
        case 2:
          args.push_back(Variant::Bstr(texts[rng() % std::size(texts)]));
          break;
        case 3: {
          buffers.emplace_back(rng() % 64);
          for (auto& b : buffers.back()) b = static_cast<uint8_t>(rng());
          args.push_back(Variant::Bytes(buffers.back().data(), static_cast<int32_t>(buffers.back().size())));
          break;
        }
        default:
          args.push_back(Variant{});
          break;
      }
    }
    const int dispid = static_cast<int>(rng() % 60);
    if (dispid == 9 || dispid == 26) continue;  // Play and StopWithOutWait start and end threads: covered elsewhere
    Variant r;
    c.obj->Invoke(dispid, DISPATCH_METHOD_, args, &r);
  }
  c.obj->PumpEvents();
  SUCCEED();
}

TEST(SilvangCom, PlayFileShowsStillPictures) {
  Env env;
  Control c;
  zq::CreateFolders(CKWPlayerAtl::UserDataFolder());
  // 8 x 8 pictures: red as JPEG, blue as a bitmap named like neither ending quite.
  std::vector<uint8_t> red(8 * 8 * 4), blue(8 * 8 * 4);
  for (size_t i = 0; i < red.size(); i += 4) {
    red[i + 2] = 230;
    blue[i] = 230;
  }
  ASSERT_TRUE(zqcommon::WriteJpegFile(CKWPlayerAtl::UserDataFolder() + "/pic.JPG", red.data(), 8, 8, 32, 85));
  ASSERT_EQ(zqcommon::SaveBitmapFile(CKWPlayerAtl::UserDataFolder() + "/pic.bpg", blue.data(), 8, 8, 32), 0);
  auto centre = [&] {
    int w, h;
    const auto px = c.surface->Pixels(&w, &h);
    return px.empty()
               ? std::vector<uint8_t>{}
               : std::vector<uint8_t>(px.begin() + (h / 2 * w + w / 2) * 4, px.begin() + (h / 2 * w + w / 2) * 4 + 3);
  };
  c.Call(24, {Variant::Bstr("pic.JPG")});
  auto p = centre();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_GT(p[2], 200);
  EXPECT_LT(p[0], 40);
  c.Call(24, {Variant::Bstr("pic.bpg")});  // ".bpg" matches ".bmp" and ".jpg" place by place
  p = centre();
  EXPECT_GT(p[0], 200);
  EXPECT_LT(p[2], 40);
  for (const char* bad : {"../pic.jpg", "/etc/passwd", "a/../../pic.jpg", "a\\pic.jpg", "c:pic.jpg"})
    EXPECT_EQ(c.Call(24, {Variant::Bstr(bad)}), std::make_pair(S_FALSE_COM, -1)) << bad;
  EXPECT_EQ(c.Call(24, {Variant::Bstr("clip.avi")}), std::make_pair(S_FALSE_COM, -1));
  EXPECT_EQ(c.Call(24, {Variant::Bstr("missing.jpg")}).first, S_OK_COM);
}

}  // namespace
