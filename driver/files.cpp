#include "driver/files.h"

#include "codec/hex_format.h"
#include "codec/messages.h"
#include "driver/conversion_state.h"
#include "driver/messages.h"
#include "driver/platform.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Binary mode for the hex file too: the decoder drops carriage returns and stops at 0x1A by rules
// of its own, which a text mode would apply first, by others (Windows' turns CR CR LF into CR LF
// and ends a file at 0x1A for good). Sets `kind` and `size` for an input that is opened.
std::FILE* open_input(const char* name, InputKind& kind, long long& size)
{
    std::FILE* file = open_for_reading(name);
    if (file == nullptr) return nullptr;
    const FileStatus status = status_of(file);
    if (status.type == UNKNOWN_FILE || status.type == DIRECTORY_FILE) {
        std::fclose(file);
        return nullptr;
    }
    // A pipe that the program's own standard stream writes ends only with the program: no image
    // is whole before that, and a hex file is read as a terminal is, up to its count.
    const bool endless_pipe = status.type == PIPE_FILE && pipe_written_by_standard_stream(file);
    if (endless_pipe && state.mode == MODE_BIN_TO_HEX) {
        std::fclose(file);
        return nullptr;
    }
    // A terminal, a serial line, a console: input that may never end.
    // A socket's peer, like a pipe's writer, waits for it to be read.
    kind = status.type == CHARACTER_FILE || endless_pipe            ? INPUT_BY_LINE
           : status.type == PIPE_FILE || status.type == SOCKET_FILE ? INPUT_PIPE
                                                                    : INPUT_IN_BLOCKS;
    size = status.size;
    return file;
}

// Readies the output open as `output`, not yet emptied, to be written from its start: one step a
// line, in the order that the lock needs. Returns false when it may not be written.
bool ready_to_write(std::FILE* output, std::FILE* input, bool opened_by_name)
{
    // Compare, first: an output that is the input, or that the system can't tell, is refused
    // before anything is done to it. Standard output, once closed, may be the input's descriptor.
    const FileType type = status_of(output).type;
    if (is_same_file(input, output) || type == UNKNOWN_FILE) return false;
    // Standard output's own open file is written as it is, and a FIFO or a device as it comes:
    // only a regular file opened by its name is locked and emptied.
    if (!opened_by_name || type != REGULAR_FILE) return true;
    // Lock: one writer at a time, from before the file is emptied. Two runs on one output would
    // interleave their blocks, each ending with status 0.
    if (!lock_output(output)) return false;
    // Empty, under the lock: before it, a run would cut the start off the file that another run
    // is writing, and then refuse it all the same.
    return empty_file(output);
}

// Opens the output, ready to be written from its start: opened without emptying, so that it can
// first be compared with the input and locked. Null when it can't be opened or may not be written.
std::FILE* open_output(const char* name, std::FILE* input)
{
    // Standard output by its own name is written through its open file: a second open of a file
    // that the shell appended to would empty it and write the data over the messages from its
    // start. Any other name is opened, whatever standard output is.
    const bool opened_by_name = !names_standard_output(name);
    std::FILE* const file = opened_by_name ? open_for_writing(name) : open_standard_output_again();
    if (file == nullptr) return nullptr;
    if (!ready_to_write(file, input, opened_by_name)) {
        std::fclose(file);
        return nullptr;
    }
    // The converters write whole blocks of their own; a stream buffer would split each block
    // into two writes, the buffer's worth and the rest.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

// The folder a new file at `name` would be made in.
std::string folder_of(const std::string& name)
{
    const std::size_t separator = name.find_last_of(PATH_SEPARATORS);
    if (separator == std::string::npos) return ".";
    return name.substr(0, separator == 0 ? 1 : separator);
}

// As many links as the system follows before it gives up on a loop.
constexpr int MAX_LINKS_FOLLOWED = 40;

// Whether the output could be opened for writing, found out by looking only, so that a FIFO's
// reader is not woken and a run on the same name is not disturbed. Recurses once per link of a
// dangling chain, MAX_LINKS_FOLLOWED times at most.
// NOLINTNEXTLINE(misc-no-recursion)
bool output_could_open(const char* name, int links_followed = 0)
{
    if (*name == '\0') return false;
    if (names_standard_output(name)) return status_of(stdout).type != UNKNOWN_FILE;
    const FileType type = status_of(name).type;
    if (type == UNKNOWN_FILE) return false;
    if (type != MISSING_FILE) {
        // An open for writing fails on a directory and on a socket; on a FIFO it waits for a
        // reader and then succeeds.
        return type != DIRECTORY_FILE && type != SOCKET_FILE && may_write(name, false);
    }
    // A real open follows a dangling link and creates its missing target: that target is what
    // is looked at then.
    const std::string target = link_target(name);
    if (!target.empty())
        return links_followed < MAX_LINKS_FOLLOWED &&
               output_could_open(target.c_str(), links_followed + 1);
    const std::string folder = folder_of(name);
    return status_of(folder.c_str()).type == DIRECTORY_FILE && may_write(folder.c_str(), true);
}

} // namespace

