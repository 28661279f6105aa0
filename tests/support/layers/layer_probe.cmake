# Layers that link only downward, each library seeing its own folder and the
# layers below it: a probe is one source that includes one header, built
# against one layer's include path (the library linked privately). A test
# builds the probe: an upward include must fail to compile because the header
# is not found, a downward one (the control) must compile, so the check
# cannot pass for another reason.
#
#   ks_layer_probe(<name> LAYER <library> INCLUDE <header> EXPECT <found|missing>)
function(ks_layer_probe name)
  cmake_parse_arguments(P "" "LAYER;INCLUDE;EXPECT" "" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/layer_probes/${name}.cpp)
  file(GENERATE OUTPUT ${source} CONTENT "#include \"${P_INCLUDE}\"\n")
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${source})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_link_libraries(${name} PRIVATE ${P_LAYER})
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DTARGET=${name}
      -DHEADER=${P_INCLUDE} -DEXPECT=${P_EXPECT}
      -P ${PROJECT_SOURCE_DIR}/tests/support/layers/run_layer_probe.cmake)
  # The probes build in the one build tree: one at a time.
  set_tests_properties(${name} PROPERTIES LABELS layers RESOURCE_LOCK layer_probes
    TIMEOUT ${KS_UNIT_TEST_TIMEOUT})
endfunction()
