# Shared part of the MinGW-w64 toolchain files; they set TALVEK_MINGW_TRIPLET first.
# The -posix compilers: their C++ library has std::thread and std::mutex, which the reader
# thread tests use; the win32-threads variant of GCC 12 lacks them.
set(CMAKE_C_COMPILER ${TALVEK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALVEK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TALVEK_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${TALVEK_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${TALVEK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and test discovery start every .exe through Wine. WINEPREFIX from the environment
# wins, so both Windows builds can share one prefix; otherwise each build has its own.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh --prefix ${CMAKE_BINARY_DIR}/wineprefix --)
