# Runs the resource generator into a fresh folder and compares every file it writes with
# the committed copy in res/. Called by the resgen_output_matches test.
foreach(variable RESGEN OUTPUT_DIR COMMITTED_DIR)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "compare_output.cmake needs -D${variable}=...")
    endif()
endforeach()

file(REMOVE_RECURSE ${OUTPUT_DIR})
execute_process(COMMAND ${RESGEN} ${OUTPUT_DIR} RESULT_VARIABLE generator_result)
if(NOT generator_result EQUAL 0)
    message(FATAL_ERROR "The resource generator failed (${generator_result}); see its message above.")
endif()

file(GLOB_RECURSE generated RELATIVE ${OUTPUT_DIR} ${OUTPUT_DIR}/*)
list(LENGTH generated generated_count)
if(generated_count EQUAL 0)
    message(FATAL_ERROR "The resource generator wrote no files into ${OUTPUT_DIR}.")
endif()

set(differing "")
foreach(name IN LISTS generated)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT_DIR}/${name} ${COMMITTED_DIR}/${name}
        RESULT_VARIABLE compare_result OUTPUT_QUIET ERROR_QUIET)
    if(NOT compare_result EQUAL 0)
        list(APPEND differing ${name})
    endif()
endforeach()

if(differing)
    message(FATAL_ERROR
        "These files in ${COMMITTED_DIR} differ from what the generator writes: ${differing}.\n"
        "If the generator change is intended, run `talvek_resgen res` from the project root, "
        "look at the pictures, and commit them together with the generator.")
endif()
message(STATUS "${generated_count} generated files match ${COMMITTED_DIR}")
