/*
 * Feeds one input to the header, search reply, configuration and text readers in turn, ignoring
 * their results, since only surviving the input matters. The table is the one thing kept between
 * calls, so calls must not overlap.
 */
#include "fuzz/reply_fuzz_one.h"

#include <string>

#include "tollan/discovery/device_table.h"
#include "tollan/discovery/discovery_messages.h"
#include "tollan/discovery/discovery_text.h"

namespace discovery_fuzz {

void FuzzOne(const uint8_t* data, size_t size) {
  // With a zero byte inside the input, readers given only c_str() stop there, while those also
  // given the size are told the full length.
  std::string text(reinterpret_cast<const char*>(data), size);  // zero-terminated copy
  char type[tollan::kHeaderFieldCapacity], code[tollan::kHeaderFieldCapacity], flag[tollan::kHeaderFieldCapacity];
  tollan::ParseMessageHeader(text.c_str(), type, code, flag);
  tollan::IpcSearchStruct entry;
  tollan::ReadSearchReply(text.c_str(), static_cast<int>(text.size()), &entry);
  // One table for every input (it is large), emptied each time so that no input
  // depends on those before it.
  static tollan::CDeviceTable table;
  // Must come before the merge: devices left from an earlier input would make a failure impossible
  // to repeat from its input alone.
  table.Reset();
  tollan::MergeSearchReply(table, text.c_str(), static_cast<int>(text.size()), "0.0.0.0", 0);
  tollan::StreamAccessStruct stream;
  tollan::ParseMediaStreamConfig(&stream, text.c_str());
  tollan::ParseDeviceIdentity(text.c_str(), &entry);
  tollan::LanConfigStruct lan{};
  tollan::ParseLanConfig(&lan, text.c_str());
  tollan::ParseStreamConfig(&stream, text.c_str());
  tollan::UserConfigStruct user{};
  tollan::ParseUserConfig(&user, text.c_str());
  tollan::TextForLog(text.c_str(), 512);
  tollan::DecodeOsdTitle(text.c_str());
}

}  // namespace discovery_fuzz
