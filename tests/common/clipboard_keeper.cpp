// A clipboard manager for window tests, a program of its own as a desktop's
// is, that keeps the clipboard only by the freedesktop protocol: it owns
// CLIPBOARD_MANAGER, and when a program asks it to save the clipboard
// (SAVE_TARGETS) it reads every target the clipboard's owner offers. Once the
// owner has let the clipboard go (it ended), it takes the clipboard and serves
// what it saved. Nothing else is kept: a program that never asks loses its
// clipboard when it ends. Prints "ready" once it owns CLIPBOARD_MANAGER and
// runs until it is ended by its pid.
//   zq_clipboard_keeper
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <climits>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr int kReplyWaitMs = 5000;

struct Saved {
  Atom type = None;
  int format = 8;
  unsigned long items = 0;
  std::vector<unsigned char> bytes;
};

Display* g_display = nullptr;
Window g_self = None;
Atom g_clipboard, g_manager, g_save_targets, g_targets, g_multiple, g_timestamp, g_incr, g_delete, g_property;
std::map<Atom, Saved> g_saved;

// The next event of a type for our window, within the bound.
bool WaitFor(int type, XEvent* event) {
  for (int waited = 0; waited < kReplyWaitMs; waited += 20) {
    if (XCheckTypedWindowEvent(g_display, g_self, type, event)) return true;
    pollfd fd{ConnectionNumber(g_display), POLLIN, 0};
    poll(&fd, 1, 20);
  }
  return false;
}

size_t ItemSize(int format) { return format == 32 ? sizeof(long) : static_cast<size_t>(format / 8); }

// Takes the property off our window, appending its items to *out.
bool TakeProperty(Saved* out, bool* incremental) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(g_display, g_self, g_property, 0, LONG_MAX / 4, False, AnyPropertyType, &type, &format, &items,
                         &after, &data) != Success)
    return false;
  *incremental = type == g_incr;
  if (!*incremental) {
    out->type = type;
    out->format = format;
    out->items += items;
    if (data != nullptr) out->bytes.insert(out->bytes.end(), data, data + items * ItemSize(format));
  }
  if (data != nullptr) XFree(data);
  return true;
}

// One target of the clipboard as its owner gives it, in one piece or by INCR.
bool ReadTarget(Atom target, Saved* out) {
  XDeleteProperty(g_display, g_self, g_property);
  XConvertSelection(g_display, g_clipboard, target, g_property, g_self, CurrentTime);
  XEvent event;
  if (!WaitFor(SelectionNotify, &event) || event.xselection.property == None) return false;
  bool incremental = false;
  if (!TakeProperty(out, &incremental)) return false;
  if (!incremental) {
    XDeleteProperty(g_display, g_self, g_property);
    return true;
  }
  // The notices of what came before the pieces are not theirs.
  XSync(g_display, False);
  while (XCheckTypedWindowEvent(g_display, g_self, PropertyNotify, &event)) {
  }
  XDeleteProperty(g_display, g_self, g_property);  // asks for the first piece
  for (;;) {
    if (!WaitFor(PropertyNotify, &event)) return false;
    if (event.xproperty.atom != g_property || event.xproperty.state != PropertyNewValue) continue;
    const size_t before = out->bytes.size();
    if (!TakeProperty(out, &incremental)) return false;
    XDeleteProperty(g_display, g_self, g_property);  // asks for the next
    if (out->bytes.size() == before) return true;    // the empty piece ends it
  }
}

void SaveClipboard() {
  g_saved.clear();
  Saved list;
  if (!ReadTarget(g_targets, &list) || list.format != 32) return;
  const auto* targets = reinterpret_cast<const long*>(list.bytes.data());
  for (unsigned long i = 0; i < list.items; ++i) {
    const Atom target = static_cast<Atom>(targets[i]);
    if (target == g_targets || target == g_multiple || target == g_timestamp || target == g_save_targets ||
        target == g_delete)
      continue;
    Saved saved;
    if (ReadTarget(target, &saved)) g_saved[target] = std::move(saved);
  }
}

