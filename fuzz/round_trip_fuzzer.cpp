// Any image under any input name: encoding then decoding completes silently and gives back
// every byte. The name comes from the input too, so that long names (longer than a line piece)
// and names holding line feeds, carriage returns or 0x1A are covered.

#include "codec/hex_format.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/in_memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

// Input layout: two bytes giving the name's length (capped by what follows), the name, the
// image. A name can't hold NUL, so each NUL in it stands for a line feed.
constexpr std::size_t LONGEST_NAME = 1023;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t name_length = 0;
    if (size >= 2) {
        name_length = (std::size_t{data[0]} << 8 | data[1]) % (LONGEST_NAME + 1);
        data += 2;
        size -= 2;
    }
    if (name_length > size) name_length = size;
    std::string name(reinterpret_cast<const char*>(data), name_length);
    std::replace(name.begin(), name.end(), '\0', '\n');
    const std::string_view image(reinterpret_cast<const char*>(data) + name_length,
                                 size - name_length);

    const InMemoryRun encoded = encode_on_memory_streams(image, name.c_str());
    require(encoded.completed && encoded.printed.empty(), "an image encodes silently");
    char header[32];
    std::snprintf(header, sizeof header, HEADER_FORMAT, static_cast<unsigned>(image.size()));
    require(encoded.output.starts_with(header),
            "the file begins with the header announcing the image's size");

    const InMemoryRun decoded = decode_on_memory_streams(encoded.output);
    require(decoded.completed && decoded.printed.empty(), "the encoder's file decodes silently");
    require(decoded.output == image, "the encoder's file decodes to every byte of the image");
    return 0;
}
