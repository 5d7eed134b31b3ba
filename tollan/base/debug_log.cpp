#include "tollan/base/debug_log.h"

#include "common/debug_util.h"

namespace tollan {
namespace {

// Started by the main dialog, ended as the program ends; files always go beside
// the program. The settings are read before the start: their lines wait for it.
constexpr zqlog::Profile kProfile = {
    .log_id = "Tollan",
    .switch_files = {"c:\\xj_dbg.cfg", nullptr, nullptr},
    .folder_keys = false,
    .program_folder = true,
    .start_mode = zqlog::StartMode::kUncounted,
    .message_size = 10239,
    .lines_per_file = 20000,
    .flush_each_line = true,
    .stamp = zqlog::StampForm::kTollan,
    .drive_rule = false,
    .switch_read_attempts = 1,
    .build_date = __DATE__,
    .build_time = __TIME__,
    .monitor_port = 3000,
    .early_line_bytes = 64 * 1024,
};

}  // namespace

zqlog::Logger& DebugLogger() {
  static zqlog::Logger* logger = new zqlog::Logger(kProfile);
  return *logger;
}

int DebugInit() { return DebugLogger().Init(); }

int DebugRelease() { return DebugLogger().Release(); }

int DebugLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = DebugLogger().Log(nullptr, nullptr, 0, nullptr, format, args);
  va_end(args);
  return result;
}

}  // namespace tollan
