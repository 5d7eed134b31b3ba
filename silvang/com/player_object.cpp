/*
 * Puts the player control and the version picture behind reference-counted COM-like objects that a
 * host makes through a class factory. A page's call goes from Invoke through HostCall and
 * InvokeMember to a handler found by dispid, which reads its arguments through Args and calls the
 * CKWPlayerAtl. Events go the other way, from the control through the handlers that Advise
 * installed to the page's sink. Activate has to come first: before it the player object has no
 * control, so its known methods answer E_POINTER and no sink can be connected.
 */
#include "silvang/com/player_object.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <mutex>
#include <vector>

#include "platform/surface.h"
#include "silvang/kw_player_atl.h"
#include "silvang/render/title_overlay.h"

namespace silvang {

namespace {

// Changed only by ModuleRef, which RefCounted holds as a member, so class factories count as live
// objects too. It is atomic because objects may be made and released on different threads.
std::atomic<int> g_objects{0};

// Reads the interface's arguments; false on a missing one or a wrong type.
struct Args {
  // A reference to the caller's vector: the pointers that Text and Bytes give out point into its
  // variants or the page's blocks, so they must not be kept after the call. When a reader answers
  // false it has not written its output.
  const std::vector<Variant>& v;
  bool Int(size_t i, long* out) const {
    // The unsigned type is widened without its sign: where long has 64 bits, a kUI4 of 0xFFFFFFFF
    // reads as 4294967295, while a kI4 of -1 stays -1.
    if (i >= v.size() || (v[i].type != Variant::Type::kI4 && v[i].type != Variant::Type::kUI4)) return false;
    *out = v[i].type == Variant::Type::kUI4 ? static_cast<long>(static_cast<uint32_t>(v[i].i)) : v[i].i;
    return true;
  }
  // Text arguments may be empty (a null BSTR).
  bool Text(size_t i, const char** out) const {
    if (i >= v.size()) return false;
    // An argument that is present but empty gives null and true; one that is missing altogether
    // has already answered false above.
    if (v[i].type == Variant::Type::kEmpty) {
      *out = nullptr;
      return true;
    }
    if (v[i].type != Variant::Type::kBstr) return false;
    *out = v[i].text.c_str();
    return true;
  }
  bool Bytes(size_t i, const uint8_t** out, long* size) const {
    if (i >= v.size() || v[i].type != Variant::Type::kBytes) return false;
    *out = v[i].bytes;
    *size = v[i].size;
    return true;
  }
  // An [out] integer: where the member writes it.
  bool OutInt(size_t i, int32_t** out) const {
    // A null reference is refused here, so callers can write through the pointer without a test of
    // their own.
    if (i >= v.size() || v[i].type != Variant::Type::kI4Ref || !v[i].ref) return false;
    *out = v[i].ref;
    return true;
  }
};

class CPlayerObject;

// Connects page sinks to the control and remembers the cookies it gave out, so that the owner can
// disconnect whatever is left when it goes away. It is a member of its owner, which is why a plain
// back pointer is enough.
class CConnectionPoint : public IConnectionPointLike {
 public:
  explicit CConnectionPoint(CPlayerObject* owner) : m_owner(owner) {}
  HRESULT_ Advise(IEventSinkLike* sink, uint32_t* cookie) override;
  HRESULT_ Unadvise(uint32_t cookie) override;
  void ReleaseAll();

