# talvek_test_timeout(LABEL OUT_VAR)
# How long one test may run, in seconds, by its label: far above what it needs on a slow, loaded
# machine or in a sanitizer build, far below CTest's default of 1500 s, so a hang fails the run
# in minutes instead of stalling it.
function(talvek_test_timeout label out)
    if(label MATCHES "^(calibration|res)$")
        set(seconds 60) # pure computation and file text
    elseif(label MATCHES "^(ui|e2e)$")
        set(seconds 300) # a real dialog under a display, with the toolkit's own waits
    else()
        set(seconds 240) # threads, paced transfers and virtual throttles (device, platform, cli)
    endif()
    set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# talvek_add_test(NAME SOURCES... LIBS... [LABELS label] [TIMEOUT seconds])
# A GoogleTest executable registered with CTest; its label lets the test script pick suites
# ("platform" and "device" also run under ThreadSanitizer, "ui" and "e2e" need a display).
# Every test case it discovers gets a TIMEOUT: the given one, or the label's. In a Windows cross
# build the whole program is one test, run under Wine.
function(talvek_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT TALVEK_BUILD_TESTS)
        return()
    endif()
    if(NOT T_TIMEOUT)
        talvek_test_timeout("${T_LABELS}" T_TIMEOUT)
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
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
endfunction()

# talvek_add_script_test(NAME COMMAND... LABELS label TIMEOUT seconds [PROPERTIES ...])
# A test that runs a command (a script, a cmake -P check) instead of a GoogleTest executable.
# TIMEOUT is required, so no such test can wait out CTest's default.
function(talvek_add_script_test name)
    cmake_parse_arguments(S "" "LABELS;TIMEOUT" "COMMAND;PROPERTIES" ${ARGN})
    if(NOT TALVEK_BUILD_TESTS)
        return()
    endif()
    if(NOT S_TIMEOUT OR NOT S_LABELS)
        message(FATAL_ERROR "talvek_add_script_test(${name}) needs LABELS and TIMEOUT")
    endif()
    add_test(NAME ${name} COMMAND ${S_COMMAND})
    set_tests_properties(${name} PROPERTIES LABELS ${S_LABELS} TIMEOUT ${S_TIMEOUT}
        ${S_PROPERTIES})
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
