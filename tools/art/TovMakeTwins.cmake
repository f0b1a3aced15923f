# tov_make_twins(<target> <source dir> <output dir>)
# Adds a target, built by default, that copies <source dir> into <output dir> and writes a
# twin beside every picture there (window log 21, as the plug-in's reader requires). Each
# twin is read back as the plug-in would read it, so a twin the plug-in would ignore fails
# the build. Reruns when a file of the source folder changes.
function(tov_make_twins target source_dir output_dir)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${source_dir}/*)
    list(FILTER sources EXCLUDE REGEX "\\.zbart$")
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
    tov_generator(tov_art art_tool)
    add_custom_command(
        OUTPUT ${stamp}
        COMMAND ${art_tool} twins ${source_dir} ${output_dir}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${art_tool} ${sources}
        COMMENT "Preparing artwork twins in ${output_dir}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${stamp})
endfunction()
