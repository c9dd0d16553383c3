// The conversion between Windows' UTF-16 names and the bytes the program works on.
#include "driver/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Row: name, UTF-16, its UTF-8. Each converts into the other, exactly.
struct ExactCase {
    const char* name;
    std::wstring wide;
    std::string bytes;
};

// One row for each length of a sequence, at both ends of it, and the surrogates alone.
const ExactCase EXACT_CASES[] = {
    {"Empty", L"", ""},
    {"Ascii", L"image.bin", "image.bin"},
    {"TwoBytes", L"\u0080\u0142\u07FF", "\xC2\x80\xC5\x82\xDF\xBF"},
    {"ThreeBytes", L"\u0800\uFF46\uFFFF", "\xE0\xA0\x80\xEF\xBD\x86\xEF\xBF\xBF"},
    {"SurrogatePairs", L"\xD800\xDC00\xD83D\xDD25\xDBFF\xDFFF",
     "\xF0\x90\x80\x80\xF0\x9F\x94\xA5\xF4\x8F\xBF\xBF"},
    // NTFS takes them in a name; spelled as UTF-8's pattern spells their numbers.
    {"LoneHighSurrogate", L"a\xD800.bin", "a\xED\xA0\x80.bin"},
    {"LoneLowSurrogate", L"\xDFFF", "\xED\xBF\xBF"},
    {"LowBeforeHigh", L"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},
};

class Utf16Exact : public testing::TestWithParam<ExactCase> {};

TEST_P(Utf16Exact, ConvertsBothWays)
{
    EXPECT_EQ(utf8_from_utf16(GetParam().wide), GetParam().bytes);
    EXPECT_EQ(utf16_from_utf8(GetParam().bytes), GetParam().wide);
}

INSTANTIATE_TEST_SUITE_P(Rows, Utf16Exact, testing::ValuesIn(EXACT_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// Row: name, bytes that are no UTF-8, what is shown of them: U+FFFD for each byte that begins
// no sequence of the pattern.
struct InvalidCase {
    const char* name;
    std::string bytes;
    std::wstring shown;
};

const InvalidCase INVALID_CASES[] = {
    {"LoneContinuation", "a\x80z", L"a\xFFFDz"},
    {"LeadsNeverUsed", "\xC0\xC1\xF5\xFF", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
    {"CutShortAtTheEnd", "a\xE2\x82", L"a\xFFFD\xFFFD"},
    {"CutShortByAscii",
     "\xF0\x9F"
     "a",
     L"\xFFFD\xFFFD"
     "a"},
    // Longer than needed: "\xE0\x80\xAF" would be a '/' in disguise.
    {"OverlongSlash", "\xE0\x80\xAF", L"\xFFFD\xFFFD\xFFFD"},
    {"BeyondTheLast", "\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
};

class Utf16Invalid : public testing::TestWithParam<InvalidCase> {};

TEST_P(Utf16Invalid, ShowsReplacementCharacters)
{
    EXPECT_EQ(utf16_from_utf8(GetParam().bytes), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Rows, Utf16Invalid, testing::ValuesIn(INVALID_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