 private:
  CPlayerObject* m_owner;
  std::set<uint32_t> m_cookies;
};

class CPlayerObject : public RefCounted<IKWPlayerHost> {
 public:
  CPlayerObject() : m_cp(this) {}
  // ReleaseAll reaches the control through m_ctrl, so the sinks are disconnected before ownership
  // of the control is handed to Dispose.
  ~CPlayerObject() override {
    m_cp.ReleaseAll();
    CKWPlayerAtl::Dispose(std::move(m_ctrl));
  }
  HRESULT_ Activate(HWND window) override {
    // The first window stays for the object's life. Destroy does not reset m_ctrl, so an Activate
    // after it also answers S_FALSE.
    if (m_ctrl) return S_FALSE_COM;
    m_ctrl = std::make_unique<CKWPlayerAtl>(window);
    return S_OK_COM;
  }
  IConnectionPointLike* ConnectionPoint() override { return &m_cp; }
  int PumpEvents() override {
    // Queued events run page handlers, and a handler may release this object, hence HostCall.
    // Without a control there is nothing to fire and the count is 0.
    return HostCall([this] { return m_ctrl ? m_ctrl->PumpEvents() : 0; });
  }
  void Destroy() override {
    if (m_ctrl) m_ctrl->OnDestroy();
  }
  void ForwardWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    HostCall([&] {
      if (m_ctrl) m_ctrl->OnWindowMessage(msg, wParam, lParam);
      return 0;
    });
  }
  CPlayControl* PlayBar() override { return m_ctrl ? m_ctrl->ActivePlayBar() : nullptr; }
  void SetFullScreenSite(IFullScreenSite* site) override {
    if (m_ctrl) m_ctrl->SetFullScreenSite(site);
  }
  void SetDialogSite(IDialogSite* site) override {
    if (m_ctrl) m_ctrl->SetDialogSite(site);
  }
  void GetFixedValues(int ignored, uint16_t* a, uint32_t* b) override {
    CKWPlayerAtl::GetFixedValues(ignored, a, b);
  }
  int SetTimeOuts(int ignored, int tcpConnectMs) override {
    // Before Activate the value is dropped, not kept for later, and the answer is still S_OK.
    return m_ctrl ? m_ctrl->SetTimeOuts(ignored, tcpConnectMs) : S_OK_COM;
  }
  void PostEventMsg(int code, const char* text) override {
    if (m_ctrl) m_ctrl->PostEventMsg(code, text ? text : "");
  }
  int ForwardRenderMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    return m_ctrl ? m_ctrl->ForwardRenderMessage(msg, wParam, lParam) : -1000234;
  }
  const InterfaceInfo* GetTypeInfo() override { return FindInterface("IKWPlayerAtl"); }
  HRESULT_ Invoke(int dispid, int kind, const std::vector<Variant>& args, Variant* result) override;
  CKWPlayerAtl* Control() { return m_ctrl.get(); }

 private:
  // A call that may run the page's handlers: a handler may release the page's
  // last reference or destroy the control; both take effect once it returns.
  template <typename F>
  auto HostCall(F call) -> decltype(call()) {
    // With one page reference the count goes from 1 to 2 here. If a handler releases the page's
    // reference it falls to 1, and the guard below brings it to 0 and deletes the object only
    // after the call has finished.
    AddRef();
    struct Release {
      CPlayerObject* object;
      ~Release() { object->Release(); }
    } release{this};
    // Declared after the release guard so that it is destroyed before it. In the other order the
    // last Release could dispose of the control while this scope still refers to it.
    std::optional<CKWPlayerAtl::HostCall> scope;
    if (m_ctrl) scope.emplace(m_ctrl.get());
    return call();
  }
  HRESULT_ InvokeMember(int dispid, const std::vector<Variant>& args, Variant* result);

  // GetFrameBuffer (43) and YUVBufferToRGBBuffer (44): the page's buffers as byte blocks.
  HRESULT_ InvokeBuffers(int dispid, const Args& a, Variant* result);

 private:
  std::unique_ptr<CKWPlayerAtl> m_ctrl;
  CConnectionPoint m_cp;
};

