# 32-bit ARMv7 Linux, hard float, built with g++-arm-linux-gnueabihf (see linux-cross.cmake).
set(TARVIK_TARGET_TRIPLE arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
