// SPDX-License-Identifier: MIT

#pragma once

#include <QObject>

#include <functional>

using TObject = QObject;

// An event handler bound from a form description; it takes the sender.
using TNotifyEvent = std::function<void(TObject *Sender)>;
