#pragma once
// Shared by the lock file and the status block lock.

#include <string>

namespace zkvos {

// An exclusive flock on fd, not waiting; false with the reason (naming what, and the
// process that holds it when it is another monitor).
bool holdExclusive(int fd, const std::string& what, std::string& reason);

} // namespace zkvos
