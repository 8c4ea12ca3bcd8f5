/*
 * Shares one process-wide kit pointer between threads through an atomic.
 */
#include "platform/flkit/flkit.h"

#include <atomic>

namespace flkit {

namespace {
std::atomic<Kit*> g_flkitInstalled{nullptr};
}  // namespace

// The kit replaced is not deleted here.
void SetKit(Kit* kit) { g_flkitInstalled.store(kit); }
Kit* p_GetKit() { return g_flkitInstalled.load(); }

}  // namespace flkit
