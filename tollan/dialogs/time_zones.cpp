/*
 * Holds the two zone tables and turns the daylight-saving rules file into ZoneRule records.
 * LoadZoneRules reads the file and hands its text to ParseZoneRules, which takes the zone from
 * each label through ZoneOfLabel and the two change dates from the rule text through ReadRulePart.
 * Zones are counted in minutes from GMT-12:00, in the tables as in the rules, so the two can be
 * compared directly. A missing or unreadable file is logged and gives an empty list, not an error.
 */
#include "tollan/dialogs/time_zones.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>

#include "platform/paths.h"
#include "platform/xml_text.h"
#include "tollan/base/debug_log.h"
#include "tollan/settings/save_param.h"

namespace tollan {
namespace {

constexpr size_t kTextChars = 63;

// Reads ",M" part text (after its ",") as month, week, weekday[, hour].
void ReadRulePart(const std::string& part, uint8_t out[4]) {
  int m = 0, w = 0, d = 0, h = 0;
  // M3.2.0/2 gives month 3, week 2, weekday 0, hour 2. With fewer than three numbers out is left
  // untouched, so a fresh ZoneRule keeps its zeros.
  if (std::sscanf(part.c_str(), "M%d.%d.%d/%d", &m, &w, &d, &h) != 4) {
    h = 0;
    if (std::sscanf(part.c_str(), "M%d.%d.%d", &m, &w, &d) != 3) return;
  }
  out[0] = static_cast<uint8_t>(m);
  out[1] = static_cast<uint8_t>(w);
  out[2] = static_cast<uint8_t>(d);
  out[3] = static_cast<uint8_t>(h);
}

}  // namespace

// Both tables hold the same value at the same position, so a row index means the same zone in
// either; change them together. The value is the offset plus 720: GMT-04:30 is -270 + 720 = 450.
const TimeZoneRow TimeZoneTableZh[35] = {
    {0, L"(GMT-12:00)埃尼威托克，夸贾林岛"},
    {60, L"(GMT-11:00)中途岛，萨摩亚群岛"},
    {120, L"(GMT-10:00)夏威夷"},
    {180, L"(GMT-09:00)阿拉斯加"},
    {240, L"(GMT-08:00)太平洋时间（美国和加拿大）；蒂华"},
    {300, L"(GMT-07:00)山地时间（美国和加拿大）；亚利桑那"},
    {360, L"(GMT-06:00)中部时间（美国和加拿大）；中美洲，墨西哥城"},
    {420, L"(GMT-05:00)东部时间（美国和加拿大）；波哥达，利马"},
    {450, L"(GMT-04:30)"},
    {480, L"(GMT-04:00)大西洋时间（加拿大）；加拉加斯，圣地亚哥"},
    {510, L"(GMT-03:30)纽芬兰"},
    {540, L"(GMT-03:00)巴西利亚，布宜诺斯艾利斯，乔治敦，格陵兰"},
    {600, L"(GMT-02:00)中大西洋"},
    {660, L"(GMT-01:00)佛得角群岛，亚速尔群岛"},
    {720, L"(GMT)格林威治平时；都柏林，爱丁堡，伦敦，里斯本"},
    {780, L"(GMT+01:00)阿姆斯特丹，柏林，罗马，斯得哥尔摩，巴黎"},
    {840, L"(GMT+02:00)开罗，雅典，伊斯坦布尔，明斯克，耶路撒冷"},
    {900, L"(GMT+03:00)巴格达，科威特，利雅得，莫斯科，圣彼得堡"},
    {930, L"(GMT+03:30)德黑兰"},
    {960, L"(GMT+04:00)阿布扎比，马斯喀特，巴库，第比利斯，埃里温"},
    {990, L"(GMT+04:30)喀布尔"},
    {1020, L"(GMT+05:00)叶卡捷林堡，伊斯兰堡，卡拉奇，塔什干"},
    {1050, L"(GMT+05:30)马德拉斯，加尔各答，孟买，新德里"},
    {1065, L"(GMT+05:45)加德满都"},
    {1080, L"(GMT+06:00)阿拉木图，新西伯利亚，阿斯塔纳，达卡"},
    {1110, L"(GMT+06:30)仰光"},
    {1140, L"(GMT+07:00)曼谷，雅加达，河内"},
    {1200, L"(GMT+08:00)北京，重庆，乌鲁木齐，香港特别行政区，台北"},
    {1260, L"(GMT+09:00)东京，大坂，札幌，汉城，雅库茨克"},
    {1290, L"(GMT+09:30)达尔文，阿德莱德"},
    {1320, L"(GMT+10:00)布里斯班，关岛，堪培拉，墨尔本，悉尼"},
    {1380, L"(GMT+11:00)马加丹，索罗门群岛，新喀里多尼亚"},
    {1440, L"(GMT+12:00)富士，勘察加半岛，马绍尔群岛，惠灵顿"},
    {1500, L"(GMT+13:00)努库阿洛法"},
    {-1, L""},
};

const TimeZoneRow TimeZoneTable[35] = {
    {0, L"(GMT-12:00)"},    {60, L"(GMT-11:00)"},   {120, L"(GMT-10:00)"},  {180, L"(GMT-09:00)"},
    {240, L"(GMT-08:00)"},  {300, L"(GMT-07:00)"},  {360, L"(GMT-06:00)"},  {420, L"(GMT-05:00)"},
    {450, L"(GMT-04:30)"},  {480, L"(GMT-04:00)"},  {510, L"(GMT-03:30)"},  {540, L"(GMT-03:00)"},
    {600, L"(GMT-02:00)"},  {660, L"(GMT-01:00)"},  {720, L"(GMT)"},        {780, L"(GMT+01:00)"},
    {840, L"(GMT+02:00)"},  {900, L"(GMT+03:00)"},  {930, L"(GMT+03:30)"},  {960, L"(GMT+04:00)"},
    {990, L"(GMT+04:30)"},  {1020, L"(GMT+05:00)"}, {1050, L"(GMT+05:30)"}, {1065, L"(GMT+05:45)"},
    {1080, L"(GMT+06:00)"}, {1110, L"(GMT+06:30)"}, {1140, L"(GMT+07:00)"}, {1200, L"(GMT+08:00)"},
    {1260, L"(GMT+09:00)"}, {1290, L"(GMT+09:30)"}, {1320, L"(GMT+10:00)"}, {1380, L"(GMT+11:00)"},
    {1440, L"(GMT+12:00)"}, {1500, L"(GMT+13:00)"}, {-1, L""},
};

// Only the text before the parenthesis is read. GMT+05:45 gives 5 * 60 + 45 + 720 = 1065, GMT+08
// without minutes gives 1200, and a plain GMT falls through both scans to 720.
int ZoneOfLabel(const std::string& label) {
  size_t paren = label.find('(');
  if (paren == std::string::npos) return -1;
  std::string head = label.substr(0, paren);
  char sign = '+';
  int hours = 0, minutes = 0;
  if (std::sscanf(head.c_str(), "GMT%c%2d:%2d", &sign, &hours, &minutes) < 3) {
    minutes = 0;
    if (std::sscanf(head.c_str(), "GMT%c%2d", &sign, &hours) < 2) hours = 0;
  }
  // The sign applies to the minutes as well: GMT-03:30 has to become -180 - 30 + 720 = 510, not
  // 570.
  if (sign == '-') {
    hours = -hours;
    minutes = -minutes;
  }
  return hours * 60 + minutes + 720;
}

std::vector<ZoneRule> ParseZoneRules(const std::string& xml) {
  std::vector<ZoneRule> rules;
  TiXmlDocument doc;
  zq::ParseXmlText(&doc, xml, TIXML_ENCODING_UTF8);
  const TiXmlElement* root = doc.Error() ? nullptr : doc.RootElement();
  if (root == nullptr) {
    DebugLog("time-zone rules not readable (%s): the built-in zones only\n", doc.ErrorDesc());
    return rules;
  }
  // The name of the root element is not checked; only its direct children named item count.
  for (const TiXmlElement* item = root->FirstChildElement(); item != nullptr; item = item->NextSiblingElement()) {
    if (std::strcmp(item->Value(), "item") != 0) continue;
    ZoneRule r;
    const char* value = item->Attribute("value");
    // A missing value attribute becomes an empty rule. The cut to 63 bytes comes before the rule
    // is split, so a change date beyond it is lost.
    r.rule = std::string(value ? value : "").substr(0, kTextChars);
    const TiXmlNode* text = item->FirstChild();
    // The label is taken only when the item's first child is text; otherwise it stays empty and
    // the zone becomes -1.
    if (text != nullptr && text->ToText() != nullptr) r.label = std::string(text->Value()).substr(0, kTextChars);
    if (r.rule.empty() && r.label.empty()) continue;
    r.zone = ZoneOfLabel(r.label);
    // In CST6CDT,M3.2.0/2,M11.1.0/2 the parts start at the two ,M marks: the first is M3.2.0/2,
    // the second runs to the end. Without both marks start and end stay zero, and the rule is
    // still listed.
    size_t first = r.rule.find(",M");
    size_t second = first == std::string::npos ? std::string::npos : r.rule.find(",M", first + 2);
    if (second != std::string::npos) {
      ReadRulePart(r.rule.substr(first + 1, second - first - 1), r.start);
      ReadRulePart(r.rule.substr(second + 1), r.end);
    }
    rules.push_back(std::move(r));
  }
  return rules;
}

// Nothing is cached: each call reads and parses the file again.
std::vector<ZoneRule> LoadZoneRules() {
  std::string path = DataFilePath("pelor_tz.xml");
  std::string text;
  if (!zq::ReadWholeFile(path, &text)) {
    DebugLog("time-zone rules %s missing: the built-in zones only\n", path.c_str());
    return {};
  }
  return ParseZoneRules(text);
}

}  // namespace tollan
