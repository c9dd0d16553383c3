#pragma once

// Windows names files and writes its console in UTF-16; the program works on bytes. These carry
// a name across without loss, as WTF-8, which spells any 16-bit units in UTF-8's pattern: even a
// lone surrogate, which NTFS takes in a name and no UTF-8 can spell, is opened as it was typed.

#include <string>
#include <string_view>

// `wide` as UTF-8; a lone surrogate as the three bytes that UTF-8's pattern gives its number.
std::string utf8_from_utf16(std::wstring_view wide);

// `bytes` back as UTF-16, lone surrogates too; each byte that begins no sequence of the pattern
// (or one cut short, or longer than it needs) becomes U+FFFD.
std::wstring utf16_from_utf8(std::string_view bytes);
