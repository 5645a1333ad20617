// Sanitizer builds: their runtime owns the allocation entry points, so nothing is counted.
#include "MallocCount.h"

namespace viewtest {

const bool mallocCounting = false;
thread_local bool mallocArmed = false;
std::atomic<long> mallocCalls{0};

} // namespace viewtest
