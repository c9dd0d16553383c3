#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Runs a converter in-process, as the driver would, on an input held in memory: the input and
// the output are unnamed temporary files, and the messages that the converter formats for the
// driver to print (state.messages) are taken.
struct InMemoryRun {
    bool completed = false; // the converter's own result
    std::string output;     // the bytes left in the output
    std::string printed;    // everything it printed
};

InMemoryRun encode_in_memory(std::string_view image, const char* in_name = "image.binary");
InMemoryRun decode_in_memory(std::string_view hex_file, const char* in_name = "image.hex");

// Runs the encoder, or the decoder, on an input stream the test made (one that fails or changes
// under the converter, say), and closes it.
InMemoryRun encode_stream(std::FILE* input, const char* in_name = "image.binary");
InMemoryRun decode_stream(std::FILE* input, const char* in_name = "image.hex");

// As encode_in_memory and decode_in_memory, on memory-backed streams: no files and no system
// calls, fast enough for fuzzing. Where the C library has no such streams (glibc's fmemopen and
// open_memstream), they are encode_in_memory and decode_in_memory.
InMemoryRun encode_on_memory_streams(std::string_view image, const char* in_name = "image.binary");
InMemoryRun decode_on_memory_streams(std::string_view hex_file, const char* in_name = "image.hex");

// Whether the two above run on memory-backed streams: where they make files, a test of many
// files takes a sample of them.
bool has_memory_streams();
