#pragma once

#include "codec/hex_format.h"
#include "driver/conversion_state.h"

#include <cstddef>
#include <cstdio>

// Block-sized reading and writing over the run's streams. The converters move whole blocks
// instead of single bytes; the blocks live in static storage, so memory stays the same whatever
// the size of the image.

// A multiple of 16: whole lines. A large image costs a read and a write per block: in blocks
// of 64 KiB a conversion of 64 MiB took up to a quarter longer than in blocks of 256 KiB.
inline constexpr std::size_t BLOCK_SIZE = std::size_t{1} << 18;

// The hex text of one block of image bytes, every line full.
inline constexpr std::size_t BLOCK_TEXT_SIZE = BLOCK_SIZE / BYTES_PER_LINE * MAX_DATA_LINE_LENGTH;

// What a converter writes at once: the text of two blocks, a little over a megabyte. A write
// into a file costs the system a fixed amount beside its bytes: in writes of one block's text,
// encoding 64 MiB took 6% longer.
inline constexpr std::size_t WRITE_BLOCK_SIZE = 2 * BLOCK_TEXT_SIZE;

struct BlockReader {
    std::FILE* file = nullptr;
    std::size_t position = 0; // next unread byte in bytes
    std::size_t end = 0;      // bytes held
    bool at_end = false;      // the stream gave its last byte, or failed
    bool failed = false;      // it failed: a read error, not the end of the input
    bool by_line = false;     // a terminal or other character device, read a line at a time
    bool from_pipe = false;   // a pipe or FIFO, whose writer waits for it to be read
    unsigned char bytes[BLOCK_SIZE];
};

struct BlockWriter {
    std::FILE* file = nullptr;
    std::size_t used = 0;
    bool failed = false; // a write failed; later writes are dropped
    char bytes[WRITE_BLOCK_SIZE];
};

// Starts reading `file`, of the kind `kind`, from its current position.
void start_reading(BlockReader& reader, std::FILE* file, InputKind kind);

// Refills an exhausted reader with a block. Returns false at the end of the input or after a
// read error. A reader that is by_line is refilled by the line reader instead.
bool refill(BlockReader& reader);

// Reads a pipe or FIFO on to its end, discarding what comes, so that the program that writes it
// is not cut off with SIGPIPE; read errors there are not looked at either. Does nothing for any
// other input.
void discard_rest_of_pipe(BlockReader& reader);

void start_writing(BlockWriter& writer, std::FILE* file);

// Hands the bytes held to the stream. Returns false once any write has failed.
bool flush_block(BlockWriter& writer);

// Room for `count` more bytes (at most WRITE_BLOCK_SIZE) at writer.bytes + writer.used, flushing
// first when needed. Returns false once any write has failed.
inline bool make_room(BlockWriter& writer, std::size_t count)
{
    if (writer.used + count > sizeof writer.bytes) return flush_block(writer);
    return !writer.failed;
}
