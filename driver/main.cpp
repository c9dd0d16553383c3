#include "codec/bin_to_hex.h"
#include "codec/hex_to_bin.h"
#include "codec/messages.h"
#include "driver/conversion_state.h"
#include "driver/files.h"
#include "driver/messages.h"
#include "driver/platform.h"
#include "driver/source_date.h"
#include "driver/usage.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <span>

ConversionState state;

namespace {

// The status after an answer to --help or --version: an answer that could not be written was
// not given.
int answered(bool written)
{
    return written && std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

// The command line's arguments after the program's name; none when the system gave not even
// that.
std::span<char* const> arguments_after_name(int argc, char** argv)
{
    if (argc < 1) return {};
    return {argv + 1, static_cast<std::size_t>(argc - 1)};
}

} // namespace

int main(int argc, char** argv)
{
    // First: a file opened while a standard stream is closed would take its number, and take
    // the messages meant for it.
    open_closed_standard_streams();
    use_binary_standard_output();
    argv = arguments_as_typed(argc, argv);
    let_stopped_writes_fail();
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        return answered(show_help());
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        return answered(show_version());
    }
    state.mode = argc == 4 ? mode_for_option(argv[1]) : MODE_NONE;
    if (state.mode == MODE_NONE) {
        // With the option forgotten, the image may be any argument: the usage text goes into
        // none of their files.
        choose_message_stream(arguments_after_name(argc, argv));
        show_usage();
        return 1;
    }
    // No message goes into the input, which standard output or standard error may be: told by
    // its name before it is open, and by its open file, the surer sign, once it is.
    const std::span<char* const> input_name{argv + 2, 1};
    choose_message_stream(input_name);
    // Before anything is opened, so that a bad value leaves every file as it was.
    if (state.mode == MODE_BIN_TO_HEX && !read_source_date_epoch()) return 1;
    if (!may_open_both(argv[2], argv[3])) return 1;
    const bool opened = open_files(argv[2], argv[3]);
    choose_message_stream(input_name);
    if (!opened) {
        report_open_failures(argv[2], argv[3]);
        close_files();
        return 1;
    }
    if (state.mode == MODE_BIN_TO_HEX && !prepare_second_pass(argv[2])) {
        close_files();
        return 1;
    }
    state.in_name = argv[2];
    const bool converted =
        state.mode == MODE_HEX_TO_BIN ? hex_to_bin() : bin_to_hex() && input_kept_its_size(argv[2]);
    // Data before messages: a converter has written out its bytes when it returns, so where the
    // output and the messages share a terminal, they show in the order they were made.
    write_queued_messages();
    // A full disk often shows only when the last bytes are flushed on close.
    const bool written = close_files();
    if (!written) write_message_now(WRITE_ERROR_FORMAT, shown_name(argv[3]));
    return converted && written ? 0 : 1;
}
