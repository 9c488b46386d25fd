// One source's bytes scanned, and the sources decoded from it after it.
#include "derived.h"

#include "members.h"

#include "common/wording.h"

#include <string_view>

namespace sources {

Decoding DecodingAt(const ScanSettings& settings, const Options& options, int level)
{
    // Derived sources are a look inside, as archive members are.
    return {settings.Structure, settings.LookInside && level < options.MaxDepth};
}

void ScanSourceBytes(Scan& scan, const std::string& name, int level, const BlockReader& next,
                     const std::vector<zx::Line>& known)
{
    StartSource(scan.result, name);
    if (scan.settings.Structure)
        AppendLines(known, scan.result);
    StructureCollector structure(scan.control, DecodingAt(scan.settings, scan.options, level), name);
    std::vector<zx::DerivedSource> derived;
    try {
        const char* data = nullptr;
        std::size_t size = 0;
        while (next(data, size)) {
            scan.scanner.feed(data, size);
            structure.feed(data, size, scan.result);
        }
        scan.scanner.finish();
        // A source cut short by a stop is not decoded; one that failed to
        // read is decoded as far as it was read.
        if (!scan.stopped())
            derived = structure.finish(scan.result);
    } catch (const harvest::MemoryLimitError& e) {
        throw harvest::MemoryLimitError(scan.memoryErrorName(std::string_view(name).substr(scan.name.size())),
                                        e.stoppedAt());
    }
    ScanDerived(scan, name, std::move(derived), level);
}

void ScanDerived(Scan& scan, const std::string& parent, std::vector<zx::DerivedSource> derived, int level)
{
    for (zx::DerivedSource& source : derived) {
        if (scan.shouldStop())
            return;
        if (source.Bytes.size() > scan.expansionLimit - std::min(scan.expanded, scan.expansionLimit)) {
            scan.stop = Scan::Stop::ExpansionLimit;
            return;
        }
        scan.expanded += source.Bytes.size();
        const std::string name = parent + '/' + PartName(source.Name, scan.options.Names);
        const std::vector<std::uint8_t> bytes = std::move(source.Bytes);
        bool handedOut = bytes.empty();
        const auto once = [&](const char*& data, std::size_t& size) {
            if (handedOut)
                return false;
            handedOut = true;
            data = reinterpret_cast<const char*>(bytes.data());
            size = bytes.size();
            return true;
        };
        // The decoder's own lines of it come first, then what decoding it
        // again gives.
        ScanSourceBytes(scan, name, level + 1, once, source.Lines);
    }
}

} // namespace sources
