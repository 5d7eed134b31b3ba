#include "rtspclient/debug_log.h"

#include "common/debug_util.h"

namespace rtsp {
namespace {

constexpr zqlog::Profile kProfile = {
    .log_id = "ZqRtspClientLib",
    .switch_files = {"c:\\player_dbg.cfg", "d:\\player_dbg.cfg", "e:\\player_dbg.cfg"},
    .folder_keys = true,
    .program_folder = false,
    .start_mode = zqlog::StartMode::kCountedWithMessages,
    .message_size = 20479,
    .lines_per_file = 200000,
    .flush_each_line = false,
    .stamp = zqlog::StampForm::kLibrary,
    .drive_rule = false,
    .switch_read_attempts = 200,
    .build_date = __DATE__,
    .build_time = __TIME__,
    .monitor_port = 3000,
};

}  // namespace

ZQLOG_DEFINE_LIBRARY_CALLS(kProfile)

}  // namespace rtsp
