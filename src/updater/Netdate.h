#pragma once
// Dates of HTTP headers: RFC 1123 ("Sun, 06 Nov 1994 08:49:37 GMT"), RFC 850
// ("Sunday, 06-Nov-94 08:49:37 GMT") and the C library's asctime ("Sun Nov  6 08:49:37 1994").
#include "platform/FileTime.h"

// Starts from the current UTC time and replaces every field that the text gives; a text that fits
// no form leaves the current time in the fields not read. Null reads as "". The text is not changed.
void ParseNetDate(const char* text, platform::SystemTime& out);
