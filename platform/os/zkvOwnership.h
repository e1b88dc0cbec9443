#pragma once
// Shared by the status block and the data folders: what counts as the monitor's own.

#include <string>
#include <sys/stat.h>

namespace zkvos {

// True when st belongs to the user running the monitor and neither group nor others may
// write it; else false with the reason, starting with what.
bool ownedAndPrivate(const struct stat& st, const std::string& what, std::string& reason);

} // namespace zkvos
