// SPDX-License-Identifier: MIT

#pragma once

#include <QtGlobal>

#include <cstring>
#include <fstream>
#include <string>

// A field of /proc/self/status in KiB, such as "VmRSS:" (resident now) or
// "VmHWM:" (the peak since it was last reset); -1 when it is missing.
inline qint64 StatusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(std::strlen(field)));
    return -1;
}

// Makes VmHWM start again from the resident size now.
inline void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}
