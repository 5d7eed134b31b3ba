// The small COM-like layer the control is reached through: reference
// counting, invoke by dispid over a variant type, connection points for the
// two events, class factories and registration into the emulated registry.
// A host program plays the web page's role.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/types.h"
#include "silvang/com/module_ref.h"
#include "silvang/com/type_library.h"
#include "silvang/dialog_site.h"
#include "silvang/render/full_screen_site.h"

namespace silvang {

class CPlayControl;

using HRESULT_ = int32_t;
constexpr HRESULT_ S_OK_COM = 0;
constexpr HRESULT_ S_FALSE_COM = 1;
constexpr HRESULT_ E_NOINTERFACE_COM = static_cast<int32_t>(0x80004002);
constexpr HRESULT_ E_POINTER_COM = static_cast<int32_t>(0x80004003);
constexpr HRESULT_ CLASS_E_CLASSNOTAVAILABLE_COM = static_cast<int32_t>(0x80040111);
constexpr HRESULT_ DISP_E_MEMBERNOTFOUND_COM = static_cast<int32_t>(0x80020003);
constexpr HRESULT_ DISP_E_TYPEMISMATCH_COM = static_cast<int32_t>(0x80020005);
constexpr HRESULT_ DISP_E_BADPARAMCOUNT_COM = static_cast<int32_t>(0x8002000E);
constexpr HRESULT_ DISP_E_UNKNOWNNAME_COM = static_cast<int32_t>(0x80020006);

enum InvokeKind { DISPATCH_METHOD_ = 1, DISPATCH_PROPERTYGET_ = 2, DISPATCH_PROPERTYPUT_ = 4 };

// The variant of the interface: 32-bit integers, text, a byte block (the
// page's buffers) and a 32-bit integer by reference (an [out] argument); the
// caller owns the blocks and the references for the call.
struct Variant {
  enum class Type { kEmpty, kI4, kUI4, kBstr, kBytes, kI4Ref } type = Type::kEmpty;
  int32_t i = 0;
  std::string text;
  const uint8_t* bytes = nullptr;
  int32_t size = 0;
  int32_t* ref = nullptr;

  static Variant I4(int32_t v) { return Variant{Type::kI4, v, {}, nullptr, 0}; }
  static Variant UI4(uint32_t v) { return Variant{Type::kUI4, static_cast<int32_t>(v), {}, nullptr, 0}; }
  static Variant Bstr(std::string s) { return Variant{Type::kBstr, 0, std::move(s), nullptr, 0}; }
  static Variant Bytes(const void* p, int32_t n) {
    return Variant{Type::kBytes, 0, {}, static_cast<const uint8_t*>(p), n};
  }
  static Variant I4Ref(int32_t* p) { return Variant{Type::kI4Ref, 0, {}, nullptr, 0, p}; }
};

class IUnknownLike {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~IUnknownLike() = default;
};

class IDispatchLike : public IUnknownLike {
 public:
  // args in the interface's order (not reversed as COM passes them).
  virtual HRESULT_ Invoke(int dispid, int kind, const std::vector<Variant>& args, Variant* result) = 0;
  // The object's interface as the type library describes it; null when it has none.
  virtual const InterfaceInfo* GetTypeInfo() { return nullptr; }
  // The dispid of a member's name, through the type library.
  virtual HRESULT_ GetIDsOfNames(const std::string& name, int* dispid) {
    const InterfaceInfo* in = GetTypeInfo();
    const MemberInfo* m = in ? FindMember(*in, name) : nullptr;
    if (!m || !dispid) return DISP_E_UNKNOWNNAME_COM;
    *dispid = m->dispid;
    return S_OK_COM;
  }
};

// A page's sink of _IKWPlayerAtlEvents: OnMouseEvent (dispid 1), OnEvent (dispid 2).
using IEventSinkLike = IDispatchLike;

class IConnectionPointLike {
 public:
  virtual HRESULT_ Advise(IEventSinkLike* sink, uint32_t* cookie) = 0;
  virtual HRESULT_ Unadvise(uint32_t cookie) = 0;

 protected:
  virtual ~IConnectionPointLike() = default;
};

// The player control's extra face: in-place activation into a window, the
// connection point and the host's event pump.
class IKWPlayerHost : public IDispatchLike {
 public:
  virtual HRESULT_ Activate(HWND window) = 0;
  virtual IConnectionPointLike* ConnectionPoint() = 0;
  // Fires the queued events on the caller's thread (the host's UI thread).
  virtual int PumpEvents() = 0;
  // The window is destroyed: methods answer -80001 from now on.
  virtual void Destroy() = 0;
  // A mouse message of the control's window (WM_* numbers), as the host's window receives it;
  // also the playback bar's WM_COMMAND (wParam the button) and WM_HSCROLL (wParam the second,
  // lParam 1 while the thumb is dragged).
  virtual void ForwardWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  // The playback bar's state of the playback running now (null when none, and after
  // Destroy): the host's window layer shows the bar's window over the control's window
  // from it. A bar once answered stays valid until the object's last Release.
  virtual CPlayControl* PlayBar() = 0;
  // The host's full-screen windows (after Activate); without a site full screen is refused.
  virtual void SetFullScreenSite(IFullScreenSite* site) = 0;
  // The host's message box and folder chooser (after Activate); without a site none is shown.
  virtual void SetDialogSite(IDialogSite* site) = 0;
  // The operations beyond the type library, in their order: writes 3 into both; the receiver's
  // TCP connect time-out in ms (at least 5; from its next start); an OnEvent the control posts
  // to itself (fired at the next PumpEvents).
  virtual void GetFixedValues(int ignored, uint16_t* a, uint32_t* b) = 0;
  virtual int SetTimeOuts(int ignored, int tcpConnectMs) = 0;
  virtual void PostEventMsg(int code, const char* text) = 0;
  // A window message for the render control's window procedure: its answer, -1000234 when there
  // is no render control (not activated, or destroyed).
  virtual int ForwardRenderMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// The version object's face: it draws itself into the window it is activated in,
// and again at each paint message (WM_PAINT, 0x000F).
class ICUpdateVersionHost : public IDispatchLike {
 public:
  virtual HRESULT_ Activate(HWND window) = 0;
  virtual void ForwardWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

class IClassFactoryLike : public IUnknownLike {
 public:
  virtual HRESULT_ CreateInstance(IDispatchLike** object) = 0;
};

// Reference counting for an interface: the object deletes itself at zero.
template <class Interface>
class RefCounted : public Interface {
 public:
  uint32_t AddRef() override { return ++m_refs; }
  uint32_t Release() override {
    const uint32_t left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<uint32_t> m_refs{1};
  ModuleRef m_module;
};

}  // namespace silvang
