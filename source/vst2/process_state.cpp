#include "vst2/process_state.h"

namespace keyhold {

std::atomic<bool> outOfMemory{false};

} // namespace keyhold
