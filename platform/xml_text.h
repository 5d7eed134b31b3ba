// TinyXML on text that comes from files and peers. TinyXML 2.6 steps over a UTF-8
// lead byte's whole sequence at once, so a text that ends in one is read past its
// terminating zero: the text is parsed with zero bytes after it to land on. Every
// XML text of the program is parsed here (tests/scripts/xml_parse_sites_test.sh).
#pragma once
#include <tinyxml.h>

#include <string>
#include <string_view>

namespace zq {

// False when the text does not parse (doc->Error()). The text need not end in a zero
// (a datagram); TinyXML stops at the first zero it holds.
bool ParseXmlText(TiXmlDocument* doc, std::string_view text, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
// TiXmlDocument::LoadFile's equivalent: the whole file (a folder is no file), line
// ends made "\n" as TinyXML does.
bool LoadXmlFile(TiXmlDocument* doc, const std::string& path, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

}  // namespace zq
