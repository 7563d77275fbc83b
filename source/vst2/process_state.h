// State shared by every instance in the process.
#pragma once

#include <atomic>

namespace keyhold {

// Set once an editor could not be made; from then on no instance is handed out. Never cleared.
extern std::atomic<bool> outOfMemory;

} // namespace keyhold
