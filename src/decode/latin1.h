#pragma once

#include <string>
#include <string_view>

namespace qexconf {

// The files of this tool hold one byte per character (ISO 8859-1); the program works in
// UTF-8. A character outside Latin-1 and every byte that is not part of a well-formed UTF-8
// sequence (stray continuation byte, cut-off sequence at the end, overlong form, surrogate)
// becomes '?'.
std::string Utf8ToLatin1(std::string_view utf8);
std::string Latin1ToUtf8(std::string_view latin1);

}  // namespace qexconf
