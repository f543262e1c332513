// SPDX-License-Identifier: MIT

#include <QCoreApplication>

#include <gtest/gtest.h>

// Tests of pixels share one Qt core application object, through which
// Qt's image readers are found.
int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
