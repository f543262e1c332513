// SPDX-License-Identifier: MIT

#include "x11/ShowWithHints.h"

#include "x11/DialogMinimise.h"
#include "x11/FrameButtons.h"
#include "x11/RequestsBeforeMap.h"

namespace framework::x11 {

void ShowWithHints(QWindow &handle, const NativeWindow &window, Buttons buttons,
                   std::optional<uint32_t> gravity, const std::function<void()> &show)
{
    new FrameButtons(handle, window, buttons); // owned by the window
    new DialogMinimise(handle, window);        // owned by the window
    // Qt writes its own Motif hints, and they differ from one Qt to the next
    // (6.8 allows every function): the form's buttons decide.
    const auto hints = [&] {
        SetMotifHints(window, buttons);
        if (gravity)
            SetGravity(window, *gravity);
    };
    {
        const RequestsBeforeMap beforeMap(window.id, hints);
        show();
        if (beforeMap.Ran())
            return;
    }
    // Qt mapped the window some other way: the hints come late, and the
    // placement watch moves the frame if the window manager read Qt's.
    hints();
    xcb_flush(window.connection);
}

} // namespace framework::x11
