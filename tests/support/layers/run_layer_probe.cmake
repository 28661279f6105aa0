# Builds one layer probe (layer_probe.cmake) and checks the outcome: EXPECT
# "found" wants it to compile; "missing" wants it to fail because HEADER is
# not on the layer's include path, and for no other reason.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(EXPECT STREQUAL "found")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TARGET}: ${HEADER} should be found from this layer:\n${out}")
  endif()
elseif(EXPECT STREQUAL "missing")
  if(status EQUAL 0)
    message(FATAL_ERROR "${TARGET}: ${HEADER} of a layer above compiles from this layer")
  endif()
  string(FIND "${out}" "${HEADER}: No such file or directory" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${TARGET}: the build failed, but not for the missing ${HEADER}:\n${out}")
  endif()
else()
  message(FATAL_ERROR "EXPECT is found or missing, not '${EXPECT}'")
endif()
