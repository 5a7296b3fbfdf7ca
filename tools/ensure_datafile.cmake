# Runs makedb only when the target file does not exist; an existing file is never touched.
if(EXISTS "${TARGET}")
  message(STATUS "data.mdb already present: ${TARGET}")
else()
  execute_process(COMMAND "${MAKEDB}" "${TARGET}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "makedb failed (${rc})")
  endif()
endif()
