/*
 * Decides whether a device's answer is complete enough to write back, and times the reads still
 * pending. Covers walks the rebuilt text and looks each element up in the answer through
 * FindNamed. Names of elements and attributes count, their values do not.
 */
#include "tollan/device_work/read_back.h"

#include <tinyxml.h>

#include <cstring>

#include "platform/xml_text.h"

namespace tollan {
namespace {

// Depth first in document order: an element comes before its children, and these before its next
// sibling.
const TiXmlElement* FindNamed(const TiXmlNode* node, const char* name) {
  for (const TiXmlElement* e = node->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    if (std::strcmp(e->Value(), name) == 0) return e;
    if (const TiXmlElement* inner = FindNamed(e, name)) return inner;
  }
  return nullptr;
}

bool Covers(const TiXmlNode& answer, const TiXmlElement* wanted) {
  for (; wanted != nullptr; wanted = wanted->NextSiblingElement()) {
    const TiXmlElement* got = FindNamed(&answer, wanted->Value());
    if (got == nullptr) return false;
    for (const TiXmlAttribute* a = wanted->FirstAttribute(); a != nullptr; a = a->Next())
      if (got->Attribute(a->Name()) == nullptr) return false;
    // Children are looked up from the top of the answer again, so they may be nested differently
    // there.
    if (!Covers(answer, wanted->FirstChildElement())) return false;
  }
  return true;
}

}  // namespace

bool ReadBackComplete(const char* answer, const char* rebuilt) {
  if (answer == nullptr || rebuilt == nullptr) return false;
  TiXmlDocument got, want;
  zq::ParseXmlText(&got, answer, TIXML_ENCODING_LEGACY);
  zq::ParseXmlText(&want, rebuilt, TIXML_ENCODING_LEGACY);
  // A rebuilt text without elements is refused, as any answer would cover it.
  if (got.Error() || want.Error() || want.FirstChildElement() == nullptr) return false;
  return Covers(got, want.FirstChildElement());
}

bool CReadBackTimes::TakeFresh(const void* row, ReadBackKind kind, uint32_t now_ms) {
  auto it = m_mapSince.find({row, kind});
  if (it == m_mapSince.end()) return false;
  // Unsigned arithmetic: started at 4294967000 and asked at 704, the age is 1000 ms.
  bool fresh = now_ms - it->second <= kTimeoutMs;  // wraps like the tick count
  // Forgotten even when too old, so one request serves one answer at most.
  m_mapSince.erase(it);
  return fresh;
}

std::vector<CReadBackTimes::Key> CReadBackTimes::TakeExpired(uint32_t now_ms) {
  std::vector<Key> expired;
  for (auto it = m_mapSince.begin(); it != m_mapSince.end();) {
    // Exact counterpart of TakeFresh: an age of 6000 ms is kept, 6001 is expired.
    if (now_ms - it->second > kTimeoutMs) {
      expired.push_back(it->first);
      it = m_mapSince.erase(it);
    } else {
      ++it;
    }
  }
  return expired;
}

}  // namespace tollan
