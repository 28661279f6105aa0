// A source of one layer that includes one header, QVL_PROBE_HEADER: built
// with that layer's include path by the include probes (CMakeLists.txt
// beside it), it compiles only when the layer may see the header.
#include QVL_PROBE_HEADER
