#include "platform/ui/message.h"

#include <wx/event.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/window_message.h"

namespace zq::ui {

namespace {

// The event that carries one posted message to the UI thread.
class MessageEvent : public wxEvent {
 public:
  MessageEvent(wxEventType type, Message message) : wxEvent(0, type), message_(std::move(message)) {}
  wxEvent* Clone() const override { return new MessageEvent(*this); }
  Message& message() { return message_; }

 private:
  Message message_;
};

wxDEFINE_EVENT(ZQ_EVT_POSTED_MESSAGE, MessageEvent);

// Live windows by handle. Posting and unregistering take the same lock, so a
// post either reaches a window that still exists or fails.
struct Registry {
  std::mutex lock;
  std::unordered_map<WindowHandle, wxEvtHandler*> targets;
  std::atomic<WindowHandle> next{1};
};

bool PostPlainMessage(uint32_t window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return PostMessage(window, msg, wParam, lParam);
}

// Never destroyed: a library thread may still post while static objects are
// destroyed at exit; it then finds no window (every window detached when it
// closed) and the post is a no-op instead of a use of a destroyed map.
// Libraries that post to a host window by handle (platform/window_message.h)
// reach these windows once the first one exists.
Registry& TheRegistry() {
  static Registry* registry = [] {
    zq::SetWindowMessagePoster(&PostPlainMessage);
    return new Registry;
  }();
  return *registry;
}

}  // namespace

MessageTarget::MessageTarget() {
  Registry& r = TheRegistry();
  handle_ = r.next.fetch_add(1);
  if (handle_ == 0) handle_ = r.next.fetch_add(1);
}

MessageTarget::~MessageTarget() { DetachEventHandler(); }

void MessageTarget::AttachEventHandler(wxEvtHandler* handler) {
  handler->Bind(ZQ_EVT_POSTED_MESSAGE, [this](MessageEvent& event) { Dispatch(event.message()); });
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.targets[handle_] = handler;
}

void MessageTarget::DetachEventHandler() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.targets.erase(handle_);
}

bool MessageTarget::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam, Payload payload) const {
  return zq::ui::PostMessage(handle_, msg, wParam, lParam, std::move(payload));
}

LRESULT MessageTarget::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam, Payload payload) {
  Message m{msg, wParam, lParam, std::move(payload)};
  return Dispatch(m);
}

LRESULT MessageTarget::Dispatch(Message& message) {
  auto it = handlers_.find(message.msg);
  if (it == handlers_.end()) return DefaultMessage(message);
  return it->second(message);
}

LRESULT MessageTarget::DefaultMessage(Message&) { return 0; }

bool PostMessage(WindowHandle target, UINT msg, WPARAM wParam, LPARAM lParam, Payload payload) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.targets.find(target);
  if (it == r.targets.end() || it->second == nullptr) return false;
  wxQueueEvent(it->second, new MessageEvent(ZQ_EVT_POSTED_MESSAGE, Message{msg, wParam, lParam, std::move(payload)}));
  return true;
}

}  // namespace zq::ui
