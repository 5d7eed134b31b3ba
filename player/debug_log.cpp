#include "player/debug_log.h"

#include "common/debug_util.h"

namespace zqplayer {
namespace {

// The player logs only what no result can tell its host: a thread left to
// finish after a stop that timed out (never ended by force) and a picture
// refused for a size beyond what the codecs allow. Its start reads the
// switch file as every library's does.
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
