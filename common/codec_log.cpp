#include "common/codec_log.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

#include "common/debug_util.h"
#include "platform/clock.h"
#include "platform/sync.h"

namespace zqcommon {
namespace {

constexpr uint64_t kWindowMs = 1000;
constexpr unsigned kLinesPerWindow = 20;

std::atomic<zqlog::Logger*> g_log{nullptr};

struct Budget {
  std::mutex m;
  int print_prefix = 1;  // libavutil's state: the next piece starts a line
  uint64_t window_start = 0;
  unsigned lines = 0;
  unsigned dropped = 0;
};

Budget& TheBudget() {
  static Budget* budget = new Budget();  // the callback may run while the process exits
  return *budget;
}

void OnCodecLog(void* avcl, int level, const char* format, va_list args) {
  if (level > AV_LOG_WARNING) return;
  zqlog::Logger* log = g_log.load();
  if (!log) return;
  Budget& b = TheBudget();
  char text[1024];
  std::lock_guard<std::mutex> g(b.m);
  av_log_format_line2(avcl, level, format, args, text, sizeof text, &b.print_prefix);
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
  if (n == 0) return;
  const uint64_t now = zq::GetTickCount64();
  if (now - b.window_start >= kWindowMs) {
    if (b.dropped) log->LogF("libav", "codec_log", __LINE__, nullptr, "%u codec messages not logged", b.dropped);
    b.window_start = now;
    b.lines = 0;
    b.dropped = 0;
  }
  if (b.lines >= kLinesPerWindow) {
    ++b.dropped;
    return;
  }
  ++b.lines;
  log->LogF("libav", "codec_log", __LINE__, nullptr, "%s", text);
}

// The callback lives in this module: once libavutil points at it, the module
// stays loaded for the rest of the process (a host may unload a library whose
// objects have all gone while FFmpeg still logs for another).
void KeepThisModuleLoaded() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&OnCodecLog), &info) || !info.dli_fname) return;
  dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Whether libavutil still logs through its default callback (to standard
// error), that is whether no host has installed a callback of its own.
// libavutil has no getter: it keeps the callback in one pointer of its own
// data, which holds av_log_default_callback's address from its load until
// av_log_set_callback changes it. A probe through av_log cannot tell: the
// default callback prints what reaches it, and a host's callback may ignore a
// probe as the default one ignores a level it does not print. So libavutil's
// writable data is searched for a word holding that address (read only).
// Found: nobody has chosen. Not found: a callback was installed, and stays.
struct DefaultCallbackSearch {
  uintptr_t target = 0;
  bool moduleFound = false, found = false;  // the module holding libavutil (its library, or a program)
};

int SearchModule(dl_phdr_info* module, size_t, void* data) {
  auto* search = static_cast<DefaultCallbackSearch*>(data);
  bool holdsTarget = false;
  for (int i = 0; i < module->dlpi_phnum; ++i) {
    const ElfW(Phdr)& seg = module->dlpi_phdr[i];
    const uintptr_t begin = module->dlpi_addr + seg.p_vaddr;
    if (seg.p_type == PT_LOAD && search->target >= begin && search->target - begin < seg.p_memsz) holdsTarget = true;
  }
  if (!holdsTarget) return 0;
  search->moduleFound = true;
  for (int i = 0; i < module->dlpi_phnum && !search->found; ++i) {
    const ElfW(Phdr)& seg = module->dlpi_phdr[i];
    if (seg.p_type != PT_LOAD || !(seg.p_flags & PF_W)) continue;
    uintptr_t at = (module->dlpi_addr + seg.p_vaddr + sizeof(uintptr_t) - 1) & ~(sizeof(uintptr_t) - 1);
    for (const uintptr_t end = module->dlpi_addr + seg.p_vaddr + seg.p_memsz; at + sizeof(uintptr_t) <= end;
         at += sizeof(uintptr_t)) {
      uintptr_t word;
      std::memcpy(&word, reinterpret_cast<const void*>(at), sizeof word);
      if (word == search->target) {
        search->found = true;
        break;
      }
    }
  }
  return 1;
}

bool LibavLogsToStandardError() {
  DefaultCallbackSearch search;
  search.target = reinterpret_cast<uintptr_t>(&av_log_default_callback);
  dl_iterate_phdr(&SearchModule, &search);
  return search.moduleFound && search.found;
}

}  // namespace

void KeepCodecLogIn(zqlog::Logger& log) {
  static std::once_flag once;
  std::call_once(once, [&log] {
    if (!zq::FirstInProcess("ZQ_CODEC_LOG")) return;
    if (!LibavLogsToStandardError()) {
      log.LogF("libav", "codec_log", __LINE__, nullptr, "%s", "the host's codec log callback is left in place");
      return;
    }
    g_log = &log;
    KeepThisModuleLoaded();
    av_log_set_callback(&OnCodecLog);
  });
}

}  // namespace zqcommon
