# cmake -DBUILD_DIR=... -DSCRATCH_DIR=... -DEXPECT_DIALOG=0|1 -DEXPECT_CLI=0|1
#       -P check_windows_package.cmake
# Makes the NSIS installer and the zip of a Windows build and checks that both hold the
# programs the build made with the licence, read-me and notices (Windows line ends), and that
# the installer's script has the Start menu entry, the licence page, its own pictures and the
# finish page's "Run". installer_under_wine.sh installs and removes the installer itself.
cmake_minimum_required(VERSION 3.25)

function(fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "Windows package check: ${text}")
endfunction()

find_program(MAKENSIS makensis)
if(NOT MAKENSIS)
    fail("makensis is missing; install nsis (scripts/setup-deps.sh)")
endif()

file(REMOVE_RECURSE ${SCRATCH_DIR})
file(MAKE_DIRECTORY ${SCRATCH_DIR})
execute_process(COMMAND cpack --config ${BUILD_DIR}/CPackConfig.cmake -G "NSIS;ZIP"
                        -B ${SCRATCH_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
    fail("cpack failed (${result}):\n${out}${err}")
endif()

file(GLOB installers ${SCRATCH_DIR}/TalvekCalibration-*-win*.exe)
file(GLOB zips ${SCRATCH_DIR}/TalvekCalibration-*-win*.zip)
list(LENGTH installers installer_count)
list(LENGTH zips zip_count)
if(NOT installer_count EQUAL 1 OR NOT zip_count EQUAL 1)
    fail("expected one installer and one zip in ${SCRATCH_DIR}, found ${installers} ${zips}")
endif()
file(READ ${installers} magic LIMIT 2 HEX)
if(NOT magic STREQUAL "4d5a")
    fail("${installers} is not a Windows program")
endif()

set(expected LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt talvek_calibration.example.txt)
if(EXPECT_DIALOG)
    list(APPEND expected bin/TalvekCalibration.exe)
endif()
if(EXPECT_CLI)
    list(APPEND expected bin/talvek-cli.exe)
endif()
list(SORT expected)

# The zip holds one folder named after the package.
file(ARCHIVE_EXTRACT INPUT ${zips} DESTINATION ${SCRATCH_DIR}/zip)
file(GLOB top RELATIVE ${SCRATCH_DIR}/zip ${SCRATCH_DIR}/zip/*)
file(GLOB_RECURSE zipped RELATIVE ${SCRATCH_DIR}/zip/${top} ${SCRATCH_DIR}/zip/${top}/*)
list(SORT zipped)
if(NOT zipped STREQUAL expected)
    fail("the zip's files differ.\n  got:      ${zipped}\n  expected: ${expected}")
endif()
foreach(text LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt talvek_calibration.example.txt)
    # As bytes: file(READ) of text drops carriage returns.
    file(READ ${SCRATCH_DIR}/zip/${top}/${text} content HEX)
    string(REGEX REPLACE "(..)" "\\1 " content "${content}")
    string(REGEX MATCHALL "0a " line_ends "${content}")
    string(REGEX MATCHALL "0d 0a " crlf_ends "${content}")
    list(LENGTH line_ends lines)
    list(LENGTH crlf_ends crlf_lines)
    if(lines EQUAL 0 OR NOT lines EQUAL crlf_lines)
        fail("${text} in the zip: ${crlf_lines} of its ${lines} lines end in CR LF")
    endif()
endforeach()

# talvek-cli.exe carries its version block (UTF-16 strings) and its manifest (UTF-8).
if(EXPECT_CLI)
    set(cli ${SCRATCH_DIR}/zip/${top}/bin/talvek-cli.exe)
    execute_process(COMMAND strings -el ${cli} OUTPUT_VARIABLE wide RESULT_VARIABLE result)
    execute_process(COMMAND strings -a ${cli} OUTPUT_VARIABLE narrow)
    if(NOT result EQUAL 0 OR NOT wide MATCHES "OriginalFilename\ntalvek-cli.exe\n"
       OR NOT wide MATCHES "FileVersion\n1\\.0\\.0\\.7\n")
        fail("talvek-cli.exe has no version block naming it")
    endif()
    if(NOT narrow MATCHES "requestedExecutionLevel level=\"asInvoker\"")
        fail("talvek-cli.exe has no manifest")
    endif()
endif()

# The installer script CPack generated: the same files, and the Start menu shortcut.
file(GLOB_RECURSE scripts ${SCRATCH_DIR}/_CPack_Packages/*/NSIS/project.nsi)
if(NOT scripts)
    fail("no NSIS script under ${SCRATCH_DIR}/_CPack_Packages")
endif()
file(GLOB_RECURSE staged RELATIVE ${SCRATCH_DIR}/_CPack_Packages
     ${SCRATCH_DIR}/_CPack_Packages/*/NSIS/*/*)
set(installed)
foreach(file ${staged})
    string(REGEX REPLACE "^[^/]+/NSIS/[^/]+/" "" file "${file}")
    list(APPEND installed ${file})
endforeach()
list(SORT installed)
if(NOT installed STREQUAL expected)
    fail("the installer's files differ.\n  got:      ${installed}\n  expected: ${expected}")
endif()
file(READ ${scripts} nsi)
string(FIND "${nsi}" [[Corvix Ostrel Calibration Tool.lnk" "$INSTDIR\bin\TalvekCalibration.exe"]]
       shortcut)
if(EXPECT_DIALOG AND shortcut EQUAL -1)
    fail("the installer makes no Start menu entry for bin\\TalvekCalibration.exe")
endif()
set(wanted
    "MUI_PAGE_LICENSE \"[^\"]*/LICENSE.txt\""
    "MUI_HEADERIMAGE_BITMAP \"[^\"]*/res/installer/header.bmp\""
    "MUI_WELCOMEFINISHPAGE_BITMAP \"[^\"]*/res/installer/welcome.bmp\"")
if(EXPECT_DIALOG)
    list(APPEND wanted "MUI_FINISHPAGE_RUN \"[^\"]*TalvekCalibration.exe\"")
endif()
foreach(pattern ${wanted})
    if(NOT nsi MATCHES "${pattern}")
        fail("the installer's script lacks ${pattern}")
    endif()
endforeach()
if(nsi MATCHES "CPack.GenericLicense|MUI_HEADERIMAGE_BITMAP \"[^\"]*\\.ico\"")
    fail("the installer still has CPack's placeholder licence or an icon as its header")
endif()
message(STATUS "Windows package: ${installers} and ${zips} with ${expected}")
