# talvek_add_import_check(): one test that reads the import table of every .exe the build
# makes and fails on any DLL outside the list of those every Windows installation has.
function(talvek_collect_executables directory out)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    set(found)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            list(APPEND found ${target})
        endif()
    endforeach()
    get_property(children DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(child ${children})
        talvek_collect_executables(${child} child_found)
        list(APPEND found ${child_found})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

function(talvek_add_import_check)
    talvek_collect_executables(${PROJECT_SOURCE_DIR} programs)
    set(files)
    foreach(program ${programs})
        list(APPEND files $<TARGET_FILE:${program}>)
    endforeach()
    # "|" between the files: a ";" list would split on its way through add_test.
    string(JOIN "|" joined ${files})
    add_test(NAME windows_imports_system_only
        COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} "-DPROGRAMS=${joined}"
            -P ${PROJECT_SOURCE_DIR}/cmake/check_imports.cmake)
    set_tests_properties(windows_imports_system_only PROPERTIES LABELS "package" TIMEOUT 300)
endfunction()
