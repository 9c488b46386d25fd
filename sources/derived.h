// Inside sources: the one step that scans the bytes of a source, whatever
// they come from (an archive member, the bytes after a compressed stream,
// or a source a decoder derived from another), and the derived sources that
// follow it.
#pragma once

#include "scan.h"
#include "structure.h"

#include "formats/zx/zx.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace sources {

// Hands out a source's next block; false once there is none.
using BlockReader = std::function<bool(const char*& data, std::size_t& size)>;

// Scans one source named `name` at nesting `level` (the file itself being
// 1): a new source in the result, every block fed to the engine, its
// structure decoded where recognised (after `known`, the lines a decoder
// already gave of it), then its derived sources, each a source of its own
// below it, down to Options::MaxDepth levels.
void ScanSourceBytes(Scan& scan, const std::string& name, int level, const BlockReader& next,
                     const std::vector<zx::Line>& known = {});

// Scans the sources a decoder derived from the source `parent` at nesting
// `level`, in order, each named "<parent>/<its name>". Their bytes count
// towards the scan's expansion limit, as an archive's members do.
void ScanDerived(Scan& scan, const std::string& parent, std::vector<zx::DerivedSource> derived, int level);

// What is wanted of the decoders for a source at nesting `level`.
Decoding DecodingAt(const ScanSettings& settings, const Options& options, int level);

} // namespace sources
