// Standard base64 (RFC 4648 alphabet, "=" padding), as the stream records travel.
#pragma once

#include <cstdint>

namespace zqcommon {

// Writes Base64Length(length, true) characters and a terminating 0; answers the characters written.
int Base64Encode(const uint8_t* data, char* output, int length);
// Decodes up to textLength characters, stopping at the first "="; characters
// outside the alphabet (line breaks, spaces, bytes with the top bit) are
// skipped. Never writes more than capacity bytes: the decoded bytes, then one
// byte of leftover bits when room is left. Answers the decoded bytes.
int Base64Decode(const char* text, uint8_t* output, int textLength, int capacity);
// encode: the text length for n bytes (without the 0); decode: n / 4 * 3.
int Base64Length(int n, bool encode);

}  // namespace zqcommon
