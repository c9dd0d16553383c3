# s390x Linux, big-endian, built with g++-s390x-linux-gnu (see linux-cross.cmake).
set(TARVIK_TARGET_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
