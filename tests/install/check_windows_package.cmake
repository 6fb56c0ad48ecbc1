# cmake -DBUILD_DIR=... -DSCRATCH_DIR=... -DEXPECT_DIALOG=0|1 -DEXPECT_CLI=0|1
#       -P check_windows_package.cmake
# Makes the NSIS installer and the zip of a Windows build and checks that both hold the
# programs the build made, and that the installer puts the dialog in the Start menu.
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

set(expected copyright.txt)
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
message(STATUS "Windows package: ${installers} and ${zips} with ${expected}")
