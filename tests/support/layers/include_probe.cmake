# Layers that link only downward are checked by building. A probe is one
# source that includes one header, compiled as a user of one layer sees it
# (the layer linked, so its include path and those of the layers below); it
# is a target outside the default build, and its test builds it. A header of
# a layer above must be missing: the test passes only on the compiler's "not
# found" for that header, not on any other failure. The controls include a
# header of the layer below and must build, so that the probe itself and
# the way it is built are known to work.
#
#   ks_include_probe(<group> <layer> <header> [MISSING] [LABEL <label>])
#
# gives the test "<group>.<layer>_misses_<header>" (MISSING) or
# "<group>.<layer>_sees_<header>".
set(KS_INCLUDE_PROBE_SOURCE ${CMAKE_CURRENT_LIST_DIR}/include_probe.cpp)

function(ks_include_probe group layer header)
  cmake_parse_arguments(P "MISSING" "LABEL" "" ${ARGN})
  string(MAKE_C_IDENTIFIER "${header}" id)
  set(target include_probe_${layer}_${id})
  add_library(${target} OBJECT EXCLUDE_FROM_ALL ${KS_INCLUDE_PROBE_SOURCE})
  set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_link_libraries(${target} PRIVATE ${layer})
  target_compile_definitions(${target} PRIVATE "KS_PROBE_HEADER=\"${header}\"")
  if(P_MISSING)
    set(name "${group}.${layer}_misses_${id}")
  else()
    set(name "${group}.${layer}_sees_${id}")
  endif()
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${target})
  # One probe builds at a time: the builds share the build tree's make files.
  set_tests_properties(${name} PROPERTIES LABELS "${P_LABEL}" TIMEOUT ${KS_UNIT_TEST_TIMEOUT}
    RESOURCE_LOCK include_probes)
  if(P_MISSING)
    string(REPLACE "." "\\." pattern "${header}")
    set_tests_properties(${name} PROPERTIES
      PASS_REGULAR_EXPRESSION "${pattern}: No such file or directory|'${pattern}' file not found")
  endif()
endfunction()
