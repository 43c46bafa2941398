#include "UiTestSupport.h"
#include "ui/look/ProfessionalProgressBar.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

// The bar drawn on the window's black at half way.
QImage halfWayBar(int width) {
    ProfessionalProgressBar bar;
    bar.resize(width, 14);
    bar.setState(0.5, BatchJobStatus::copying, true);
    QImage image(bar.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    bar.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(ProgressBarLook, TheTrackIsFaintAndTheFillCastsASoftShadowPastItsEnd) {
    const QImage bar = halfWayBar(400);
    // The empty track: the separator colour at 0.14 over black, a faint grey.
    const QColor track = bar.pixelColor(350, 7);
    EXPECT_GE(track.red(), 3);
    EXPECT_LE(track.red(), 10) << "the track is drawn stronger than the separator colour at 0.14";
    // The shadow is blurred: a little of the fill's colour shows in the few points past its end (the
    // fill covers the first 200), then fades into the track.
    int spill = 0;
    for (int x = 200; x < 206; ++x) {
        const QColor shown = bar.pixelColor(x, 12);
        spill +=
            std::max({shown.red() - track.red(), shown.green() - track.green(), shown.blue() - track.blue()});
    }
    EXPECT_GE(spill, 8) << "the shadow ends where the fill ends: it is not blurred";
    EXPECT_EQ(bar.pixelColor(220, 12), track);
}

} // namespace
} // namespace brimvale
