/*
 * Defines the library's logging calls, labelled Korvane with this unit's compile time.
 */
#include "korvane/debug_log.h"

#include "common/debug_util.h"

namespace korvane {

ZQLOG_DEFINE_LIBRARY_CALLS(zqlog::LibraryProfile("Korvane", __DATE__, __TIME__))

}  // namespace korvane
