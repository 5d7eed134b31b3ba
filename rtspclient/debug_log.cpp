/*
 * Defines the library's logging calls under its name and build time.
 */
#include "rtspclient/debug_log.h"

#include "common/debug_util.h"

namespace rtsp {

ZQLOG_DEFINE_LIBRARY_CALLS(zqlog::LibraryProfile("ZqRtspClientLib", __DATE__, __TIME__))

}  // namespace rtsp
