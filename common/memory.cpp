#include "common/memory.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace common {
namespace {

// Room left beside the lists for the rest of the program: the window, its
// message boxes, the threads' stacks and heaps, and the growth of the lists
// over one block before the budget is checked again.
constexpr std::uint64_t kProgramReserve = std::uint64_t{256} << 20;

// MemAvailable, in bytes; UINT64_MAX where the system does not say.
std::uint64_t availableMemory()
{
    std::uint64_t bytes = UINT64_MAX;
    if (FILE* meminfo = std::fopen("/proc/meminfo", "re")) {
        char line[256];
        unsigned long long kib = 0;
        while (std::fgets(line, sizeof line, meminfo))
            if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
                bytes = static_cast<std::uint64_t>(kib) * 1024;
                break;
            }
        std::fclose(meminfo);
    }
    return bytes;
}

} // namespace

std::uint64_t MappedBytes()
{
    unsigned long long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(statm, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

std::uint64_t ListMemoryBudget(unsigned scans)
{
    std::uint64_t budget = availableMemory();
    budget = budget > kProgramReserve ? budget - kProgramReserve : 1;
    // The address-space limit also counts what is mapped already: the
    // program itself and the lists it holds.
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const std::uint64_t taken = MappedBytes() + kProgramReserve;
        const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
        budget = std::min(budget, cap > taken ? cap - taken : 1);
    }
    return std::max<std::uint64_t>(1, budget / std::max(1u, scans));
}

unsigned AvailableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace common
