#pragma once

#include <string>

namespace corvane::cli {

// PLC strings hold one byte per character, read as Latin-1; terminals and JSON
// speak UTF-8.

// Latin-1 text as UTF-8.
std::string Latin1ToUtf8(const std::string& text);

// UTF-8 text as Latin-1 bytes; text that is no valid UTF-8 is taken as bytes
// already. Empty text on success, else one line naming a character that has
// no Latin-1 byte.
std::string Utf8ToLatin1(const std::string& text, std::string& latin1);

// Whether a locale name ("de_DE.UTF-8", "C", "en_US.ISO-8859-1") leaves the
// terminal speaking UTF-8: only a locale that names another character set
// says no (an empty or charset-less name, such as "C", is taken as UTF-8).
bool LocaleSpeaksUtf8(const std::string& locale);

// The same for this process's output: LC_ALL, else LC_CTYPE, else LANG.
bool OutputSpeaksUtf8();

}  // namespace corvane::cli
