// SPDX-License-Identifier: MIT

#pragma once

#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <xcb/xcb.h>

// Small owning helpers over xcb's C API. Header-only, so that a tool which
// talks to the X server links xcb alone.
namespace framework::xcb {

// xcb hands out replies and events from malloc.
struct FreeDeleter
{
    void operator()(void *reply) const { std::free(reply); }
};
template <class Reply> using ReplyPtr = std::unique_ptr<Reply, FreeDeleter>;

struct Disconnect
{
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
// A connection to an X server; check xcb_connection_has_error before use.
using ConnectionPtr = std::unique_ptr<xcb_connection_t, Disconnect>;

inline xcb_atom_t Atom(xcb_connection_t *connection, std::string_view name)
{
    const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, false, static_cast<uint16_t>(name.size()), name.data()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

inline ReplyPtr<xcb_get_property_reply_t> Property(xcb_connection_t *connection,
                                                   xcb_window_t window, xcb_atom_t property,
                                                   xcb_atom_t type, uint32_t length)
{
    return ReplyPtr<xcb_get_property_reply_t>(xcb_get_property_reply(
        connection, xcb_get_property(connection, false, window, property, type, 0, length),
        nullptr));
}

// A property's value as items of its format; empty when it has another. The
// items lie in the reply, which must outlive them: a temporary is refused.
template <class Item>
std::span<const Item> PropertyItems(const ReplyPtr<xcb_get_property_reply_t> &reply)
{
    if (!reply || reply->format != 8 * sizeof(Item))
        return {};
    return {static_cast<const Item *>(xcb_get_property_value(reply.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / sizeof(Item)};
}
template <class Item>
std::span<const Item> PropertyItems(ReplyPtr<xcb_get_property_reply_t> &&reply) = delete;

} // namespace framework::xcb