HRESULT_ CConnectionPoint::Advise(IEventSinkLike* sink, uint32_t* cookie) {
  if (!sink || !cookie) return E_POINTER_COM;
  // The control keeps the handlers, so a sink can be connected only after Activate.
  CKWPlayerAtl* ctrl = m_owner->Control();
  if (!ctrl) return E_POINTER_COM;
  // The connection's reference, shared by every copy of the handlers: a call
  // under way keeps the sink alive when a handler unadvises it meanwhile.
  sink->AddRef();
  // The deleter gives back the reference taken above once the last copy of the two handlers is
  // gone, so Unadvise needs no Release of its own.
  const std::shared_ptr<IEventSinkLike> held(sink, [](IEventSinkLike* s) { s->Release(); });
  PlayerEventSink s;
  // Event code and text go to the sink's dispid 2. The sink's status and result are ignored, so a
  // failing page handler does not disturb the control.
  s.onEvent = [held](int code, const std::string& text) {
    Variant r;
    held->Invoke(2, DISPATCH_METHOD_, {Variant::I4(code), Variant::Bstr(text)}, &r);
  };
  // Message and wParam travel as unsigned 32-bit values and lParam as a signed one; higher bits of
  // a 64-bit wParam or lParam are cut off.
  s.onMouseEvent = [held](UINT msg, WPARAM w, LPARAM l) {
    Variant r;
    held->Invoke(1, DISPATCH_METHOD_,
                 {Variant::UI4(msg), Variant::UI4(static_cast<uint32_t>(w)), Variant::I4(static_cast<int32_t>(l))}, &r);
  };
  *cookie = static_cast<uint32_t>(ctrl->Advise(std::move(s)));
  m_cookies.insert(*cookie);
  return S_OK_COM;
}

HRESULT_ CConnectionPoint::Unadvise(uint32_t cookie) {
  // The erase doubles as the check: a cookie that was not given out here, or was already
  // unadvised, removes nothing and answers E_POINTER without reaching the control.
  if (!m_cookies.erase(cookie)) return E_POINTER_COM;
  if (CKWPlayerAtl* ctrl = m_owner->Control()) ctrl->Unadvise(static_cast<int>(cookie));
  return S_OK_COM;
}

// Disconnects the sinks the page left connected. Without this their handlers, and the references
// those hold, would stay with the control after this object is gone.
void CConnectionPoint::ReleaseAll() {
  if (CKWPlayerAtl* ctrl = m_owner->Control())
    for (uint32_t cookie : m_cookies) ctrl->Unadvise(static_cast<int>(cookie));
  m_cookies.clear();
}

using Handler = std::function<HRESULT_(CKWPlayerAtl&, const Args&, Variant*)>;

// A method or property put without a result: the result stays empty.
template <typename F>
Handler WithoutRet(F call) {
  // The result variant is not touched, so the caller sees whatever it held before the call.
  return [call](CKWPlayerAtl& c, const Args& a, Variant*) -> HRESULT_ { return call(c, a); };
}

// Answers the method's HRESULT with its ret in the result.
template <typename F>
Handler WithRet(F call) {
  return [call](CKWPlayerAtl& c, const Args& a, Variant* out) -> HRESULT_ {
    long ret = 0;
    const HRESULT_ hr = call(c, a, &ret);
    // Arguments that could not be read leave the result as it was. With other failures the ret is
    // still delivered, so a page can read it beside the failing HRESULT.
    if (hr == DISP_E_TYPEMISMATCH_COM) return hr;
    // A caller may pass no result; the method has run all the same.
    if (out) *out = Variant::I4(static_cast<int32_t>(ret));
    return hr;
  };
}

