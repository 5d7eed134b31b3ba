// The base64 decoder of the older text stream descriptions (standard alphabet).
#pragma once

namespace korvane {

// Decodes up to len characters of src into dst, which holds at least
// len * 3 / 4 + 3 bytes. Characters outside the alphabet are skipped; "=" or
// a NUL ends the text. Returns the whole bytes decoded; when the text ends
// without "=", a zero byte follows them.
unsigned Base64Decode(const char* src, char* dst, int len);

}  // namespace korvane
