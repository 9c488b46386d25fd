// Inside sources: the walk over an archive's members, each scanned as a
// source of its own, a member that is an archive opened in turn.
#pragma once

#include "open.h"

#include <functional>
#include <string>
#include <string_view>

namespace sources {

// A new source named `name` begins in `result`: its lines follow.
void StartSource(result::ScanResult& result, const std::string& name);

// Scans every member of `opened`, an archive file at its first entry shown
// as `name`, into scan.result. `reopen` opens the archive anew at its first
// member header at or after a file offset, to go on after a member that left
// the reader unusable.
void ScanMembers(Scan& scan, Opened& opened, const std::string& name,
                 const std::function<Opened(std::uint64_t)>& reopen);

} // namespace sources