// The implemented methods of IKWPlayerAtl by dispid.
const std::map<int, Handler>& DispatchTable() {
  static const std::map<int, Handler> table = {
      {1, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         long ignored = 0;
         // The answer is dropped on purpose of the default above: a missing or mistyped argument
         // leaves 0 and the call goes ahead, where the other handlers would report a type
         // mismatch.
         a.Int(0, &ignored);
         return c.SetFullScreen(ignored, r);
       })},
      {2, WithRet([](CKWPlayerAtl& c, const Args&, long* r) { return c.GetFullScreen(r); })},
      {3, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         const char* text;
         long x, y, show;
         if (!a.Text(0, &text) || !a.Int(1, &x) || !a.Int(2, &y) || !a.Int(3, &show)) return DISP_E_TYPEMISMATCH_COM;
         return c.SetShowTitle(text, x, y, show, r);
       })},
      {4, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         long y, value;
         if (!a.Int(0, &y) || !a.Int(1, &value)) return DISP_E_TYPEMISMATCH_COM;
         return c.SetStatus(y, value, r);
       })},
      {5, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         const char* data;
         long len, type;
         if (!a.Text(0, &data) || !a.Int(1, &len) || !a.Int(2, &type)) return DISP_E_TYPEMISMATCH_COM;
         // A null text becomes an empty one here; the other handlers with text arguments pass the
         // null on to the control.
         return c.SetupDecode(data ? data : "", len, type, r);
       })},
      {6, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         const uint8_t *data, *ex;
         long len, exLen;
         // Indexes 1 and 3 are not read, so a length the page claims has no effect: for a block of
         // 100 bytes the control is given 100.
         if (!a.Bytes(0, &data, &len) || !a.Bytes(2, &ex, &exLen)) return DISP_E_TYPEMISMATCH_COM;
         return c.InputVideoStream(data, len, ex, exLen, r);  // lengths are the buffers' own
       })},
      {7, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         const uint8_t *data, *ex;
         long len, exLen;
         if (!a.Bytes(0, &data, &len) || !a.Bytes(2, &ex, &exLen)) return DISP_E_TYPEMISMATCH_COM;
         return c.InputAudioStream(data, len, ex, exLen, r);
       })},
      {8, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         const uint8_t* data;
         long len;
         // As with the video and audio input, the length comes from the block itself.
         if (!a.Bytes(0, &data, &len)) return DISP_E_TYPEMISMATCH_COM;
         return c.InputStream(data, len, r);
       })},
      {9, WithRet([](CKWPlayerAtl& c, const Args&, long* r) { return c.Play(r); })},
      {10, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         long mcast, port, server, serverPort, inst;
         if (!a.Int(0, &mcast) || !a.Int(1, &port) || !a.Int(2, &server) || !a.Int(3, &serverPort) || !a.Int(4, &inst))
           return DISP_E_TYPEMISMATCH_COM;
         // The casts restore values that arrive as a signed kI4 with the top bit set: -1073741823
         // becomes 0xC0000001 again.
         return c.SetVideoParameter(static_cast<uint32_t>(mcast), port, static_cast<uint32_t>(server), serverPort, inst,
                                    r);
       })},
      {11, WithRet([](CKWPlayerAtl&, const Args& a, long* r) -> HRESULT_ {
         const char* ip;
         // The conversion is static and needs no control, yet InvokeMember still answers E_POINTER
         // for it before Activate.
         if (!a.Text(0, &ip)) return DISP_E_TYPEMISMATCH_COM;
         *r = CKWPlayerAtl::IpStr2Value(ip);
         return S_OK_COM;
       })},
      {12, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         long on;
         if (!a.Int(0, &on)) return DISP_E_TYPEMISMATCH_COM;
         return c.SetAudioOn(on, r);
       })},
      {13, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         long on;
         if (!a.Int(0, &on)) return DISP_E_TYPEMISMATCH_COM;
         return c.SetMotionDetectConfigOn(on, r);
       })},
      {14, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         long x, y;
         const char* text;
         if (!a.Int(0, &x) || !a.Int(1, &y) || !a.Text(2, &text)) return DISP_E_TYPEMISMATCH_COM;
         return c.SetMotionDetectConfig(x, y, text, r);
       })},
      {16, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         const char* dir;
         if (!a.Text(0, &dir)) return DISP_E_TYPEMISMATCH_COM;
         return c.SnapShot(dir, r);
       })},
      {17, WithRet([](CKWPlayerAtl& c, const Args&, long* r) { return c.Stop(r); })},
      {18, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         long on;
         if (!a.Int(0, &on)) return DISP_E_TYPEMISMATCH_COM;
         return c.SetFocus(on, r);
       })},
      {19, [](CKWPlayerAtl& c, const Args& a, Variant* out) -> HRESULT_ {
         long on;
         // The invoke kind does not reach the handlers, so an integer argument is what marks a
         // put. Without one the call is a get, and only then is the result written.
         if (a.Int(0, &on)) return c.PutAudioIsOn(on);  // put
         return WithRet([](CKWPlayerAtl& c, const Args&, long* r) { return c.GetAudioIsOn(r); })(c, a, out);
       }},
      {20, WithRet([](CKWPlayerAtl& c, const Args&, long* r) { return c.GetVideoIsOn(r); })},
      {21, [](CKWPlayerAtl& c, const Args& a, Variant* out) -> HRESULT_ {
         long v;
         // Put and get are told apart as for dispid 19.
         if (a.Int(0, &v)) return c.PutIsOnFocus(v);  // put
         return WithRet([](CKWPlayerAtl& c, const Args&, long* r) { return c.GetIsOnFocus(r); })(c, a, out);
       }},
      {22, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         long v;
         if (!a.Int(0, &v)) return DISP_E_TYPEMISMATCH_COM;
         return c.SetVolume(v, r);
       })},
      {23, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         long v;
         if (!a.Int(0, &v)) return DISP_E_TYPEMISMATCH_COM;
         return c.SetBuffer(v, r);
       })},
      {24, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         const char* name;
         if (!a.Text(0, &name)) return DISP_E_TYPEMISMATCH_COM;
         return c.PlayFile(name, r);
       })},
      {25, WithRet([](CKWPlayerAtl& c, const Args&, long* r) { return c.GetBindPort(r); })},
      {27, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         const char *ip, *user, *dev, *item;
         long port, type;
         if (!a.Text(0, &ip) || !a.Int(1, &port) || !a.Text(2, &user) || !a.Text(3, &dev) || !a.Text(4, &item) ||
             !a.Int(5, &type))
           return DISP_E_TYPEMISMATCH_COM;
         return c.PlayVSSFile(ip, port, user, dev, item, type, r);
       })},
      {26, WithRet([](CKWPlayerAtl& c, const Args&, long* r) { return c.StopWithOutWait(r); })},
      {39, WithRet([](CKWPlayerAtl& c, const Args&, long* r) -> HRESULT_ {
         *r = static_cast<long>(c.GetHWnd());
         return S_OK_COM;
       })},
      {28, WithRet([](CKWPlayerAtl& c, const Args&, long* r) { return c.GetPlayStatus(r); })},
      {29, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         const char* text;
         if (!a.Text(0, &text)) return DISP_E_TYPEMISMATCH_COM;
         return c.WriteWebLog(text, r);
       })},
      {30, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         long allow;
         if (!a.Int(0, &allow)) return DISP_E_TYPEMISMATCH_COM;
         return c.SetDrawBorder(allow, r);
       })},
      {37, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         const char *file, *data;
         if (!a.Text(0, &file) || !a.Text(1, &data)) return DISP_E_TYPEMISMATCH_COM;
         return c.SaveUserData(file, data, r);
       })},
      {38, WithRet([](CKWPlayerAtl& c, const Args&, long* r) { return c.GetWindowSize(r); })},
      {45, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         long on;
         if (!a.Int(0, &on)) return DISP_E_TYPEMISMATCH_COM;
         return c.SetFullFillStatus(on, r);
       })},
      {46, WithRet([](CKWPlayerAtl& c, const Args&, long* r) { return c.GetFullFillStatus(r); })},
      {47, WithoutRet([](CKWPlayerAtl& c, const Args& a) -> HRESULT_ {
         long english;
         if (!a.Int(0, &english)) return DISP_E_TYPEMISMATCH_COM;
         return c.SetTipLanguage(english);
       })},
      {31, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         long lang;
         const char* path;
         if (!a.Int(0, &lang) || !a.Text(1, &path)) return DISP_E_TYPEMISMATCH_COM;
         return c.SetCaptureDir(lang, path, r);
       })},
      {33, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         const char* path;
         if (!a.Text(0, &path)) return DISP_E_TYPEMISMATCH_COM;
         return c.StartRecord(path, r);
       })},
      {34, WithRet([](CKWPlayerAtl& c, const Args&, long* r) { return c.StopRecord(r); })},
      {35, WithRet([](CKWPlayerAtl& c, const Args&, long* r) { return c.IsRecording(r); })},
      {41, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         long type;
         if (!a.Int(0, &type)) return DISP_E_TYPEMISMATCH_COM;
         return c.SetConnectType(type, r);
       })},
      {53, WithRet([](CKWPlayerAtl& c, const Args& a, long* r) -> HRESULT_ {
         long v;
         if (!a.Int(0, &v)) return DISP_E_TYPEMISMATCH_COM;
         return c.SetZoomRectOn(v, r);
       })},
      {54, WithRet([](CKWPlayerAtl& c, const Args&, long* r) { return c.GetZoomRectStatus(r); })},
  };
  return table;
}

