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
    // Qt writes its own Motif hints as it creates the window and not again
    // when it shows it (6.4 and 6.8 alike), and they differ from one Qt to
    // the next (6.8 allows every function): the form's buttons decide, and
    // written now they are what the window manager reads.
    SetMotifHints(window, buttons);
    if (!gravity) {
        show();
        return;
    }
    // show() writes WM_NORMAL_HINTS anew, with Qt's own gravity, right before
    // its map request: the gravity goes in between.
    const auto writeGravity = [&] { SetGravity(window, *gravity); };
    {
        const RequestsBeforeMap beforeMap(window.id, writeGravity);
        show();
        if (beforeMap.Ran())
            return;
    }
    // Qt mapped the window some other way: the gravity comes late, and the
    // placement watch moves the frame if the window manager read Qt's.
    writeGravity();
    xcb_flush(window.connection);
}

} // namespace framework::x11
