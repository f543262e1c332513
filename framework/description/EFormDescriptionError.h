// SPDX-License-Identifier: MIT

#pragma once

#include "base/Exception.h"

// A stored form description that cannot be read or applied.
class EFormDescriptionError : public framework::Exception
{
public:
    using framework::Exception::Exception;
};
