#include "codec/bin_to_hex.h"
#include "codec/hex_to_bin.h"
#include "driver/conversion_state.h"
#include "driver/files.h"
#include "driver/usage.h"

#include <cstdio>

int main(int argc, char** argv)
{
    use_binary_standard_output();
    state.mode = argc == 4 ? mode_for_option(argv[1]) : MODE_NONE;
    if (state.mode == MODE_NONE) {
        show_usage();
        return 1;
    }
    if (!open_files(argv[2], argv[3], state.mode)) {
        close_files();
        return 1;
    }
    state.in_name = argv[2];
    const bool converted = state.mode == MODE_HEX_TO_BIN ? hex_to_bin() : bin_to_hex();
    // A full disk often shows only when the last bytes are flushed on close.
    const bool written = close_files();
    if (!written) std::printf(WRITE_ERROR_FORMAT, argv[3]);
    return converted && written ? 0 : 1;
}
