# The demo disc: build/<preset>/disc, made from the text sources in Data/ by the content tools.
set(QM_DISC_DIR ${CMAKE_BINARY_DIR}/disc)
set(QM_DISC_OUTPUTS)
add_custom_target(disc ALL DEPENDS ${QM_DISC_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_DISC_DIR}
  COMMENT "Demo disc in ${QM_DISC_DIR}")
# The content tools are part of the disc build, so tests may run them.
add_dependencies(disc bxml)

# qm_bxml(<source> <output> [COMPRESS <level>]): converts a text XML source (relative to the source
# tree, see `bxml` for its typed form) into the binary XML file <output> of the disc (relative to the
# disc directory); level 1 to 4 compresses the body.
function(qm_bxml source output)
  cmake_parse_arguments(ARG "" "COMPRESS" "" ${ARGN})
  if(IS_ABSOLUTE ${source})
    set(input ${source})
  else()
    set(input ${CMAKE_SOURCE_DIR}/${source})
  endif()
  set(out ${QM_DISC_DIR}/${output})
  get_filename_component(out_dir ${out} DIRECTORY)
  set(level_args)
  if(ARG_COMPRESS)
    set(level_args -z ${ARG_COMPRESS})
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND bxml ${level_args} ${input} ${out}
    DEPENDS bxml ${input}
    COMMENT "bxml ${source} -> disc/${output}"
    VERBATIM)
  target_sources(disc PRIVATE ${out})
endfunction()

# Settings documents of the engine and the memory manager's heap table.
qm_bxml(Data/Memory.registry.xml Memory.registry)
qm_bxml(Data/Engine.registry.xml Engine.registry)
