# s390x Linux, big-endian:
# built with g++-s390x-linux-gnu, run under qemu-s390x-static (see linux-cross.cmake).
set(TARVIK_TARGET_TRIPLE s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TARVIK_QEMU qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
