#pragma once

// Reads the hex file in state.in_file and writes the image it carries to state.out_file. Stops
// at the first fault and queues one message; the bytes decoded before it stay. After the line
// that completes the count (for a count of 0, the header), only blank lines and comments may
// follow, up to the end of the input, a 0x1A or the next header; a terminal, which may never end,
// is not read further. Returns true when the count is decoded, every checksum matched and only
// that followed; false after a message or, silently, after a failed write.
bool hex_to_bin();
