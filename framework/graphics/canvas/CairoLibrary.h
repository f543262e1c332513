// SPDX-License-Identifier: MIT

#pragma once

#include <cairo.h>
#include <memory>

// The Cairo functions the drawing canvas uses, every one taken from the
// system's libcairo.so.2 at run time: the program has no link-time tie to
// Cairo and runs where it is missing.
#define OVERLAY_CAIRO_FUNCTIONS(X)                                                                 \
    X(cairo_create)                                                                                \
    X(cairo_destroy)                                                                               \
    X(cairo_status)                                                                                \
    X(cairo_save)                                                                                  \
    X(cairo_restore)                                                                               \
    X(cairo_rectangle)                                                                             \
    X(cairo_clip)                                                                                  \
    X(cairo_set_source)                                                                            \
    X(cairo_paint)                                                                                 \
    X(cairo_paint_with_alpha)                                                                      \
    X(cairo_image_surface_create_for_data)                                                         \
    X(cairo_surface_flush)                                                                         \
    X(cairo_surface_set_device_scale)                                                              \
    X(cairo_surface_destroy)                                                                       \
    X(cairo_pattern_create_for_surface)                                                            \
    X(cairo_pattern_set_filter)                                                                    \
    X(cairo_pattern_set_extend)                                                                    \
    X(cairo_pattern_set_matrix)                                                                    \
    X(cairo_pattern_destroy)

namespace framework {

class CairoLibrary
{
public:
    // The library, loaded on the first call; null where it cannot be loaded
    // or lacks a function. The answer is kept for the rest of the run.
    static const CairoLibrary *Get();

#define OVERLAY_DECLARE(name) decltype(&::name) name = nullptr;
    OVERLAY_CAIRO_FUNCTIONS(OVERLAY_DECLARE)
#undef OVERLAY_DECLARE

private:
    struct Unloader
    {
        void operator()(void *handle) const;
    };

    static std::unique_ptr<const CairoLibrary> Load();

    std::unique_ptr<void, Unloader> handle_;
};

// Owning handles for Cairo objects, released through the loaded library.
struct CairoDeleter
{
    void operator()(cairo_t *context) const { CairoLibrary::Get()->cairo_destroy(context); }
    void operator()(cairo_surface_t *surface) const
    {
        CairoLibrary::Get()->cairo_surface_destroy(surface);
    }
    void operator()(cairo_pattern_t *pattern) const
    {
        CairoLibrary::Get()->cairo_pattern_destroy(pattern);
    }
};
template <class T> using CairoPtr = std::unique_ptr<T, CairoDeleter>;

} // namespace framework
