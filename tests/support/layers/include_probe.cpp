// A source of one layer that includes one header, KS_PROBE_HEADER: built
// with that layer's include path by the include probes (include_probe.cmake
// beside it), it compiles only when the layer may see the header.
#include KS_PROBE_HEADER
