// The program's own memory and the machine's, as the system counts them,
// and the one policy for what the lists of a scan may take.
#pragma once

#include <cstdint>

namespace common {

// Bytes of address space the program has mapped now (its virtual size,
// what an address-space limit counts); 0 where the system does not say.
std::uint64_t MappedBytes();

// Bytes the lists of each of `scans` scans running at once may take: the
// memory the system can give without swapping (MemAvailable) and the
// address space left under its limit beside what is mapped already, less
// room for the rest of the program (256 MiB), shared evenly. At least 1.
std::uint64_t ListMemoryBudget(unsigned scans = 1);

// The cores this process may run on (its affinity mask), at least 1.
unsigned AvailableCores();

} // namespace common
