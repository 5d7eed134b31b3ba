// Private window messages: (message, wParam, lParam) plus an optional owned
// payload, posted from any thread to a window by its handle and handled on
// the UI thread by the window's own table. A payload is freed when the message
// is destroyed: after its handler ran, or when the window is gone.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <typeinfo>
#include <utility>

#include "platform/win32/types.h"

class wxEvtHandler;

namespace zq::ui {

// Handles are counters issued per window, never addresses; 0 is "no window".
using WindowHandle = uint32_t;

class Payload {
 public:
  Payload() = default;
  template <class T>
  static Payload Own(std::unique_ptr<T> value) {
    Payload p;
    p.type_ = &typeid(T);
    p.ptr_ = std::shared_ptr<void>(value.release(), [](void* v) { delete static_cast<T*>(v); });
    return p;
  }
  template <class T>
  static Payload Make(T value) {
    return Own(std::make_unique<T>(std::move(value)));
  }
  // The payload as T, or null when it is empty or of another type.
  template <class T>
  T* Get() const {
    return (ptr_ && *type_ == typeid(T)) ? static_cast<T*>(ptr_.get()) : nullptr;
  }
  explicit operator bool() const { return static_cast<bool>(ptr_); }

 private:
  const std::type_info* type_ = nullptr;
  std::shared_ptr<void> ptr_;
};

struct Message {
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  Payload payload;
};

using MessageHandler = std::function<LRESULT(Message&)>;

// The per-window handler table and its handle. Windows that take private
// messages derive from it (next to their wx base) and call Attach() with their
// wx event handler once it exists.
class MessageTarget {
 public:
  MessageTarget();
  virtual ~MessageTarget();
  MessageTarget(const MessageTarget&) = delete;
  MessageTarget& operator=(const MessageTarget&) = delete;

  WindowHandle Handle() const { return handle_; }

  // Handler table, filled on the UI thread (usually in the constructor).
  void OnMessage(UINT msg, MessageHandler handler) { handlers_[msg] = std::move(handler); }

  // Thread-safe; false when the window no longer exists (the payload is freed).
  bool PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0, Payload payload = {}) const;
  // UI thread only: runs the handler at once; 0 when there is none.
  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0, Payload payload = {});

  // Runs the table entry for a message (UI thread).
  LRESULT Dispatch(Message& message);

 protected:
  // Unhandled messages come here; the default ignores them.
  virtual LRESULT DefaultMessage(Message& message);
  // Links the handle to the wx object that receives the posted events.
  void AttachEventHandler(wxEvtHandler* handler);
  void DetachEventHandler();

 private:
  WindowHandle handle_;
  std::map<UINT, MessageHandler> handlers_;
};

// Thread-safe post to any window by handle; false when no such window exists.
bool PostMessage(WindowHandle target, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0, Payload payload = {});

}  // namespace zq::ui
