# 64-bit ARM Linux:
# built with g++-aarch64-linux-gnu, run under qemu-aarch64-static (see linux-cross.cmake).
set(TARVIK_TARGET_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TARVIK_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
