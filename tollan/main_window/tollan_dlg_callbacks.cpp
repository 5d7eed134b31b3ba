// The two device SDK callbacks. They run on SDK threads, touch nothing of the
// main window but its handle, and hand the UI thread an owned copy of their data.
#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/xml_text.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/main_window/tollan_dlg.h"

namespace tollan {
namespace {

// Turns device SDK callbacks into messages posted to the main window. Registration stores the
// window handle first, and the callbacks read it back through the user pointer. Each call fills
// its own heap block and gives it up to the message, so the atomic handle is the only state the
// threads share.
constexpr int kCommandFileSystemVersion = 1012;

// The window the callbacks post to; its address is the SDK's user pointer.
struct CallbackTarget {
  // Atomic because SDK threads read it while another thread may set it; 0 means no window.
  std::atomic<zq::ui::WindowHandle> window{0};
};
CallbackTarget g_target;

// Sizes of the fixed binary records; 0 marks an event whose data is zero-terminated text.
size_t RecordSize(int event_type) {
  switch (event_type) {
    case ZQ_NETSDK_EVENT_NOTIFY: return ZQ_NETSDK_NOTIFY_RECORD_SIZE;
    case ZQ_NETSDK_EVENT_VIDEO_INFO: return ZQ_NETSDK_VIDEO_INFO_SIZE;
    case ZQ_NETSDK_EVENT_AUDIO_INFO: return ZQ_NETSDK_AUDIO_INFO_SIZE;
    case ZQ_NETSDK_EVENT_STREAM_INFO: return ZQ_NETSDK_STREAM_INFO_SIZE;
    default: return 0;
  }
}

zq::ui::WindowHandle TargetOf(void* user) {
  auto* target = static_cast<CallbackTarget*>(user);
  return target == nullptr ? 0 : target->window.load();
}

}  // namespace

void RegisterDeviceCallbacks(zq::ui::WindowHandle window) {
  // Stored before registering, since a callback may arrive at once. Passing 0 only clears the
  // handle; the callbacks stay registered.
  g_target.window = window;
  if (window != 0) {
    ZQ_NETSDK_IPC_SetStatusEventCallBack(DevStatusEventProc, &g_target);
    ZQ_NETSDK_IPC_SetAUXResponseCallBack(DevAuxResponseProc, &g_target);
  }
}

void* DeviceCallbackUser() { return &g_target; }

int DevStatusEventProc(int login_handle, int event_type, const char* data, void* user) {
  // Allocation without exceptions, so a failure returns -1 instead of throwing into the SDK.
  std::unique_ptr<DevStatusEventBlock> block(new (std::nothrow) DevStatusEventBlock());
  if (!block) return -1;
  block->nLoginHandle = login_handle;
  block->nEventType = event_type;
  if (data != nullptr) {
    block->bHasData = true;
    size_t record = RecordSize(event_type);
    if (record > 0) {
      // A record may contain zero bytes, so it is copied by size; block->data must hold the
      // largest record.
      std::memcpy(block->data, data, record);
    } else {
      CopyText(block->data, data);
    }
  }
  zq::ui::PostMessage(TargetOf(user), WM_DEV_STATUS_EVENT, 0, 0, zq::ui::Payload::Own(std::move(block)));
  return 0;
}

int DevAuxResponseProc(int login_handle, int code, const char* text, void* user) {
  std::unique_ptr<DevAuxResponseBlock> block(new (std::nothrow) DevAuxResponseBlock());
  if (!block) return -1;
  block->nLoginHandle = login_handle;
  // The top byte is the result, the low 24 bits the command: 0x010003F4 gives result 1 and command
  // 1012. The unsigned shift keeps negative codes within 0 to 255.
  block->nResult = static_cast<int32_t>((static_cast<uint32_t>(code) >> 24) & 0xFF);
  block->nCommand = code & 0xFFFFFF;
  if (block->nCommand == kCommandFileSystemVersion) {
    // The return value is ignored: on failure the message still goes out, with empty text.
    ParseFileSystemVersion(text, block->text, sizeof(block->text));
  } else if (text != nullptr) {
    CopyText(block->text, text);
  }
  zq::ui::PostMessage(TargetOf(user), WM_DEV_AUX_RESPONSE, 0, 0, zq::ui::Payload::Own(std::move(block)));
  return 0;
}

int ParseFileSystemVersion(const char* xml, char* out, size_t out_size) {
  constexpr size_t kVersionCapacity = 128;
  out[0] = '\0';
  if (xml == nullptr) return -1;
  TiXmlDocument doc;
  zq::ParseXmlText(&doc, xml, TIXML_ENCODING_LEGACY);
  const TiXmlElement* root = doc.FirstChildElement();
  if (root == nullptr) return -1;
  if (std::strcmp(root->Value(), "RESPONSE_PARAM") != 0) return -2;
  // A missing attribute still returns 0 and leaves out empty.
  if (const char* v = root->Attribute("FileSystemVersion")) CopyText(out, std::min(out_size, kVersionCapacity), v);
  return 0;
}

}  // namespace tollan
