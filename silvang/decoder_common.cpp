/*
 * Sorts codec names into kind numbers by case-sensitive prefix, so "H264-X" counts as "H264"; null
 * and unknown names give 0.
 */
#include "silvang/decoder_common.h"

#include <cstring>

namespace silvang {

namespace {
bool Begins(const char* name, const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }
}  // namespace

int VideoCodecKindOf(const char* name) {
  if (!name) return 0;
  if (Begins(name, "MP4V") || Begins(name, "MPEG")) return 1;
  if (Begins(name, "H264") || Begins(name, "H.264")) return 2;
  return 0;
}

int AudioCodecKindOf(const char* name) {
  if (!name) return 0;
  if (Begins(name, "PCMU") || Begins(name, "G711") || Begins(name, "G.711")) return 1;
  // "MPEG4-GENERIC" is also kind 1 to VideoCodecKindOf, through "MPEG": the caller must know the
  // medium.
  if (Begins(name, "MPEG4-GENERIC") || Begins(name, "AACG4-GENERIC") || Begins(name, "AAC") || Begins(name, "MP4A"))
    return 2;
  return 0;
}

}  // namespace silvang
