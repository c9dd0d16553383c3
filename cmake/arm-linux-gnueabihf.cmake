# 32-bit ARMv7 Linux, hard float:
# built with g++-arm-linux-gnueabihf, run under qemu-arm-static (see linux-cross.cmake).
set(TARVIK_TARGET_TRIPLE arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(TARVIK_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
