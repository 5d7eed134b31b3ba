// The LAN discovery protocol: XML texts broadcast to UDP port 3001 and the
// devices' replies. Builders return the exact bytes that go on the wire; readers
// turn a reply into a search-table entry. Everything here is pure and may run on
// any thread (the readers run on the discovery thread).
#pragma once
#include <cstddef>
#include <string>

#include "tollan/discovery/device_records.h"

namespace tollan {

// Message codes of the protocol.
enum SearchMessageCode {
  kSearchCodeSearch = 1,   // Tollan: search request, no body
  kSearchCodeSet = 2,      // Tollan: network or extension settings of one device
  kSearchCodeReply = 3,    // device: its identity and settings
  kSearchCodeRestore = 5,  // Tollan: restore defaults of one device
  kSearchCodeReboot = 7,   // Tollan: reboot one device
};

constexpr size_t kSearchMessageCapacity = 10240;  // whole message, with its terminating zero
constexpr size_t kSearchBodyCapacity = 1024;      // one body, with its terminating zero
constexpr size_t kHeaderFieldCapacity = 256;      // each header text of ParseMessageHeader

// The whole message for a code; body may be null (the body-less form).
std::string BuildSearchMessage(int code, const char* body);

// Bodies; every value is escaped for XML.
std::string BuildSerialBody(const char* serial);
std::string BuildLanConfigBody(const char* serial, const LanConfigStruct& lan);
std::string BuildExtensionBody(const char* serial, const ExtensionConfigStruct& ext);
std::string BuildStreamConfigBody(const StreamAccessStruct& stream);

// Header of any message. type, code and flag hold kHeaderFieldCapacity bytes each.
// 0, or -1 (no XML_MARVEX document), -3 (no Msg_type or no header), -4 (no Msg_code),
// -5 (no Msg_flag).
int ParseMessageHeader(const char* text, char* type, char* code, char* flag);

// Identity of a reply: serial number, platform and P2P ids, device type, runtime,
// P2PSTATUS (untouched when absent), OSD title and version. 0 when the document and
// its MESSAGE_BODY exist, else -1.
int ParseDeviceIdentity(const char* text, IpcSearchStruct* entry);
// One block of a reply each; 0 when the element is inside the first MESSAGE_BODY.
// Only attributes that are present are written.
int ParseLanConfig(LanConfigStruct* lan, const char* text);
int ParseStreamConfig(StreamAccessStruct* stream, const char* text);
int ParseUserConfig(UserConfigStruct* user, const char* text);

// Reads a code-3 reply into a zeroed entry and applies the acceptance rules.
// False (with a log line) when the reply is to be dropped.
bool ReadSearchReply(const char* text, int length, IpcSearchStruct* entry);

// The full MediaStreamConfig text exchanged through the SDK: defaults first, then
// every attribute of the first StreamAccess. 0, or -1 when the text is not one.
int ParseMediaStreamConfig(StreamAccessStruct* stream, const char* text);

}  // namespace tollan
