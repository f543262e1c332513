// SPDX-License-Identifier: MIT

#include "graphics/HugePageCoefficients.h"

#include <algorithm>
#include <cstdint>
#include <jerror.h>

namespace framework {

// Swaps five methods of a decompressor's memory manager for ones that keep whole-image coefficient
// arrays in mappings. Request only notes the dimensions in a free slot of arrays_, Realize gives
// each requested slot its memory and row pointers, and Access checks a range of rows before
// returning pointers to them. Arrays without a slot, and the rest of the work of realizing and
// freeing, go to the saved methods in libjpeg_.
void HugePageCoefficients::Install(jpeg_decompress_struct &info) noexcept
{
    // Saved before the pointers are replaced: saved afterwards, the forwarding calls below would
    // call themselves.
    libjpeg_ = *info.mem;
    info.client_data = this;
    info.mem->request_virt_barray = Request;
    info.mem->realize_virt_arrays = Realize;
    info.mem->access_virt_barray = Access;
    info.mem->free_pool = FreePool;
    info.mem->self_destruct = SelfDestruct;
}

HugePageCoefficients &HugePageCoefficients::Of(j_common_ptr info)
{
    return *static_cast<HugePageCoefficients *>(info->client_data);
}

bool HugePageCoefficients::Owns(jvirt_barray_ptr array) const
{
    // Compares addresses only, since an array that is not in a slot is libjpeg's own struct, whose
    // fields are laid out differently.
    return std::any_of(arrays_.begin(), arrays_.end(),
                       [array](const jvirt_barray_control &own) { return &own == array; });
}

void HugePageCoefficients::Release() noexcept
{
    for (jvirt_barray_control &array : arrays_)
        array = {};
}

jvirt_barray_ptr HugePageCoefficients::Request(j_common_ptr info, int pool, boolean preZero,
                                               JDIMENSION blocksPerRow, JDIMENSION height,
                                               JDIMENSION maxAccess)
{
    HugePageCoefficients &self = Of(info);
    if (pool == JPOOL_IMAGE && info->mem->max_memory_to_use == 0)
        for (jvirt_barray_control &array : self.arrays_)
            if (!array.requested) {
                array.height = height;
                array.blocksPerRow = blocksPerRow;
                array.maxAccess = maxAccess;
                array.preZero = preZero;
                array.requested = true;
                return &array;
            }
    // Other pools, a memory limit and a full set of slots all end here.
    return self.libjpeg_.request_virt_barray(info, pool, preZero, blocksPerRow, height, maxAccess);
}

void HugePageCoefficients::Realize(j_common_ptr info)
{
    HugePageCoefficients &self = Of(info);
    for (jvirt_barray_control &array : self.arrays_) {
        // A later call leaves arrays that already have rows, and their contents, alone.
        if (!array.requested || array.rows)
            continue;
        const std::size_t rowBytes = std::size_t(array.blocksPerRow) * sizeof(JBLOCK);
        // The product tested is the whole size to be mapped, blocks and row pointers together, so
        // the sizes below cannot wrap. A row of 100 blocks takes 12800 bytes.
        if (array.height > SIZE_MAX / (rowBytes + sizeof(JBLOCKROW)))
            ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
        const std::size_t blockBytes = rowBytes * array.height;
        array.mapping = HugePageMapping(blockBytes + sizeof(JBLOCKROW) * array.height);
        if (!array.mapping)
            ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
        // Behind the blocks, the rows start on the mapping's alignment.
        const auto rows = reinterpret_cast<JBLOCKARRAY>(array.mapping.data() + blockBytes);
        for (JDIMENSION y = 0; y < array.height; ++y)
            rows[y] = reinterpret_cast<JBLOCKROW>(array.mapping.data() + rowBytes * y);
        array.rows = rows;
    }
    self.libjpeg_.realize_virt_arrays(info);
}

JBLOCKARRAY HugePageCoefficients::Access(j_common_ptr info, jvirt_barray_ptr array,
                                         JDIMENSION first, JDIMENSION count, boolean writable)
{
    HugePageCoefficients &self = Of(info);
    if (!self.Owns(array))
        return self.libjpeg_.access_virt_barray(info, array, first, count, writable);
    const JDIMENSION end = first + count;
    // The sum is unsigned, so an end below first means that it wrapped.
    if (end < first || end > array->height || count > array->maxAccess || !array->rows)
        ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
    // As libjpeg's own arrays: a writer goes on from the rows written, a
    // reader may read ahead. A row never written is still fresh memory,
    // zero as pre-zeroing asks; without it, reading one is an error.
    if (array->firstUndefinedRow < end) {
        if (writable) {
            // With rows 0 and 1 written, a writer may start at row 2 or earlier; starting at 3
            // would put the unwritten row 2 below the new mark.
            if (array->firstUndefinedRow < first)
                ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
            array->firstUndefinedRow = end;
        } else if (!array->preZero) {
            ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
        }
    }
    return array->rows + first;
}

void HugePageCoefficients::FreePool(j_common_ptr info, int pool)
{
    HugePageCoefficients &self = Of(info);
    // Slots are handed out for the image pool only, so freeing another pool leaves them in use.
    if (pool == JPOOL_IMAGE)
        self.Release();
    self.libjpeg_.free_pool(info, pool);
}

// libjpeg's own frees its pools without its method table.
void HugePageCoefficients::SelfDestruct(j_common_ptr info)
{
    HugePageCoefficients &self = Of(info);
    self.Release();
    self.libjpeg_.self_destruct(info);
}

} // namespace framework
