# The common part of the toolchain files for Linux on another machine, which set
# TARVIK_TARGET_TRIPLE, CMAKE_SYSTEM_PROCESSOR and TARVIK_QEMU first: cross-compiles with
# Debian's g++-<triple> and runs the target's programs (the tests among them) under
# qemu-user-static. -L lets qemu find the target's own C library, for the programs that are not
# linked statically.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${TARVIK_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TARVIK_TARGET_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVIK_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVIK_QEMU} -L /usr/${TARVIK_TARGET_TRIPLE})
