# Cross build for x86_64 Windows with the MinGW-w64 compilers (posix thread model,
# which std::thread, std::mutex and GoogleTest need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUILL_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILL_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILL_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILL_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QUILL_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Libraries and packages are looked for only under the cross root, and under
# each folder of CMAKE_PREFIX_PATH (an installed Quill, say), which becomes a
# root of its own so that find_package(Quill) finds it there.
foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
  list(APPEND CMAKE_FIND_ROOT_PATH "${prefix}")
endforeach()
