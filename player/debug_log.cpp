#include "player/debug_log.h"

#include "common/debug_util.h"

namespace zqplayer {
namespace {

// The player writes no line of its own, but its start still reads the switch file.
constexpr zqlog::Profile MakeProfile() {
  zqlog::Profile profile = zqlog::LibraryProfile("ZqPlayer", __DATE__, __TIME__);
  profile.start_mode = zqlog::StartMode::kCountedSilent;
  profile.message_size = 10239;
  profile.lines_per_file = 20000;
  profile.flush_each_line = true;
  profile.drive_rule = true;
  return profile;
}

constexpr zqlog::Profile kProfile = MakeProfile();

}  // namespace

ZQLOG_DEFINE_LIBRARY_CALLS(kProfile)

}  // namespace zqplayer
