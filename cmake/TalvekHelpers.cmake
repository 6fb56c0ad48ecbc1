# talvek_add_test(NAME SOURCES... LIBS... [LABELS label])
# A GoogleTest executable registered with CTest; its label lets the test script pick suites
# ("platform" and "device" also run under ThreadSanitizer, "ui" and "e2e" need a display).
# In a Windows cross build the whole program is one test, run under Wine.
function(talvek_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT TALVEK_BUILD_TESTS)
        return()
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    if(CMAKE_CROSSCOMPILING AND WIN32)
        # One Wine start per program rather than per test case; label "wine" on top.
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS};wine" TIMEOUT 600
                             SKIP_RETURN_CODE 77)
        return()
    endif()
    # One label per executable: a list would be split on its way through test discovery.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()

# talvek_add_fuzzer(NAME SOURCES... LIBS... CORPUS dir)
# A libFuzzer target, built only with TALVEK_FUZZ=ON and clang. The test script runs every target
# listed in ${CMAKE_BINARY_DIR}/fuzzers.txt for a bounded time from its seed corpus.
function(talvek_add_fuzzer name)
    cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    if(NOT TALVEK_FUZZ)
        return()
    endif()
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
    file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt "${name} ${F_CORPUS}\n")
endfunction()

# talvek_add_benchmark(NAME SOURCES... LIBS...)
function(talvek_add_benchmark name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT TALVEK_BUILD_BENCH)
        return()
    endif()
    find_package(benchmark REQUIRED)
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
