// SPDX-License-Identifier: MIT

#pragma once

#include "graphics/EInvalidGraphic.h"
#include "graphics/TBitmap.h"
#include "graphics/canvas/TDirect2DCanvas.h"
#include "graphics/TWICImage.h"
#include "support/Encode.h"
#include "support/Fixtures.h"
#include "support/Reference.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <optional>

// A picture file loaded as a press loads it, and composed as a press
// composes it over a white image area of 340 x 238: stretched over it all,
// then at half size and 150/255 over its lower-right quarter. Pixels only:
// no window, no button.
class Composition : public testing::Test
{
protected:
    static inline const QString kInvalid = EInvalidGraphic().Message();

    QString Path() const { return folder_.filePath(QStringLiteral("001.JPG")); }

    void Write(const QByteArray &bytes)
    {
        QFile::remove(Path());
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Loads and composes over a white area; the message of the error it
    // ended in, or an empty string when it drew.
    QString Compose()
    {
        area_.emplace(340, 238);
        const TRect whole{0, 0, 340, 238};
        TDirect2DCanvas canvas(area_->Canvas(), whole);
        TWICImage picture;
        try {
            picture.LoadFromFile(Path());
        } catch (const framework::Exception &error) {
            return error.Message();
        }
        canvas.BeginDraw();
        canvas.StretchDraw(whole, picture);
        canvas.StretchDraw(TRect{170, 119, 340, 238}, picture, 150);
        canvas.EndDraw();
        return {};
    }

    const QImage &Area() const { return area_->Image(); }

    static bool AllWhite(const QImage &image) { return AllOf(image, image.rect(), 0xffffffff); }

private:
    QTemporaryDir folder_;
    std::optional<TBitmap> area_;
};
