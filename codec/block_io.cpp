/*
 * Keeps one block of input filled from a stream: start_reading binds the block and resets the
 * state, then each refill overwrites the block, so its bytes must be used up first.
 */
#include "codec/block_io.h"

alignas(PAGE_ALIGNMENT) unsigned char block_storage[BLOCK_STORAGE_SIZE];

void start_reading(BlockReader& reader, std::FILE* file, InputKind kind,
                   unsigned char (&block)[DECODER_READ_SIZE])
{
    reader.file = file;
    reader.bytes = block;
    reader.position = 0;
    reader.end = 0;
    reader.at_end = false;
    reader.failed = false;
    reader.by_line = kind == INPUT_BY_LINE;
    reader.from_pipe = kind == INPUT_PIPE;
}

void discard_rest_of_pipe(BlockReader& reader)
{
    if (reader.from_pipe)
        while (refill(reader)) {
        }
}

bool refill(BlockReader& reader)
{
    reader.position = 0;
    reader.end = 0;
    // The reader is already emptied here, and a finished stream is not read again.
    if (reader.at_end) return false;
    reader.end = std::fread(reader.bytes, 1, DECODER_READ_SIZE, reader.file);
    if (reader.end < DECODER_READ_SIZE) {
        // Whatever the short read held is still delivered; the end shows on the next refill.
        reader.at_end = true;
        // An error after 100 bytes sets this while the call still returns true.
        reader.failed = std::ferror(reader.file) != 0;
    }
    return reader.end > 0;
}
