#pragma once

#include "codec/hex_format.h"
#include "driver/conversion_state.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

// Block-sized reading and writing over the run's streams. The converters move whole blocks
// instead of single bytes; the blocks live in static storage, so memory stays the same whatever
// the size of the image.

// Reads and writes cost the system a fixed amount each beside their bytes, a large one on a
// virtual machine, so the blocks are as large as the memory target lets them be: the blocks of
// a run of 64 MiB, all of whose pages it touches, take less than a megabyte more than those of a
// run of 32 KiB. The encoder keeps its image block in the end of its text block; the decoder
// gives the larger of its two blocks to its larger side, the hex text.

// The encoder's image block: a multiple of 32, whole pairs of lines. The encoder reads it into
// the end of its one buffer and writes its text from the front (bin_to_hex.cpp), a buffer of
// HEAD_ROOM + BLOCK_TEXT_SIZE and a few bytes, just under a megabyte. Blocks of 384 to 448 KiB
// took the same time; 440 KiB keeps a 64 MiB run's peak clear of the target's edge more often.
inline constexpr std::size_t BLOCK_SIZE = std::size_t{440} << 10;

// The hex text of one block of image bytes, every line full: what the encoder writes at once.
inline constexpr std::size_t BLOCK_TEXT_SIZE = BLOCK_SIZE / BYTES_PER_LINE * MAX_DATA_LINE_LENGTH;

// Room before a block's text in the encoder's buffer for the header and the comment line, so
// that they go out with the first data lines (a longer head makes writes of its own).
inline constexpr std::size_t HEAD_ROOM = 4096;

// Room after a block's text in the encoder's buffer, which keeps the text of a block's last line
// clear of that line's bytes.
inline constexpr std::size_t STORE_MARGIN = 64;

// The decoder's reads of hex text. In reads of 256 KiB, decoding 64 MiB took 1.2 times as long
// as in reads of 576 KiB.
inline constexpr std::size_t HEX_BLOCK_SIZE = std::size_t{576} << 10;

// The decoder's writes of image bytes: a multiple of 16.
inline constexpr std::size_t IMAGE_WRITE_SIZE = std::size_t{320} << 10;

// The blocks start on a page: the system copies to and from them faster (decoding 64 MiB, 0.01
// times the floor in 301 paired rounds).
inline constexpr std::size_t PAGE_ALIGNMENT = 4096;

// A run converts in one direction, so the two directions' blocks lie in one storage, over each
// other: the program's image holds one set of them, which lets it start under a lower limit of
// address space (ulimit -v). The encoder's buffer is the larger, by its head room and a margin
// of less than a page beyond its text block; the decoder's hex block and image block follow one
// another.
inline constexpr std::size_t BLOCK_STORAGE_SIZE =
    std::max(HEAD_ROOM + BLOCK_TEXT_SIZE + PAGE_ALIGNMENT, HEX_BLOCK_SIZE + IMAGE_WRITE_SIZE);
extern unsigned char block_storage[BLOCK_STORAGE_SIZE];

// The SIZE bytes of the storage from OFFSET on, a page boundary, as an array of T: char or
// unsigned char, which may take any bytes' place. A converter's blocks are valid while it runs.
template <typename T, std::size_t SIZE, std::size_t OFFSET = 0> T (&stored_bytes())[SIZE]
{
    static_assert(sizeof(T) == 1, "blocks of bytes only");
    static_assert(OFFSET % PAGE_ALIGNMENT == 0, "a block starts on a page");
    static_assert(OFFSET + SIZE <= BLOCK_STORAGE_SIZE, "the block storage is too small for it");
    return *reinterpret_cast<T(*)[SIZE]>(block_storage + OFFSET);
}

struct BlockReader {
    std::FILE* file = nullptr;
    std::size_t position = 0; // next unread byte in bytes
    std::size_t end = 0;      // bytes held
    bool at_end = false;      // the stream gave its last byte, or failed
    bool failed = false;      // it failed: a read error, not the end of the input
    bool by_line = false;     // a terminal or other character device, read a line at a time
    bool from_pipe = false;   // a pipe or FIFO, whose writer waits for it to be read
    unsigned char (&bytes)[HEX_BLOCK_SIZE]; // in the block storage
};

// A converter's output block of SIZE bytes.
template <std::size_t SIZE> struct BlockWriter {
    std::FILE* file = nullptr;
    std::size_t used = 0;
    bool failed = false; // a write failed; later writes are dropped
    char (&bytes)[SIZE]; // in the block storage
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

template <std::size_t SIZE> void start_writing(BlockWriter<SIZE>& writer, std::FILE* file)
{
    writer.file = file;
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
    if (writer.used + count > sizeof writer.bytes) return flush_block(writer);
    return !writer.failed;
}
