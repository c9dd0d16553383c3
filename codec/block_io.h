#pragma once

#include "codec/hex_format.h"
#include "driver/conversion_state.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

// Block-sized reading and writing over the run's streams. The blocks live in static storage, so
// memory stays the same whatever the size of the image. Each read and write costs the system a
// fixed amount beside its bytes, so the blocks are as large as the memory target allows: a run
// of 64 MiB, which touches every page of them, stays within a megabyte of a run of 32 KiB. On ARM
// a run's blocks stay within about 128 KiB instead, so that they and the rest of what it touches
// keep to the last-level cache of a Raspberry Pi (256 KiB on a Pi 2): there a byte of a block
// that misses it costs more than the calls that larger blocks save.
#if defined(__arm__) || defined(__aarch64__)
inline constexpr bool BLOCKS_FOR_A_SMALL_CACHE = true;
#else
inline constexpr bool BLOCKS_FOR_A_SMALL_CACHE = false;
#endif

// The encoder's reads of image bytes: whole pairs of lines. Each is read into the end of the
// encoder's one buffer, and its text written from the front (bin_to_hex.cpp).
inline constexpr std::size_t ENCODER_READ_SIZE =
    (BLOCKS_FOR_A_SMALL_CACHE ? 56 : 440) * std::size_t{1024};

// The encoder's writes: the text of one read, every line full.
inline constexpr std::size_t ENCODER_WRITE_SIZE =
    ENCODER_READ_SIZE / BYTES_PER_LINE * MAX_DATA_LINE_LENGTH;

// Room before a block's text in the encoder's buffer for the header and the comment line, so
// that they go out with the first data lines (a longer head makes writes of its own).
inline constexpr std::size_t HEAD_ROOM = 4096;

// Room after a block's text in the encoder's buffer, which keeps the text of a block's last line
// clear of that line's bytes.
inline constexpr std::size_t STORE_MARGIN = 64;

// The decoder's reads of hex text, the larger of its two sides.
inline constexpr std::size_t DECODER_READ_SIZE =
    (BLOCKS_FOR_A_SMALL_CACHE ? 80 : 576) * std::size_t{1024};

// The decoder's writes of image bytes: whole lines.
inline constexpr std::size_t DECODER_WRITE_SIZE =
    (BLOCKS_FOR_A_SMALL_CACHE ? 48 : 320) * std::size_t{1024};
static_assert(DECODER_WRITE_SIZE % BYTES_PER_LINE == 0);

// The blocks start on a page, which the system copies to and from faster.
inline constexpr std::size_t PAGE_ALIGNMENT = 4096;

// A run converts in one direction, so both directions' blocks lie over each other in one
// storage, and the program starts under a lower limit of address space (ulimit -v).
inline constexpr std::size_t BLOCK_STORAGE_SIZE = std::max(
    HEAD_ROOM + ENCODER_WRITE_SIZE + PAGE_ALIGNMENT, DECODER_READ_SIZE + DECODER_WRITE_SIZE);
extern unsigned char block_storage[BLOCK_STORAGE_SIZE];

// The SIZE bytes of the storage from OFFSET on, a page boundary, as an array of T: char or
// unsigned char, which may take any bytes' place. A converter binds its blocks as it starts
// (start_reading, start_writing), and they are valid while it runs.
template <typename T, std::size_t SIZE, std::size_t OFFSET = 0> T (&stored_bytes())[SIZE]
{
    static_assert(sizeof(T) == 1, "blocks of bytes only");
    static_assert(OFFSET % PAGE_ALIGNMENT == 0, "a block starts on a page");
    static_assert(OFFSET + SIZE <= BLOCK_STORAGE_SIZE, "the block storage is too small for it");
    return *reinterpret_cast<T(*)[SIZE]>(block_storage + OFFSET);
}

struct BlockReader {
    std::FILE* file = nullptr;
    std::size_t position = 0;       // next unread byte in bytes
    std::size_t end = 0;            // bytes held
    bool at_end = false;            // the stream gave its last byte, or failed
    bool failed = false;            // it failed: a read error, not the end of the input
    bool by_line = false;           // a terminal or other character device, read a line at a time
    bool from_pipe = false;         // a pipe or FIFO, whose writer waits for it to be read
    unsigned char* bytes = nullptr; // DECODER_READ_SIZE bytes, bound by start_reading
};

// A converter's output block of SIZE bytes.
template <std::size_t SIZE> struct BlockWriter {
    std::FILE* file = nullptr;
    std::size_t used = 0;
    bool failed = false;   // a write failed; later writes are dropped
    char* bytes = nullptr; // SIZE bytes, bound by start_writing
};

// Starts reading `file`, of the kind `kind`, from its current position, a block at a time into
// `block`.
void start_reading(BlockReader& reader, std::FILE* file, InputKind kind,
                   unsigned char (&block)[DECODER_READ_SIZE]);

// Refills an exhausted reader with a block. Returns false at the end of the input or after a
// read error. A reader that is by_line is refilled by the line reader instead.
bool refill(BlockReader& reader);

// Reads a pipe or FIFO on to its end, discarding what comes, so that the program that writes it
// is not cut off with SIGPIPE; read errors there are not looked at either. Does nothing for any
// other input.
void discard_rest_of_pipe(BlockReader& reader);

// Starts writing to `file`, a block at a time from `block`.
template <std::size_t SIZE>
void start_writing(BlockWriter<SIZE>& writer, std::FILE* file, char (&block)[SIZE])
{
    writer.file = file;
    writer.bytes = block;
    writer.used = 0;
    writer.failed = false;
}

// Hands the bytes held to the stream. Returns false once any write has failed.
template <std::size_t SIZE> bool flush_block(BlockWriter<SIZE>& writer)
{
    if (!writer.failed && writer.used > 0 &&
        std::fwrite(writer.bytes, 1, writer.used, writer.file) != writer.used)
        writer.failed = true;
    writer.used = 0;
    return !writer.failed;
}

// Room for `count` more bytes (at most SIZE) at writer.bytes + writer.used, flushing first when
// needed. Returns false once any write has failed.
template <std::size_t SIZE> bool make_room(BlockWriter<SIZE>& writer, std::size_t count)
{
    if (writer.used + count > SIZE) return flush_block(writer);
    return !writer.failed;
}
