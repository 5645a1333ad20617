#include "engine/Engine.h"

#include <chrono>

namespace ov {

// Until the link to the phone exists the thread only idles, honouring `stopping` within 20 ms.
void Engine::run() {
    while (!stopping.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace ov
