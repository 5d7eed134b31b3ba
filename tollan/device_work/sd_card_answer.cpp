/*
 * Reads the disk list of an SD-card answer in one pass over the root's child elements, whatever
 * their names, and stops at the first usable disk.
 */
#include "tollan/device_work/sd_card_answer.h"

#include <tinyxml.h>

#include <cstdlib>

#include "platform/xml_text.h"

namespace tollan {

SdCardAnswer ReadSdCardAnswer(const char* xml) {
  SdCardAnswer answer;
  if (xml == nullptr) return answer;
  TiXmlDocument doc;
  zq::ParseXmlText(&doc, xml, TIXML_ENCODING_LEGACY);
  if (doc.Error()) return answer;
  // The text has parsed, so a list without a usable disk now means no card, not unreadable.
  answer.kind = SdCardAnswer::Kind::kNoCard;
  const TiXmlElement* root = doc.FirstChildElement();
  const TiXmlElement* disk = root == nullptr ? nullptr : root->FirstChildElement();
  for (; disk != nullptr; disk = disk->NextSiblingElement()) {
    const char* mounted = disk->Attribute("Mounted");
    const char* total = disk->Attribute("Total");
    const char* free = disk->Attribute("Free");
    int total_mb = total == nullptr ? 0 : std::atoi(total);
    // Missing or non-numeric values count as 0 and skip the disk; a missing Free does not, it only
    // reports 0 MB free.
    if (mounted == nullptr || std::atoi(mounted) == 0 || total_mb == 0) continue;
    answer.kind = SdCardAnswer::Kind::kCard;
    answer.total_mb = total_mb;
    answer.free_mb = free == nullptr ? 0 : std::atoi(free);
    break;
  }
  return answer;
}

}  // namespace tollan
