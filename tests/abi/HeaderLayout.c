/* Compiles only where the layout assertions of the host interface header hold. */
#include "dtl/dtl.h"

_Static_assert(sizeof(void*) == 4, "built for a 32-bit target");
