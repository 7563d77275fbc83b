// Compiled, never linked, for a 32-bit target by the test keyhold_vst2_abi_32bit: the interface header's
// layout checks for 32-bit hosts hold.
#include "vst2/abi/vst_abi.h"

static_assert(sizeof(void*) == 4, "this file is compiled for a 32-bit target");
