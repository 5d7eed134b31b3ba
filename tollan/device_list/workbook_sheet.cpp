/*
 * Replaces or adds one worksheet by working out which package parts must differ and leaving the
 * rest to be copied. The path runs from the root relationships to the workbook part, from its
 * sheet list to a relationship id, and from that id to the sheet's part. Edits are gathered in one
 * map of part names, and output is written only by the final call, so the earlier error returns
 * leave no half-made result. Relationships and content types are edited as XML trees, while the
 * workbook part is edited as text.
 */
#include "tollan/device_list/workbook_sheet.h"

#include <strings.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/xml_text.h"
#include "tollan/device_list/zip_package.h"

namespace tollan {
namespace {

constexpr char kContentTypes[] = "[Content_Types].xml";
// Used only when a sheet is added. Existing relationships are recognised by the end of their type,
// so files using another base address for the same types are accepted too.
constexpr char kWorksheetType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr char kWorksheetContent[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The element's name without its namespace prefix.
std::string LocalName(const TiXmlElement* e) {
  const std::string name = e->ValueStr();
  const size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// A missing attribute and an empty one look the same to callers.
std::string Attr(const TiXmlElement* e, const char* name) {
  const char* value = e->Attribute(name);
  return value ? value : "";
}

// Keeps the trailing slash, so a name can be appended directly: "xl/workbook.xml" gives "xl/", and
// "a.xml" gives "".
std::string FolderOf(const std::string& part) {
  const size_t slash = part.rfind('/');
  return slash == std::string::npos ? "" : part.substr(0, slash + 1);
}

// A part's relationships sit in a _rels folder beside it: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels".
std::string RelsOf(const std::string& part) {
  const size_t slash = part.rfind('/');
  return FolderOf(part) + "_rels/" + (slash == std::string::npos ? part : part.substr(slash + 1)) + ".rels";
}

// A relationship's target as a part name: "/xl/a.xml" from the package's root,
// else beside the source; ".." steps up, never above the root.
std::optional<std::string> PartOf(const std::string& source_folder, const std::string& target) {
  // With the folder "xl/", the target "../docs/./a.xml" becomes "xl/../docs/./a.xml": xl is
  // pushed, then popped by "..", "." is ignored, and the result is "docs/a.xml".
  const std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : source_folder + target;
  std::vector<std::string> steps;
  for (size_t at = 0; at <= path.size();) {
    size_t next = path.find('/', at);
    if (next == std::string::npos) next = path.size();
    const std::string step = path.substr(at, next - at);
    if (step == "..") {
      if (steps.empty()) return std::nullopt;
      steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    at = next + 1;
  }
  // A trailing slash names a folder, not a part. The test for no steps comes first, so back() is
  // not reached with an empty path.
  if (steps.empty() || path.back() == '/') return std::nullopt;
  std::string out = steps[0];
  for (size_t i = 1; i < steps.size(); ++i) out += "/" + steps[i];
  return out;
}

// root points into doc's own tree, so it is valid only as long as this object lives, and a copy's
// root would still point into the source.
struct Xml {
  TiXmlDocument doc;
  TiXmlElement* root = nullptr;
};

// text, when wanted, receives the part's bytes as stored, for edits that must not pass through the
// parser; it is filled only on success.
bool Load(const ZipPackage& zip, const std::string& part, Xml* xml, std::string* text, std::string* error) {
  std::optional<std::string> data = zip.Read(part, error);
  if (!data) return false;
  const bool parsed = zq::ParseXmlText(&xml->doc, *data, TIXML_ENCODING_UTF8);
  xml->root = xml->doc.RootElement();
  if (!parsed || xml->root == nullptr) {
    *error = "the workbook part " + part + " is no readable XML";
    return false;
  }
  if (text != nullptr) *text = std::move(*data);
  return true;
}

// Stream printing adds no indentation or line breaks, so no new text nodes get into the part.
std::string Print(const Xml& xml) {
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  xml.doc.Accept(&printer);
  return printer.Str();
}

// The document the package's root relationships name as its main one.
std::optional<std::string> WorkbookPart(const ZipPackage& zip, std::string* error) {
  // Takes the first fitting relationship whose part is really in the package; one that points
  // outside or to an absent part is passed over.
  Xml rels;
  if (!Load(zip, "_rels/.rels", &rels, nullptr, error)) return std::nullopt;
  for (TiXmlElement* r = rels.root->FirstChildElement(); r; r = r->NextSiblingElement())
    if (LocalName(r) == "Relationship" && EndsWith(Attr(r, "Type"), "/officeDocument") &&
        Attr(r, "TargetMode") != "External")
      if (std::optional<std::string> part = PartOf("", Attr(r, "Target")); part && zip.Has(*part)) return part;
  *error = "the file names no workbook";
  return std::nullopt;
}

}  // namespace

bool PutWorksheet(const std::string& path, const std::string& sheet_name, const std::string& sheet_xml,
                  const std::string& out, std::string* error) {
  ZipPackage zip;
  if (!zip.Open(path, error)) return false;
  const std::optional<std::string> workbook_part = WorkbookPart(zip, error);
  if (!workbook_part) return false;
  const std::string folder = FolderOf(*workbook_part);
  const std::string rels_part = RelsOf(*workbook_part);
  Xml workbook, rels, types;
  std::string workbook_text;
  if (!Load(zip, *workbook_part, &workbook, &workbook_text, error) || !Load(zip, rels_part, &rels, nullptr, error) ||
      !Load(zip, kContentTypes, &types, nullptr, error))
    return false;

  TiXmlElement* sheets = nullptr;
  for (TiXmlElement* e = workbook.root->FirstChildElement(); e && !sheets; e = e->NextSiblingElement())
    if (LocalName(e) == "sheets") sheets = e;
  TiXmlElement* first = sheets ? sheets->FirstChildElement() : nullptr;
  if (first == nullptr) {
    *error = "the workbook lists no sheets";
    return false;
  }
  // The relationship id is an attribute of the relationships namespace, under whatever prefix the file gives it.
  std::string id_attribute;
  for (const TiXmlAttribute* a = first->FirstAttribute(); a; a = a->Next())
    if (EndsWith(a->NameTStr(), ":id")) id_attribute = a->NameTStr();
  if (id_attribute.empty()) {
    *error = "the workbook's sheets name no parts";
    return false;
  }
  // Stays empty when no sheet has the wanted name, and that is what later selects adding over
  // replacing.
  std::string matching_id;
  int last_sheet_id = 0;
  for (TiXmlElement* s = first; s; s = s->NextSiblingElement()) {
    // The highest number in use is kept, so a new sheet gets a free one: with 1 and 4 present it
    // becomes 5.
    last_sheet_id = std::max(last_sheet_id, atoi(Attr(s, "sheetId").c_str()));
    if (strcasecmp(Attr(s, "name").c_str(), sheet_name.c_str()) == 0) matching_id = Attr(s, id_attribute.c_str());
  }

  // Part name to new content; an empty optional means the part is left out of the output. Parts
  // not named here are copied unchanged.
  std::map<std::string, std::optional<std::string>> changes;
  std::set<std::string> ids;
  TiXmlElement* calc_chain = nullptr;
  std::string sheet_part;
  // The loop does not stop at the match, because the full set of ids and the calculation chain are
  // needed as well.
  for (TiXmlElement* r = rels.root->FirstChildElement(); r; r = r->NextSiblingElement()) {
    ids.insert(Attr(r, "Id"));
    if (EndsWith(Attr(r, "Type"), "/calcChain")) calc_chain = r;
    if (matching_id.empty() || Attr(r, "Id") != matching_id) continue;
    const std::optional<std::string> part = PartOf(folder, Attr(r, "Target"));
    // A sheet entry can also stand for a chart sheet or another kind, whose part must not be
    // overwritten with worksheet XML.
    if (!EndsWith(Attr(r, "Type"), "/worksheet") || !part || !zip.Has(*part)) {
      *error = "the workbook's sheet " + sheet_name + " is no worksheet this can write";
      return false;
    }
    sheet_part = *part;
  }
  // The sheet list gave an id that no relationship carries, so there is no part to replace.
  if (!matching_id.empty() && sheet_part.empty()) {
    *error = "the workbook's sheet " + sheet_name + " has no part";
    return false;
  }

  bool types_changed = false;
  if (!sheet_part.empty()) {
    // The old sheet's drawings, comments and tables belong to its old cells.
    if (zip.Has(RelsOf(sheet_part))) changes[RelsOf(sheet_part)] = std::nullopt;
    // The chain lists formula cells by sheet; some were the old sheet's.
    if (calc_chain != nullptr) {
      if (std::optional<std::string> chain = PartOf(folder, Attr(calc_chain, "Target"))) {
        changes[*chain] = std::nullopt;
        for (TiXmlElement* o = types.root->FirstChildElement(); o; o = o->NextSiblingElement())
          if (LocalName(o) == "Override" && Attr(o, "PartName") == "/" + *chain) {
            types.root->RemoveChild(o);
            types_changed = true;
            // RemoveChild has deleted o, so the loop must not step on from it.
            break;
          }
      }
      // This deletes the element, so its Target has to be read before, and the part printed after.
      rels.root->RemoveChild(calc_chain);
      changes[rels_part] = Print(rels);
    }
  } else {
    // Probes for a free name: with sheet1.xml and sheet2.xml present, the new part is sheet3.xml.
    int n = 1;
    while (zip.Has(folder + "worksheets/sheet" + std::to_string(n) + ".xml")) ++n;
    sheet_part = folder + "worksheets/sheet" + std::to_string(n) + ".xml";
    int r = 1;
    while (ids.count("rId" + std::to_string(r))) ++r;
    const std::string id = "rId" + std::to_string(r);
    // Borrows the name of an existing relationship, so a namespace prefix used in the file is
    // carried over.
    TiXmlElement relation(rels.root->FirstChildElement() ? rels.root->FirstChildElement()->ValueStr()
                                                         : std::string("Relationship"));
    relation.SetAttribute("Id", id);
    relation.SetAttribute("Type", kWorksheetType);
    // The target is relative to the workbook's folder: "xl/worksheets/sheet3.xml" is written as
    // "worksheets/sheet3.xml".
    relation.SetAttribute("Target", sheet_part.substr(folder.size()));
    rels.root->InsertEndChild(relation);
    changes[rels_part] = Print(rels);
    TiXmlElement override_type("Override");
    // Part names in the content types start at the package root, hence the leading slash.
    override_type.SetAttribute("PartName", "/" + sheet_part);
    override_type.SetAttribute("ContentType", kWorksheetContent);
    types.root->InsertEndChild(override_type);
    types_changed = true;
    // The workbook part is changed as text, only by the new sheet's entry: its
    // defined names, views and whatever else it holds stay byte for byte.
    const std::string close = "</" + sheets->ValueStr() + ">";
    // Inserting right before the list's closing tag makes the new entry the last sheet. The tag is
    // searched for exactly as built here; any other spelling ends in the error below.
    const size_t at = workbook_text.rfind(close);
    if (at == std::string::npos) {
      *error = "the workbook's sheet list cannot be added to";
      return false;
    }
    TiXmlElement entry(first->ValueStr());
    // Namespaces a sheet entry declares on itself (some writers do) are declared on the new one too.
    for (const TiXmlAttribute* ns = first->FirstAttribute(); ns; ns = ns->Next())
      if (ns->NameTStr().rfind("xmlns", 0) == 0) entry.SetAttribute(ns->NameTStr(), ns->ValueStr());
    entry.SetAttribute("name", sheet_name);
    entry.SetAttribute("sheetId", last_sheet_id + 1);
    entry.SetAttribute(id_attribute, id);
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    entry.Accept(&printer);
    workbook_text.insert(at, printer.Str());
    changes[*workbook_part] = workbook_text;
  }
  // Printed once, after all edits, and only if there were any; otherwise the original bytes are
  // copied.
  if (types_changed) changes[kContentTypes] = Print(types);
  changes[sheet_part] = sheet_xml;
  return zip.WriteChanged(out, changes, error);
}

}  // namespace tollan
