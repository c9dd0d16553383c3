#pragma once

// Why a test can't be staged here, each with what lifts it. A test that skips gives one of these
// as the first line of its message and may say more on the lines after it: tools/run-tests groups
// the skipped tests by that line, and prints a line for each reason, not one for each test.
namespace skip_reason {

inline constexpr const char* AS_ROOT =
    "as root, permission bits stop nothing: run as an ordinary user";
inline constexpr const char* NO_STRACE =
    "no strace that may trace: install strace, and allow ptrace";
inline constexpr const char* NO_FUSE = "no FUSE: install fuse3 and python3-fusepy, and run as root";
inline constexpr const char* NO_LOOP_DEVICE = "no loop device: run as root where losetup works";
inline constexpr const char* NO_AVX2 = "no AVX2 on this processor: run on one that has it";
inline constexpr const char* NO_SIMD = "no SIMD kernel for this processor: the portable one is all";
inline constexpr const char* NO_NEON =
    "no NEON reported by this system: run where it is (qemu-arm's default processor)";
inline constexpr const char* UNDER_EMULATOR =
    "too slow under an emulator: run natively (65-cross does on armhf)";
inline constexpr const char* ON_WINDOWS =
    "Windows lacks what stages it (a shell, /dev, FIFOs): run on Linux";
inline constexpr const char* WINE_CONSOLE =
    "Wine's console shows nothing beyond U+FFFF: run on Windows";
inline constexpr const char* FILE_SYSTEM =
    "TMPDIR's file system can't stage it: put TMPDIR on ext4 or tmpfs";
inline constexpr const char* SYSTEM =
    "no inotify, /proc or pseudo-terminal here: run on a full Linux";

inline constexpr const char* SHARED_ADDRESS_SPACE =
    "address space shared (libraries, ASan, qemu): run the dev build";

} // namespace skip_reason
