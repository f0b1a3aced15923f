# cmake -DSOURCE=<JUCE's juce_VST3_Wrapper.cpp> -DPATCH=<patch> -DOUTPUT=<file> -P PatchVst3Wrapper.cmake
# Writes OUTPUT as SOURCE with PATCH applied; stops the build when the patch does not apply as
# it stands (another JUCE), so the plug-in is never built from a half-patched wrapper.
foreach(var SOURCE PATCH OUTPUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "PatchVst3Wrapper.cmake needs -D${var}=...")
    endif()
endforeach()

find_program(PATCH_PROGRAM patch)
if(NOT PATCH_PROGRAM)
    message(FATAL_ERROR "The program 'patch' is missing (Debian package patch); the build needs it "
        "to mend JUCE's VST3 wrapper")
endif()

get_filename_component(dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
set(work "${OUTPUT}.new")
file(REMOVE "${OUTPUT}" "${work}" "${work}.rej" "${work}.orig")
file(COPY_FILE "${SOURCE}" "${work}")

# --forward refuses a patch that looks applied already; no fuzz, so a moved or changed line in
# JUCE's file fails rather than landing somewhere else.
execute_process(
    COMMAND "${PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch
            --reject-file=- --input=${PATCH} "${work}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE out
    ERROR_VARIABLE out)

if(NOT result EQUAL 0)
    file(REMOVE "${work}")
    message(FATAL_ERROR "The patch ${PATCH} no longer applies to JUCE's VST3 wrapper ${SOURCE} "
        "(JUCE has changed from the 7.0.5 it was written for). Check whether this JUCE still "
        "needs each of its mends, then rewrite or drop the patch. patch said:\n${out}")
endif()

file(RENAME "${work}" "${OUTPUT}")