void choose_message_stream(std::span<char* const> names)
{
    const auto leads_into_the_input = [names](std::FILE* stream) {
        if (state.in_file != nullptr) return is_same_file(state.in_file, stream);
        return std::ranges::any_of(
            names, [stream](const char* name) { return is_same_file_by_name(name, stream); });
    };
    state.messages_to = !leads_into_the_input(stdout)   ? MESSAGES_TO_STANDARD_OUTPUT
                        : !leads_into_the_input(stderr) ? MESSAGES_TO_STANDARD_ERROR
                                                        : MESSAGES_UNWRITTEN;
    std::FILE* const stream = message_stream();
    state.messages_to_terminal = stream != nullptr && is_terminal(stream);
}

bool may_open_both(const char* in_name, const char* out_name)
{
    if (!is_same_fifo(in_name, out_name)) return true;
    write_message_now(OPEN_OUTPUT_ERROR_FORMAT, shown_name(out_name));
    return false;
}

bool open_files(const char* in_name, const char* out_name)
{
    state.in_file = open_input(in_name, state.in_kind, state.in_size);
    // With nothing to convert, the output is left as it was: report_open_failures only looks.
    state.out_file = state.in_file != nullptr ? open_output(out_name, state.in_file) : nullptr;
    return state.in_file != nullptr && state.out_file != nullptr;
}

void report_open_failures(const char* in_name, const char* out_name)
{
    if (state.in_file == nullptr) write_message_now(OPEN_INPUT_ERROR_FORMAT, shown_name(in_name));
    const bool output_failed =
        state.in_file != nullptr ? state.out_file == nullptr : !output_could_open(out_name);
    if (output_failed) write_message_now(OPEN_OUTPUT_ERROR_FORMAT, shown_name(out_name));
}

bool prepare_second_pass(const char* in_name)
{
    if (rewind_stream(state.in_file)) return true;
    state.spool_file = open_temporary_file();
    if (state.spool_file != nullptr) return true;
    write_message_now(READ_ERROR_FORMAT, shown_name(in_name));
    return false;
}

bool input_kept_its_size(const char* in_name)
{
    const FileStatus status = status_of(state.in_file);
    if (status.type != REGULAR_FILE || status.size == state.in_size) return true;
    write_message_now(READ_ERROR_FORMAT, shown_name(in_name));
    return false;
}

bool close_files()
{
    if (state.spool_file != nullptr) {
        std::fclose(state.spool_file);
        state.spool_file = nullptr;
    }
    if (state.in_file != nullptr) {
        std::fclose(state.in_file);
        state.in_file = nullptr;
    }
    bool written = true;
    if (state.out_file != nullptr) {
        written = std::ferror(state.out_file) == 0;
        written = std::fclose(state.out_file) == 0 && written;
        state.out_file = nullptr;
    }
    return written;
}
