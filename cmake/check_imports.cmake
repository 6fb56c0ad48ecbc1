# cmake -DOBJDUMP=<mingw objdump> -DPROGRAMS="a.exe|b.exe" -P check_imports.cmake
# Fails when a program imports a DLL that a bare Windows does not have (a MinGW run time, a
# C++ library, winpthread): such a program would not start on a user's machine.
cmake_minimum_required(VERSION 3.25)
set(allowed
    ADVAPI32.dll COMCTL32.dll COMDLG32.dll DINPUT8.dll GDI32.dll HID.DLL KERNEL32.dll
    msvcrt.dll OLE32.dll OLEAUT32.dll SETUPAPI.dll SHELL32.dll SHLWAPI.dll USER32.dll
    UXTHEME.dll VERSION.dll WINMM.dll WS2_32.dll)
string(TOUPPER "${allowed}" allowed)

if(NOT OBJDUMP OR NOT PROGRAMS)
    message(FATAL_ERROR "check_imports.cmake needs -DOBJDUMP=... and -DPROGRAMS=...")
endif()
string(REPLACE "|" ";" programs "${PROGRAMS}")
set(failures "")
foreach(program ${programs})
    execute_process(COMMAND ${OBJDUMP} -p ${program} RESULT_VARIABLE result
                    OUTPUT_VARIABLE dump ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} could not read ${program}: ${error}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${dump}")
    if(NOT names)
        string(APPEND failures "\n  ${program}: no import table found")
    endif()
    foreach(entry ${names})
        string(REGEX REPLACE "^DLL Name: " "" dll "${entry}")
        string(TOUPPER "${dll}" upper)
        if(NOT upper IN_LIST allowed)
            string(APPEND failures "\n  ${program} imports ${dll}")
        endif()
    endforeach()
    list(LENGTH names count)
    message(STATUS "${program}: imports ${count} DLLs")
endforeach()
if(failures)
    message(FATAL_ERROR "Programs that need a DLL Windows does not ship:${failures}\n"
                        "Link them statically (see the MinGW link options in CMakeLists.txt).")
endif()
