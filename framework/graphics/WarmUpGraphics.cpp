// SPDX-License-Identifier: MIT

#include "graphics/WarmUpGraphics.h"

#include "graphics/CairoLibrary.h"
#include "graphics/ThreadPool.h"

namespace framework {

void WarmUpGraphics()
{
    CairoLibrary::Get();
    // A Run waits for every thread to have joined it: once it returns, all
    // have started and woken once.
    if (ThreadPool *const pool = ThreadPool::Instance())
        pool->Run(1, [](int) {});
}

} // namespace framework
