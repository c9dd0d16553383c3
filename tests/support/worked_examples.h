#pragma once

#include "tests/support/row_names.h"

#include <string>
#include <string_view>

// The encoder's worked examples, checked in-process and through the program.

inline std::string bytes_from_zero(int count)
{
    std::string bytes;
    for (int value = 0; value < count; ++value)
        bytes += static_cast<char>(value);
    return bytes;
}

inline std::string repeated(std::string_view text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// Row: name, image, the header line, the data lines. The comment line between them is checked
// for the name and the current date.
struct WorkedExample {
    const char* name;
    std::string image;
    std::string header;
    std::string data;
};

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

inline const WorkedExample WORKED_EXAMPLES[] = {
    {"Empty", "", "-w:0x00000:0x0\n", ""},
    {"OneByte", "\xAB", "-w:0x00000:0x1\n", "AB AB\n"},
    {"LoneFFHasChecksumZero", "\xFF", "-w:0x00000:0x1\n", "FF 00\n"},
    {"SixteenFFHaveChecksumZero", std::string(16, '\xFF'), "-w:0x00000:0x10\n",
     repeated("FF", 16) + " 00\n"},
    {"SeventeenBytes", bytes_from_zero(17), "-w:0x00000:0x11\n",
     "000102030405060708090A0B0C0D0E0F 78\n"
     "10 10\n"},
    {"SeventeenthByteFF", std::string(16, '\0') + "\xFF", "-w:0x00000:0x11\n",
     repeated("00", 16) + " 00\nFF 00\n"},
    // 16 x 0x80 sums to 2048, 8 modulo 255, on each line: the sum starts again per line.
    {"ChecksumPerLine", std::string(32, '\x80'), "-w:0x00000:0x20\n",
     repeated(repeated("80", 16) + " 08\n", 2)},
    {"LineBreakingBytesAreData", std::string("\x0A\x0D\x1A\x00", 4), "-w:0x00000:0x4\n",
     "0A0D1A00 31\n"},
    {"OneHundredSeventyOneBytes", bytes_from_zero(171), "-w:0x00000:0xAB\n",
     "000102030405060708090A0B0C0D0E0F 78\n"
     "101112131415161718191A1B1C1D1E1F 79\n"
     "202122232425262728292A2B2C2D2E2F 7A\n"
     "303132333435363738393A3B3C3D3E3F 7B\n"
     "404142434445464748494A4B4C4D4E4F 7C\n"
     "505152535455565758595A5B5C5D5E5F 7D\n"
     "606162636465666768696A6B6C6D6E6F 7E\n"
     "707172737475767778797A7B7C7D7E7F 7F\n"
     "808182838485868788898A8B8C8D8E8F 80\n"
     "909192939495969798999A9B9C9D9E9F 81\n"
     "A0A1A2A3A4A5A6A7A8A9AA 1E\n"},
};
