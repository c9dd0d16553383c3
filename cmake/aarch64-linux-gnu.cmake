# 64-bit ARM Linux, built with g++-aarch64-linux-gnu (see linux-cross.cmake).
set(TARVIK_TARGET_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
