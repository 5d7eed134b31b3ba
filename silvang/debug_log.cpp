/*
 * Builds the library's log settings at compile time, starting from the common library profile and
 * overriding a few fields, then has the macro define the logging calls from them.
 */
#include "silvang/debug_log.h"

#include "common/debug_util.h"

namespace silvang {
namespace {

constexpr zqlog::Profile MakeProfile() {
  zqlog::Profile profile = zqlog::LibraryProfile("Silvang", __DATE__, __TIME__);
  profile.switch_files[1] = nullptr;  // drive C only
  profile.switch_files[2] = nullptr;
  profile.message_size = 51199;
  profile.lines_per_file = 20000;
  profile.stamp = zqlog::StampForm::kSilvang;
  return profile;
}

constexpr zqlog::Profile kProfile = MakeProfile();

}  // namespace

ZQLOG_DEFINE_LIBRARY_CALLS(kProfile)

}  // namespace silvang
