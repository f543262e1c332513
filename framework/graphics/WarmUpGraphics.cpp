// SPDX-License-Identifier: MIT

#include "graphics/WarmUpGraphics.h"

#include "graphics/canvas/CairoLibrary.h"
#include "graphics/memory/ThreadPool.h"

namespace framework {

void WarmUpGraphics()
{
    CairoLibrary::Get();
    // Its threads start as it is made, and the Run wakes each of them once
    // for the first time, off the press.
    if (ThreadPool *const pool = ThreadPool::Instance())
        pool->Run(pool->Threads(), [](int) {});
}

} // namespace framework
