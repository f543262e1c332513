// SPDX-License-Identifier: MIT

#pragma once

#include "graphics/HugePageMapping.h"

#include <array>
#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

// One of libjpeg's whole-image coefficient arrays, kept whole in a mapping:
// there is no backing store to page it through.
struct jvirt_barray_control
{
    framework::HugePageMapping mapping; // its blocks, then its rows' pointers
    JBLOCKARRAY rows = nullptr;         // null until realized
    JDIMENSION height = 0;
    JDIMENSION blocksPerRow = 0;
    JDIMENSION maxAccess = 0;
    JDIMENSION firstUndefinedRow = 0; // no row from here on was ever written
    bool preZero = false;
    bool requested = false;
};

namespace framework {

// A multi-scan JPEG's decode keeps every coefficient of the picture, some 3
// bytes a pixel at 4:2:0, which libjpeg takes from the heap: in fresh pages,
// a fault every 4 KiB, and kept by the heap after the decode. These arrays
// come from huge-page mappings instead, made when libjpeg would realize its
// own, so that its checks of the picture come first, and released with its
// image pool or the decompressor. libjpeg keeps its own methods for
// everything else, and the arrays it is asked for under a memory bound,
// which its backing store is there to keep. Must outlive the decompressor
// it is installed in.
class HugePageCoefficients
{
public:
    HugePageCoefficients() = default;
    HugePageCoefficients(const HugePageCoefficients &) = delete;
    HugePageCoefficients &operator=(const HugePageCoefficients &) = delete;

    // Once the decompressor is created. The methods find this through
    // info.client_data, which is this object's from then on.
    void Install(jpeg_decompress_struct &info) noexcept;

private:
    // The methods libjpeg calls: C-style, as libjpeg may leave them by
    // longjmp.
    static jvirt_barray_ptr Request(j_common_ptr info, int pool, boolean preZero,
                                    JDIMENSION blocksPerRow, JDIMENSION height,
                                    JDIMENSION maxAccess);
    static void Realize(j_common_ptr info);
    static JBLOCKARRAY Access(j_common_ptr info, jvirt_barray_ptr array, JDIMENSION first,
                              JDIMENSION count, boolean writable);
    static void FreePool(j_common_ptr info, int pool);
    static void SelfDestruct(j_common_ptr info);

    static HugePageCoefficients &Of(j_common_ptr info);
    bool Owns(jvirt_barray_ptr array) const;
    void Release() noexcept;

    jpeg_memory_mgr libjpeg_{}; // its methods as it made them
    // A decode asks for one array a component.
    std::array<jvirt_barray_control, MAX_COMPONENTS> arrays_;
};

} // namespace framework
