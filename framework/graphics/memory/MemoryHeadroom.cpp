// SPDX-License-Identifier: MIT

#include "graphics/memory/MemoryHeadroom.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace framework {
namespace {

constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
// cgroup v1 writes "no limit" as the largest page multiple below 2^63.
constexpr std::uint64_t kNoV1Limit = std::uint64_t(1) << 62;

std::optional<std::uint64_t> ReadNumber(const std::string &path)
{
    std::ifstream file(path);
    std::uint64_t value = 0;
    if (file >> value)
        return value;
    return std::nullopt;
}

// The value of a "name value" line of a file such as memory.stat or
// /proc/meminfo.
std::optional<std::uint64_t> ReadField(const std::string &path, std::string_view name)
{
    std::ifstream file(path);
    std::string key;
    std::uint64_t value = 0;
    while (file >> key >> value) {
        if (key == name)
            return value;
        file.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return std::nullopt;
}

std::uint64_t Left(std::uint64_t limit, std::uint64_t used)
{
    return limit > used ? limit - used : 0;
}

std::uint64_t AddressSpaceLeft()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kUnlimited;
    const std::optional<std::uint64_t> pages = ReadNumber("/proc/self/statm");
    if (!pages)
        return kUnlimited;
    return Left(limit.rlim_cur, *pages * std::uint64_t(::sysconf(_SC_PAGESIZE)));
}

std::uint64_t SystemLeft()
{
    const std::optional<std::uint64_t> available = ReadField("/proc/meminfo", "MemAvailable:");
    if (!available)
        return kUnlimited;
    return (*available + ReadField("/proc/meminfo", "SwapFree:").value_or(0)) * 1024;
}

struct Hierarchy
{
    std::string mountPoint;
    std::string group; // below the mount point, from "/"
    bool unified;
};

// The memory controller's hierarchies this process is in: that of cgroup
// v1's memory controller, and the unified one of v2, where each is mounted.
std::vector<Hierarchy> MemoryHierarchies()
{
    std::string v1Group, v2Group;
    bool inV1 = false, inV2 = false;
    {
        std::ifstream cgroups("/proc/self/cgroup");
        for (std::string line; std::getline(cgroups, line);) {
            const std::size_t first = line.find(':');
            const std::size_t second = line.find(':', first + 1);
            if (first == std::string::npos || second == std::string::npos)
                continue;
            const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
            if (line.compare(0, first, "0") == 0 && controllers == ",,") {
                v2Group = line.substr(second + 1);
                inV2 = true;
            } else if (controllers.find(",memory,") != std::string::npos) {
                v1Group = line.substr(second + 1);
                inV1 = true;
            }
        }
    }
    std::vector<Hierarchy> found;
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, field;
        fields >> id >> parent >> device >> root >> mountPoint;
        while (fields >> field && field != "-") {
        }
        std::string type, source, options;
        fields >> type >> source >> options;
        const bool v2 = type == "cgroup2" && inV2;
        const bool v1 =
            type == "cgroup" && inV1 && ("," + options + ",").find(",memory,") != std::string::npos;
        if (!v1 && !v2)
            continue;
        // A mount of part of the hierarchy shows the groups below its root.
        std::string group = v2 ? v2Group : v1Group;
        if (root != "/") {
            if (group.compare(0, root.size(), root) != 0)
                continue;
            group.erase(0, root.size());
        }
        found.push_back({mountPoint, group.empty() ? "/" : group, v2});
    }
    return found;
}

// What the groups from this process's own up to the mount's root leave
// under their limits; the page cache they are charged for and could give
// back (inactive file pages) counts as left.
std::uint64_t GroupsLeft(const Hierarchy &hierarchy)
{
    std::uint64_t left = kUnlimited;
    std::string group = hierarchy.group;
    for (;;) {
        const std::string folder = hierarchy.mountPoint + (group == "/" ? "" : group) + "/";
        std::optional<std::uint64_t> limit;
        if (hierarchy.unified) {
            std::ifstream max(folder + "memory.max");
            std::string text;
            if (max >> text && text != "max")
                limit = std::strtoull(text.c_str(), nullptr, 10);
        } else if (const std::optional<std::uint64_t> v1 =
                       ReadNumber(folder + "memory.limit_in_bytes");
                   v1 && *v1 < kNoV1Limit) {
            limit = v1;
        }
        if (limit) {
            const std::optional<std::uint64_t> used = ReadNumber(
                folder + (hierarchy.unified ? "memory.current" : "memory.usage_in_bytes"));
            const std::uint64_t reclaimable =
                ReadField(folder + "memory.stat",
                          hierarchy.unified ? "inactive_file" : "total_inactive_file")
                    .value_or(0);
            if (used)
                left = std::min(left, Left(*limit + reclaimable, *used));
        }
        if (group == "/")
            return left;
        group.erase(std::max<std::size_t>(group.rfind('/'), 1));
    }
}

} // namespace

std::uint64_t AddressSpaceHeadroom() noexcept
{
    try {
        return AddressSpaceLeft();
    } catch (...) {
        return 0;
    }
}

std::uint64_t MemoryHeadroom() noexcept
{
    try {
        std::uint64_t left = std::min(AddressSpaceLeft(), SystemLeft());
        for (const Hierarchy &hierarchy : MemoryHierarchies())
            left = std::min(left, GroupsLeft(hierarchy));
        return left;
    } catch (...) {
        return 0; // not even the memory to read the files
    }
}

} // namespace framework
