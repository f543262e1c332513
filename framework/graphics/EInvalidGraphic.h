// SPDX-License-Identifier: MIT

#pragma once

#include "base/Exception.h"

// A file holds no picture that can be decoded and drawn.
class EInvalidGraphic : public framework::Exception
{
public:
    EInvalidGraphic() : framework::Exception(QStringLiteral("画像が不正です")) {}
};