// The kind is ignored; property handlers go by their arguments. All members run inside HostCall,
// since a control method may fire events into the page before it returns.
HRESULT_ CPlayerObject::Invoke(int dispid, int, const std::vector<Variant>& args, Variant* result) {
  return HostCall([&] { return InvokeMember(dispid, args, result); });
}

// Sorts a call into one of three groups: text results, page buffers, and the table for the rest.
// Args is made from the caller's vector on the spot and lives no longer than the call.
HRESULT_ CPlayerObject::InvokeMember(int dispid, const std::vector<Variant>& args, Variant* result) {
  // The methods whose result is a text: a fresh copy sized for its content, nothing when none.
  if (dispid == 15 || dispid == 32 || dispid == 36 || dispid == 40 || dispid == 42) {
    if (!m_ctrl) return E_POINTER_COM;
    const Args a{args};
    std::string text;
    const char* name = nullptr;
    int hr;
    if (dispid == 15) {
      hr = m_ctrl->GetMotionDetectConfigString(&text);
    } else if (dispid == 32) {
      hr = m_ctrl->GetCaptureDir(&text);
    } else if (dispid == 36) {
      // An empty argument passes as a null name, while a missing or mistyped one ends the call
      // with the result untouched.
      if (!a.Text(0, &name)) return DISP_E_TYPEMISMATCH_COM;
      hr = m_ctrl->GetUserData(name, &text);
    } else if (dispid == 40) {
      if (!a.Text(0, &name)) return DISP_E_TYPEMISMATCH_COM;
      hr = m_ctrl->GetHostByName(name, &text);
    } else {
      hr = m_ctrl->GetMacAddr(&text);
    }
    // GetHostByName answers its failures as text too; no getter answers a text while destroyed.
    if (result) *result = !m_ctrl->Destroyed() && (hr == S_OK_COM || dispid == 40) ? Variant::Bstr(text) : Variant{};
    // No capture folder, no user data file, no adapter: no text, and S_OK (only the
    // motion grid's string and a failed name lookup answer S_FALSE to the page).
    return dispid == 32 || dispid == 36 || dispid == 42 ? S_OK_COM : hr;
  }
  if (dispid == 43 || dispid == 44) return InvokeBuffers(dispid, Args{args}, result);
  const auto& table = DispatchTable();
  auto it = table.find(dispid);
  // The table is searched before the control is checked, so an unknown dispid answers "member not
  // found" even on an object that has not been activated.
  if (it == table.end()) return DISP_E_MEMBERNOTFOUND_COM;
  if (!m_ctrl) return E_POINTER_COM;  // not in a window yet
  return it->second(*m_ctrl, Args{args}, result);
}

