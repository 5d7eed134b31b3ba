// The host asks the module whether it may be unloaded while a control that
// its page has released is still ending on a thread of its own: a worker held
// in the page's window past the teardown's bounded wait. The module answers
// "not yet" until that thread has let the control go, and "yes" afterwards,
// when the host unloads it. Through the library's own exports, loaded as a
// host loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/paths.h"
#include "platform/surface.h"
#include "silvang/com/com_like.h"
#include "silvang/kw_player_atl.h"
#include "tests/common/wait_for.h"
#include "tests/silvang/dispatch_fixture.h"
#include "tests/silvang/scripted_vss_server.h"

using namespace silvang;
using namespace silvang_test;

namespace {

// A window that holds the thread of one name in its next picture until the test lets it go.
class HoldingWindow : public zq::WindowSurface {
 public:
  explicit HoldingWindow(std::string thread) : thread_(std::move(thread)) {}
  SIZE ClientSize() override { return {352, 288}; }
  void Present(const uint8_t*, int, int, int) override {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::unique_lock<std::mutex> g(m_);
    if (!hold_ || thread_ != name) return;
    held_ = true;
    cv_.notify_all();
    cv_.wait(g, [this] { return !hold_; });
    held_ = false;
  }
  void SetCursor(zq::SurfaceCursor) override {}
  void Hold() {
    std::lock_guard<std::mutex> g(m_);
    hold_ = true;
  }
  void LetGo() {
    {
      std::lock_guard<std::mutex> g(m_);
      hold_ = false;
    }
    cv_.notify_all();
  }
  bool WaitHeld(int ms) {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::milliseconds(ms), [this] { return held_; });
  }
  bool Held() {
    std::lock_guard<std::mutex> g(m_);
    return held_;
  }

 private:
  const std::string thread_;
  std::mutex m_;
  std::condition_variable cv_;
  bool hold_ = false, held_ = false;
};

struct Module {
  void* lib = dlopen((zq::ProgramFolder() + "/libSilvang.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  int (*getClassObject)(const char*, void**) =
      lib ? reinterpret_cast<int (*)(const char*, void**)>(dlsym(lib, "SilvangDllGetClassObject")) : nullptr;
  int (*canUnloadNow)() = lib ? reinterpret_cast<int (*)()>(dlsym(lib, "SilvangDllCanUnloadNow")) : nullptr;
  // S_OK (0): no live object; S_FALSE (1): not yet.
  int CanUnloadNow() const { return canUnloadNow(); }
};

// Each case holds one worker in the window and lets the control go; the
// worker then keeps the control alive past the release: the server session's
// thread (the control goes on a release thread once it ends) or the video
// output thread (the control goes with it).
TEST(ModuleUnload, NotWhileAReleasedControlIsStillEnding) {
  Env env;
  ScriptedVssServer server([](zq::net::Socket&, uint32_t) { return true; });
  ASSERT_NE(server.port(), 0);
  struct Case {
    const char* thread;  // the worker held in the window
    const char* releasedOn;
    std::function<void(Control&)> paint;  // what makes that worker paint the window's status
  } cases[] = {
      {"ConnectVssServe", "SilvangRelease",
       [&](Control& c) {
         c.Call(27, {Variant::Bstr("127.0.0.1"), Variant::I4(server.port()), Variant::Bstr("admin"),
                     Variant::Bstr("cam1"), Variant::Bstr("rec_0001.avi"), Variant::I4(1)});
       }},
      {"PlayVideo", "PlayVideo", [](Control& c) { c.Call(17); }},  // Stop: the video thread completes it
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.thread);
    Module module;
    ASSERT_NE(module.canUnloadNow, nullptr) << dlerror();
    ASSERT_NE(module.getClassObject, nullptr);
    ASSERT_EQ(module.CanUnloadNow(), 0);
    auto window = std::make_shared<HoldingWindow>(k.thread);
    struct LetGoAtEnd {  // also when a check fails: no thread stays held
      HoldingWindow& window;
      ~LetGoAtEnd() { window.LetGo(); }
    } letGo{*window};
    {
      IClassFactoryLike* factory = nullptr;
      ASSERT_EQ(module.getClassObject(kClsidPlayer, reinterpret_cast<void**>(&factory)), S_OK_COM);
      IDispatchLike* object = nullptr;
      ASSERT_EQ(factory->CreateInstance(&object), S_OK_COM);
      factory->Release();
      Control c(window, static_cast<IKWPlayerHost*>(object));
      window->Hold();
      k.paint(c);
      ASSERT_TRUE(window->WaitHeld(20000));
      c.obj->Destroy();
    }  // the page lets the control go
    // The output threads leave first; the last one out hands the control on.
    ASSERT_TRUE(zq_test::WaitFor([&] { return ThreadsNamed(k.releasedOn) == 1; }, 20000));
    ASSERT_TRUE(window->Held());
    EXPECT_EQ(module.CanUnloadNow(), 1);  // the control still ends on that thread
    window->LetGo();
    EXPECT_TRUE(zq_test::WaitFor(
        [&] { return module.CanUnloadNow() == 0 && ThreadsNamed(k.thread) == 0 && ThreadsNamed(k.releasedOn) == 0; },
        20000));
    EXPECT_EQ(dlclose(module.lib), 0);  // the host unloads it
  }
}

}  // namespace
