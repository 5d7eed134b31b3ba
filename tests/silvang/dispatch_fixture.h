// A page's view of the control for the dispatch tests: a private documents
// folder and registry, an event sink that logs what it is told, and one
// control created through its class object inside an in-memory window.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/base64.h"
#include "common/stream_param.h"
#include "platform/surface.h"
#include "silvang/com/player_object.h"

namespace silvang_test {

using silvang::HRESULT_;
using silvang::Variant;

struct Env {
  std::string folder;
  Env() {
    char t[] = "/tmp/silvang_com_XXXXXX";
    folder = mkdtemp(t);
    setenv("XDG_DOCUMENTS_DIR", folder.c_str(), 1);
    setenv("ZQ_REGISTRY_FILE", (folder + "/registry.xml").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
  }
  ~Env() { std::system(("rm -rf '" + folder + "'").c_str()); }
};

// A page's event sink that records what it is told, with its own name, and may act on OnEvent.
struct Sink : silvang::IEventSinkLike {
  std::string name;
  std::vector<std::string>* log = nullptr;
  std::function<void(int code, const std::string& text)> onEvent;
  std::function<void(int msg)> onMouseEvent;
  uint32_t refs = 1;
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  HRESULT_ Invoke(int dispid, int, const std::vector<Variant>& args, Variant*) override {
    if (dispid == 2) log->push_back(name + ":" + std::to_string(args.at(0).i) + ":" + args.at(1).text);
    if (dispid == 2 && onEvent) onEvent(args.at(0).i, args.at(1).text);
    if (dispid == 1)
      log->push_back(name + ":mouse:" + std::to_string(args.at(0).i) + ":" + std::to_string(args.at(2).i));
    if (dispid == 1 && onMouseEvent) onMouseEvent(args.at(0).i);
    return silvang::S_OK_COM;
  }
};

struct Control {
  std::shared_ptr<zq::MemorySurface> surface = std::make_shared<zq::MemorySurface>(352, 288);
  HWND hwnd;
  silvang::IKWPlayerHost* obj = nullptr;
  Control() : Control(nullptr) {}
  // In a window of the test's own kind (none: the in-memory surface).
  explicit Control(std::shared_ptr<zq::WindowSurface> window) : hwnd(zq::RegisterSurface(window ? window : surface)) {
    silvang::IClassFactoryLike* f = silvang::ClassFactoryFor(silvang::kClsidPlayer);
    silvang::IDispatchLike* d = nullptr;
    f->CreateInstance(&d);
    f->Release();
    obj = static_cast<silvang::IKWPlayerHost*>(d);
    obj->Activate(hwnd);
  }
  // One that a loaded module's class object made, in a window of the test's own kind.
  Control(std::shared_ptr<zq::WindowSurface> window, silvang::IKWPlayerHost* object)
      : hwnd(zq::RegisterSurface(window)), obj(object) {
    obj->Activate(hwnd);
  }
  ~Control() {
    obj->Release();
    zq::UnregisterSurface(hwnd);
  }
  // HRESULT and ret of one call.
  std::pair<HRESULT_, int32_t> Call(int dispid, std::vector<Variant> args = {}, int kind = silvang::DISPATCH_METHOD_) {
    Variant r = Variant::I4(12345);
    const HRESULT_ hr = obj->Invoke(dispid, kind, args, &r);
    return {hr, r.i};
  }
  // Pumps the control's events as a page's message loop does until cond holds; false after ms.
  bool PumpUntil(const std::function<bool()>& cond, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      obj->PumpEvents();
      if (cond()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

// Connects the page's sink ("page", logging into log) to the control.
inline bool ConnectPage(Control& c, Sink& sink, std::vector<std::string>* log) {
  sink.name = "page";
  sink.log = log;
  uint32_t cookie;
  return c.obj->ConnectionPoint()->Advise(&sink, &cookie) == silvang::S_OK_COM;
}

// How many threads of this process carry the name.
inline int ThreadsNamed(const std::string& name) {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm == name) ++n;
  }
  return n;
}

template <typename Record>
std::string RecordText(const Record& r) {
  std::string text(silvang::Base64Length(sizeof r, true) + 1, 0);
  text.resize(silvang::Base64Encode(reinterpret_cast<const uint8_t*>(&r), text.data(), sizeof r));
  return text;
}

inline std::string VideoRecordText(const char* codec = "H264", int width = 352, int height = 288) {
  silvang::VIDEO_STREAM_PARAM v{};
  std::strcpy(v.codec, codec);
  v.width = width;
  v.height = height;
  v.framerate = 25;
  return RecordText(v);
}

inline std::string AudioRecordText(const char* codec = "PCMU") {
  silvang::AUDIO_STREAM_PARAM a{};
  std::strcpy(a.codec, codec);
  a.samplerate = 8000;
  a.bitspersample = 16;
  a.channels = 1;
  return RecordText(a);
}

}  // namespace silvang_test