// Handles the two methods that write into memory of the page. All arguments are checked before the
// control is called, so a mistyped call changes none of the page's buffers or [out] integers.
HRESULT_ CPlayerObject::InvokeBuffers(int dispid, const Args& a, Variant* result) {
  if (!m_ctrl) return E_POINTER_COM;
  // Variant carries blocks as const pointers, though the frame buffer and the RGB block are
  // written to. The const_casts below therefore count on the page handing over writable memory.
  const uint8_t* buffer;
  long size;
  if (dispid == 43) {
    // The length copied (-1 when none) is the result; width and height are [out] arguments.
    long declared;
    int32_t *width, *height;
    if (!a.Bytes(0, &buffer, &size) || !a.Int(1, &declared) || !a.OutInt(2, &width) || !a.OutInt(3, &height))
      return DISP_E_TYPEMISMATCH_COM;
    // A block of 1000 bytes with a declared length of 5000 gives the control 1000; a declared 500
    // gives it 500.
    long w, h, len;
    // Never more than the block the page handed over, whatever length it claims.
    m_ctrl->GetFrameBuffer(const_cast<uint8_t*>(buffer), std::min(size, declared), &w, &h, &len);
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    if (result) *result = Variant::I4(static_cast<int32_t>(len));
    // The status is S_OK even when no frame was copied; the page learns that from the length in
    // the result.
    return S_OK_COM;
  }
  long bits, width, height;
  const uint8_t* rgb;
  long rgbSize;
  // The order is bits, width, height, source block, target block. No lengths are asked of the
  // page, as both blocks bring their own.
  if (!a.Int(0, &bits) || !a.Int(1, &width) || !a.Int(2, &height) || !a.Bytes(3, &buffer, &size) ||
      !a.Bytes(4, &rgb, &rgbSize))
    return DISP_E_TYPEMISMATCH_COM;
  // Starts at 0 and is what the page gets as the result; the status is S_OK whatever the
  // conversion reports.
  long converted = 0;
  CKWPlayerAtl::YUVBufferToRGBBuffer(bits, width, height, buffer, size, const_cast<uint8_t*>(rgb), rgbSize, &converted);
  if (result) *result = Variant::I4(static_cast<int32_t>(converted));
  return S_OK_COM;
}

