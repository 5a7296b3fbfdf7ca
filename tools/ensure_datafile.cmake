# Runs makedb only when the target file does not exist; an existing file is never touched.
if(EXISTS "${TARGET}")
  message(STATUS "Library template already present: ${TARGET}")
else()
  get_filename_component(folder "${TARGET}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  execute_process(COMMAND ${EMULATOR} "${MAKEDB}" "${TARGET}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "makedb failed (${rc})")
  endif()
endif()
# An older build kept the folder list beside the program; the program still uses that one.
if(OLD AND EXISTS "${OLD}")
  message(STATUS "The folder list in ${OLD} is still used. Move it into your data folder "
                 "(~/.local/share/melova/) to keep it when the build folder goes.")
endif()
