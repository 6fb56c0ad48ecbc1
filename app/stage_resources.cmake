# Compiles the dialog template into C++ with wxrc, with the pictures and icons it names.
# Pictures that have not been drawn yet are left out of the staged copy, so the program still
# builds and runs (with empty picture controls) until they exist.
#
# Run with: -DRES_DIR=<res folder> -DSTAGE_DIR=<build folder> -DWXRC=<wxrc> -DOUTPUT=<cpp>
#           -DFUNCTION=<init function name> [-DXRC_NAME=<file in res, TalvekCalibration.xrc>]

if(NOT DEFINED XRC_NAME)
    set(XRC_NAME TalvekCalibration.xrc)
endif()
file(READ ${RES_DIR}/${XRC_NAME} xrc)
file(MAKE_DIRECTORY ${STAGE_DIR}/icons)

set(fingerprint "")
string(REGEX MATCHALL "<bitmap>[^<]+</bitmap>|>[^<>]+\\.(png|bmp)</object>" references "${xrc}")
foreach(reference ${references})
    string(REGEX REPLACE "^<bitmap>|</bitmap>$|^>|</object>$" "" file "${reference}")
    if(EXISTS ${RES_DIR}/${file})
        file(SHA256 ${RES_DIR}/${file} hash)
        string(APPEND fingerprint "${file}=${hash};")
        file(COPY_FILE ${RES_DIR}/${file} ${STAGE_DIR}/${file} ONLY_IF_DIFFERENT)
    elseif(reference MATCHES "^<bitmap>")
        string(REPLACE "${reference}" "" xrc "${xrc}")
    else()
        string(REGEX REPLACE "[ \t]*<object class=\"wxBitmap\" name=\"[A-Z_0-9]+\"${reference}\n?"
               "" xrc "${xrc}")
    endif()
endforeach()
string(SHA256 xrc_hash "${xrc}")
string(APPEND fingerprint "xrc=${xrc_hash};function=${FUNCTION}")

set(stamp ${STAGE_DIR}/${XRC_NAME}.fingerprint.txt)
if(EXISTS ${stamp} AND EXISTS ${OUTPUT})
    file(READ ${stamp} previous)
    if(previous STREQUAL fingerprint)
        return()
    endif()
endif()

file(WRITE ${STAGE_DIR}/${XRC_NAME} "${xrc}")
execute_process(
    COMMAND ${WXRC} -c -n ${FUNCTION} -o ${OUTPUT}.new ${XRC_NAME}
    WORKING_DIRECTORY ${STAGE_DIR}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "wxrc could not compile the dialog template (${result})")
endif()
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
file(WRITE ${stamp} "${fingerprint}")