// Answers the version text through dispid 1 and paints it as a picture. It keeps no picture, only
// the window, and makes the frame anew at each draw.
class CVersionObject : public RefCounted<ICUpdateVersionHost> {
 public:
  const InterfaceInfo* GetTypeInfo() override { return FindInterface("ICUpdateVersionAtl"); }
  HRESULT_ Invoke(int dispid, int, const std::vector<Variant>&, Variant* result) override {
    if (dispid != 1) return DISP_E_MEMBERNOTFOUND_COM;
    if (result) *result = Variant::Bstr(kVersionText);
    return S_OK_COM;
  }
  HRESULT_ Activate(HWND window) override {
    // Only one window is accepted. A window of 0 leaves the object inactive, so a later Activate
    // with a real one still works.
    if (m_window) return S_FALSE_COM;
    m_window = window;
    Draw();
    return S_OK_COM;
  }
  void ForwardWindowMessage(UINT msg, WPARAM, LPARAM) override {
    if (msg == 0x000F) Draw();
  }

 private:
  void Draw() {
    RECT r{};
    // A client rectangle starts at 0,0, so right and bottom are its width and height; a collapsed
    // window has no area and gets no frame.
    if (!zq::GetClientRect(m_window, &r) || r.right <= 0 || r.bottom <= 0) return;
    const std::vector<uint8_t> frame = VersionFrame(r.right, r.bottom);
    // The row length assumes four bytes a pixel: a window 300 wide has rows of 1200 bytes.
    zq::PresentFrame(m_window, frame.data(), r.right, r.bottom, r.right * 4);
  }
  HWND m_window = 0;
};

class CFactory : public RefCounted<IClassFactoryLike> {
 public:
  explicit CFactory(bool player) : m_player(player) {}
  // The new object starts with a count of 1, which belongs to the caller. A player made here has
  // no control until the host calls Activate.
  HRESULT_ CreateInstance(IDispatchLike** object) override {
    if (!object) return E_POINTER_COM;
    *object = m_player ? CreatePlayerObject() : CreateVersionObject();
    return S_OK_COM;
  }

 private:
  bool m_player;
};

}  // namespace

ModuleRef::ModuleRef() { ++g_objects; }
// ModuleRef is a member of the RefCounted base, so this runs after the derived destructor: the
// count drops only when a player has already disconnected its sinks and disposed of its control.
ModuleRef::~ModuleRef() { --g_objects; }
int ModuleObjectCount() { return g_objects.load(); }

// The caller owns the single reference and ends the object with Release, not with delete.
IKWPlayerHost* CreatePlayerObject() { return new CPlayerObject(); }
IDispatchLike* CreateVersionObject() { return new CVersionObject(); }

// Gives a new factory with one reference for the caller to release, or null for a class that is
// not known. The text is compared exactly, so a clsid in another letter case is not found.
IClassFactoryLike* ClassFactoryFor(const char* clsid) {
  if (!clsid) return nullptr;
  if (std::strcmp(clsid, kClsidPlayer) == 0) return new CFactory(true);
  if (std::strcmp(clsid, kClsidVersion) == 0) return new CFactory(false);
  return nullptr;
}

}  // namespace silvang
