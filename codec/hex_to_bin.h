#pragma once

// Reads the hex file in state.in_file and writes the image it carries to state.out_file. Stops
// at the first fault and queues one message for the driver; the bytes decoded before it are
// written out and stay. After the line that completes the count (for a count of 0,
// after the header) it reads on to the end of the input or to the next header line, where only
// blank lines and comments may stand; a 0x1A there ends the input. A terminal or other character
// device is not read beyond that line, since it may never end. Returns true once the announced
// count is decoded, every line checksum matched and nothing but that follows, false after a
// message or, silently, after a failed write, which the driver reports.
bool hex_to_bin();
