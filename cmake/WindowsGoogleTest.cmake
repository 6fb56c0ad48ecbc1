# GoogleTest for the Windows builds: compiled from Debian's sources (package googletest) with
# the same MinGW compiler, since no Windows build of it is packaged.
set(TALVEK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for Windows builds")
if(NOT EXISTS ${TALVEK_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${TALVEK_GOOGLETEST_SOURCE}: install the "
                        "googletest package (scripts/setup-deps.sh) or set TALVEK_GOOGLETEST_SOURCE.")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# Win32 threads inside GoogleTest, as on Windows itself.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${TALVEK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(library gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${library})
        add_library(GTest::${library} ALIAS ${library})
    endif()
    # Its own warnings are not ours to fix.
    target_compile_options(${library} PRIVATE -w)
endforeach()
