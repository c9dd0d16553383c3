# Cross-compiles for arm-linux-gnueabihf on a Debian host with g++-arm-linux-gnueabihf, and runs the
# target's programs (the tests among them) under qemu-user-static. -L lets qemu find the
# target's own C library, for the programs that are not linked statically.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7)

set(TARVIK_TARGET_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${TARVIK_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TARVIK_TARGET_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVIK_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -L /usr/${TARVIK_TARGET_TRIPLE})