void Answer(const XSelectionRequestEvent& request, bool done) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.property = done ? (request.property != None ? request.property : request.target) : None;
  reply.xselection.time = request.time;
  XSendEvent(g_display, request.requestor, False, NoEventMask, &reply);
  XFlush(g_display);
}

void SetAtoms(const XSelectionRequestEvent& request, const std::vector<long>& atoms) {
  XChangeProperty(g_display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

void OnRequest(const XSelectionRequestEvent& request) {
  if (request.selection == g_manager) {
    if (request.target == g_save_targets) {
      SaveClipboard();
      Answer(request, true);
    } else if (request.target == g_targets && request.property != None) {
      SetAtoms(request, {static_cast<long>(g_targets), static_cast<long>(g_save_targets)});
      Answer(request, true);
    } else {
      Answer(request, false);
    }
    return;
  }
  if (request.selection != g_clipboard || request.property == None) {
    Answer(request, false);
    return;
  }
  if (request.target == g_targets) {
    std::vector<long> atoms{static_cast<long>(g_targets)};
    for (const auto& [target, saved] : g_saved) atoms.push_back(static_cast<long>(target));
    SetAtoms(request, atoms);
    Answer(request, true);
    return;
  }
  auto found = g_saved.find(request.target);
  if (found == g_saved.end()) {
    Answer(request, false);
    return;
  }
  const Saved& saved = found->second;
  XChangeProperty(g_display, request.requestor, request.property, saved.type, saved.format, PropModeReplace,
                  saved.bytes.data(), static_cast<int>(saved.items));
  Answer(request, true);
}

}  // namespace

int main() {
  g_display = XOpenDisplay(nullptr);
  if (g_display == nullptr) return 2;
  g_self = XCreateSimpleWindow(g_display, DefaultRootWindow(g_display), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(g_display, g_self, PropertyChangeMask);
  g_clipboard = XInternAtom(g_display, "CLIPBOARD", False);
  g_manager = XInternAtom(g_display, "CLIPBOARD_MANAGER", False);
  g_save_targets = XInternAtom(g_display, "SAVE_TARGETS", False);
  g_targets = XInternAtom(g_display, "TARGETS", False);
  g_multiple = XInternAtom(g_display, "MULTIPLE", False);
  g_timestamp = XInternAtom(g_display, "TIMESTAMP", False);
  g_incr = XInternAtom(g_display, "INCR", False);
  g_delete = XInternAtom(g_display, "DELETE", False);
  g_property = XInternAtom(g_display, "ZQ_CLIPBOARD_KEEPER", False);
  XSetSelectionOwner(g_display, g_manager, g_self, CurrentTime);
  if (XGetSelectionOwner(g_display, g_manager) != g_self) return 3;
  std::printf("ready\n");
  std::fflush(stdout);
  bool owning = false;
  for (;;) {
    while (XPending(g_display) > 0) {
      XEvent event;
      XNextEvent(g_display, &event);
      if (event.type == SelectionRequest) OnRequest(event.xselectionrequest);
      if (event.type == SelectionClear && event.xselectionclear.selection == g_clipboard) {
        owning = false;  // another program copied: what was saved is no longer the clipboard
        g_saved.clear();
      }
    }
    // The owner has gone (it ended or let go): the saved clipboard takes its place.
    if (!owning && !g_saved.empty() && XGetSelectionOwner(g_display, g_clipboard) == None) {
      XSetSelectionOwner(g_display, g_clipboard, g_self, CurrentTime);
      owning = XGetSelectionOwner(g_display, g_clipboard) == g_self;
    }
    pollfd fd{ConnectionNumber(g_display), POLLIN, 0};
    poll(&fd, 1, 50);
  }
}
