#include "driver/usage.h"

#include "driver/conversion_state.h"
#include "driver/messages.h"
#include "driver/platform.h"

#include <cstdio>
#include <cstring>

ConversionMode mode_for_option(const char* option)
{
    if (std::strcmp(option, "-p") == 0) return MODE_BIN_TO_HEX;
    if (std::strcmp(option, "-h") == 0) return MODE_HEX_TO_BIN;
    return MODE_NONE;
}

bool show_usage()
{
    // The unbalanced parenthesis is part of the text as users know it.
    return write_to_message_stream(
        "Tarvik: convert Propeller-binaries (*.binary) to/from hex-files for usage with "
        "Olmund\n\n"
        "usage:\n"
        "Tarvik [option] <InputFile> <OutputFile>\n"
        "[option]: (mandatory)\n"
        "'-p': convert Propeller-binary to Olmund-Hex-format)\n"
        "'-h': convert Olmund-Hex-format to Propeller-format\n\n");
}

bool show_help()
{
    return show_usage() && write_to_message_stream(MANUAL_PAGES_LINE);
}

bool show_version()
{
    // TARVIK_VERSION comes from the version in CMakeLists.txt's project(), its one place.
    return write_text(stdout, "Tarvik " TARVIK_VERSION "\n");
}
