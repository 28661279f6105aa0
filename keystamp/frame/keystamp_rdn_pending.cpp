// Workflow slots whose pages this build does not carry yet. Each only logs
// that its workflow is not available; a page's implementation replaces its
// group here.
#include "keystamp_rdn.h"
