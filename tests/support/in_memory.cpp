#include "tests/support/in_memory.h"

#include "codec/bin_to_hex.h"
#include "codec/hex_to_bin.h"
#include "driver/conversion_state.h"
#include "driver/platform.h"

#include <cstdio>
#include <cstdlib>

// The run's record, which the program defines in its main.cpp.
ConversionState state;

namespace {

// Temporary files as the driver makes the encoder's spool: tmpfile() of Windows' C runtime puts
// them in the drive's root folder, which may be closed to the user.
std::FILE* temporary_file()
{
    std::FILE* file = open_temporary_file();
    if (file == nullptr) std::abort();
    return file;
}

// What the converter formatted for the driver to print, taken out of the state.
std::string messages_printed()
{
    std::string printed;
    printed.swap(state.messages);
    return printed;
}

std::FILE* temporary_file_holding(std::string_view bytes)
{
    std::FILE* file = temporary_file();
    // An empty view may hold a null pointer, which fwrite must not be given even for no bytes.
    if ((!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) ||
        std::fseek(file, 0, SEEK_SET) != 0)
        std::abort();
    return file;
}

std::string everything_in(std::FILE* file)
{
    std::string bytes;
    if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) std::abort();
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.append(block, got);
    return bytes;
}

InMemoryRun run_on_stream(bool (*converter)(), std::FILE* input, const char* in_name)
{
    state.in_file = input;
    state.out_file = temporary_file_holding({});
    state.in_name = in_name;
    // As the driver prepares the encoder's second pass.
    state.spool_file =
        converter == bin_to_hex && !rewind_stream(input) ? temporary_file() : nullptr;

    InMemoryRun run;
    run.completed = converter();
    run.printed = messages_printed();
    run.output = everything_in(state.out_file);
    std::fclose(state.in_file);
    std::fclose(state.out_file);
    if (state.spool_file != nullptr) std::fclose(state.spool_file);
    state.in_file = state.out_file = state.spool_file = nullptr;
    return run;
}

InMemoryRun run_in_memory(bool (*converter)(), std::string_view input, const char* in_name)
{
    return run_on_stream(converter, temporary_file_holding(input), in_name);
}

#ifdef __GLIBC__
// Everything a stream from open_memstream collected, once it is closed.
struct MemoryStream {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* file = nullptr;
};

void open_memory_stream(MemoryStream& stream)
{
    stream.file = open_memstream(&stream.bytes, &stream.size);
    if (stream.file == nullptr) std::abort();
}

std::string close_memory_stream(MemoryStream& stream)
{
    if (std::fclose(stream.file) != 0) std::abort();
    std::string bytes(stream.bytes, stream.size);
    std::free(stream.bytes);
    return bytes;
}

InMemoryRun run_on_memory_streams(bool (*converter)(), std::string_view input, const char* in_name)
{
    // fmemopen wants a buffer even for no bytes, and never writes to one opened for reading.
    static char no_bytes[1];
    char* input_bytes = input.empty() ? no_bytes : const_cast<char*>(input.data());
    state.in_file = fmemopen(input_bytes, input.size(), "rb");
    if (state.in_file == nullptr) std::abort();
    MemoryStream output;
    open_memory_stream(output);
    state.out_file = output.file;
    state.in_name = in_name;

    InMemoryRun run;
    run.completed = converter();
    run.printed = messages_printed();

    std::fclose(state.in_file);
    state.in_file = state.out_file = nullptr;
    run.output = close_memory_stream(output);
    return run;
}
#endif

} // namespace

InMemoryRun encode_stream(std::FILE* input, const char* in_name)
{
    return run_on_stream(bin_to_hex, input, in_name);
}

InMemoryRun decode_stream(std::FILE* input, const char* in_name)
{
    return run_on_stream(hex_to_bin, input, in_name);
}

InMemoryRun encode_in_memory(std::string_view image, const char* in_name)
{
    return run_in_memory(bin_to_hex, image, in_name);
}

InMemoryRun decode_in_memory(std::string_view hex_file, const char* in_name)
{
    return run_in_memory(hex_to_bin, hex_file, in_name);
}

#ifdef __GLIBC__
InMemoryRun encode_on_memory_streams(std::string_view image, const char* in_name)
{
    return run_on_memory_streams(bin_to_hex, image, in_name);
}

InMemoryRun decode_on_memory_streams(std::string_view hex_file, const char* in_name)
{
    return run_on_memory_streams(hex_to_bin, hex_file, in_name);
}

bool has_memory_streams()
{
    return true;
}
#else
bool has_memory_streams()
{
    return false;
}

InMemoryRun encode_on_memory_streams(std::string_view image, const char* in_name)
{
    return encode_in_memory(image, in_name);
}

InMemoryRun decode_on_memory_streams(std::string_view hex_file, const char* in_name)
{
    return decode_in_memory(hex_file, in_name);
}
#endif
