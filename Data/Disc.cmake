# The demo disc: build/<preset>/disc, made from the text sources in Data/ by the content tools.
set(QM_DISC_DIR ${CMAKE_BINARY_DIR}/disc)
set(QM_DISC_OUTPUTS)
add_custom_target(disc ALL DEPENDS ${QM_DISC_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_DISC_DIR}
  COMMENT "Demo disc in ${QM_DISC_DIR}")
