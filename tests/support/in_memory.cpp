#include "tests/support/in_memory.h"

#include "codec/bin_to_hex.h"
#include "codec/block_io.h"
#include "codec/hex_to_bin.h"
#include "driver/conversion_state.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#else
#include <unistd.h>
#endif

namespace {

// Temporary files as the encoder makes its spool: tmpfile() of Windows' C runtime puts them in
// the drive's root folder, which may be closed to the user.
std::FILE* temporary_file_holding(std::string_view bytes)
{
    std::FILE* file = open_spool_file();
    if (file == nullptr) std::abort();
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
    std::FILE* printed = open_spool_file();
    if (printed == nullptr) std::abort();
    state.in_file = input;
    state.out_file = temporary_file_holding({});
    state.in_name = in_name;

    // The converters print on standard output by design; its descriptor is pointed at a
    // temporary file for the call.
    std::fflush(stdout);
    const int saved_stdout = dup(1);
    dup2(fileno(printed), 1);
    InMemoryRun run;
    run.completed = converter();
    std::fflush(stdout);
    dup2(saved_stdout, 1);
    close(saved_stdout);

    run.output = everything_in(state.out_file);
    run.printed = everything_in(printed);
    std::fclose(state.in_file);
    std::fclose(state.out_file);
    std::fclose(printed);
    state.in_file = state.out_file = nullptr;
    return run;
}

InMemoryRun run_in_memory(bool (*converter)(), std::string_view input, const char* in_name)
{
    return run_on_stream(converter, temporary_file_holding(input), in_name);
}

} // namespace

InMemoryRun encode_stream(std::FILE* input, const char* in_name)
{
    return run_on_stream(bin_to_hex, input, in_name);
}

InMemoryRun encode_in_memory(std::string_view image, const char* in_name)
{
    return run_in_memory(bin_to_hex, image, in_name);
}

InMemoryRun decode_in_memory(std::string_view hex_file, const char* in_name)
{
    return run_in_memory(hex_to_bin, hex_file, in_name);
}
