# The common part of the toolchain files for Linux on another machine, which set
# TARVIK_TARGET_TRIPLE first: cross-compiles with Debian's g++-<triple> and runs the target's
# programs (the tests among them) under qemu-user-static. The processor and the qemu program come
# from the triple's line in cross-targets.txt. -L lets qemu find the target's own C library, for
# the programs that are not linked statically.
set(CMAKE_SYSTEM_NAME Linux)

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/cross-targets.txt tarvik_cross_lines REGEX "^[^#]")
foreach(line IN LISTS tarvik_cross_lines)
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(LENGTH fields field_count)
  if(field_count EQUAL 6)
    list(GET fields 2 triple)
    if(triple STREQUAL TARVIK_TARGET_TRIPLE)
      list(GET fields 3 CMAKE_SYSTEM_PROCESSOR)
      list(GET fields 4 TARVIK_QEMU)
    endif()
  endif()
endforeach()
if(NOT TARVIK_QEMU)
  message(FATAL_ERROR "${TARVIK_TARGET_TRIPLE} has no line in cross-targets.txt")
endif()

set(CMAKE_C_COMPILER ${TARVIK_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TARVIK_TARGET_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVIK_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVIK_QEMU} -L /usr/${TARVIK_TARGET_TRIPLE})
