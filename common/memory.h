// The program's own memory, as the system counts it.
#pragma once

#include <cstdint>

namespace common {

// Bytes of address space the program has mapped now (its virtual size,
// what an address-space limit counts); 0 where the system does not say.
std::uint64_t MappedBytes();

} // namespace common
