// The device's answer to the SD-card query: a list of disks, each with its
// "Mounted" flag and "Total"/"Free" sizes in MB. The first mounted disk with a
// size counts.
#pragma once

namespace tollan {

struct SdCardAnswer {
  enum class Kind { kUnreadable, kNoCard, kCard };
  Kind kind = Kind::kUnreadable;
  int total_mb = 0;
  int free_mb = 0;
};

// xml may be any text (null counts as unreadable).
SdCardAnswer ReadSdCardAnswer(const char* xml);

}  // namespace tollan
