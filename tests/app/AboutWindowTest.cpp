/*
 * Checks how the version line is worded when parts are present, blank or missing, then what the
 * About view shows and how the logo is drawn. The view is compared by the texts of its labels in
 * child order. The logo is compared by pixels, with its picture and with the monogram that stands
 * in for it.
 */
#include "app/AboutWindow.h"

#include "app/Branding.h"

#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace brimvale {
namespace {

TEST(Branding, VersionLineFromVersionAndBuild) {
    struct Case {
        std::optional<QString> version;
        std::optional<QString> build;
        QString line;
    };
    // Space around a part is dropped, and a part that is blank counts as missing: a build of one
    // space leaves "Version 1.2". With neither part left, a dash takes the number's place.
    const Case cases[] = {
        {QStringLiteral("1.2"), QStringLiteral("45"), QStringLiteral("Version 1.2 (Build 45)")},
        {QStringLiteral(" 1.2"), QStringLiteral("45\n"), QStringLiteral("Version 1.2 (Build 45)")},
        {QStringLiteral("1.2"), std::nullopt, QStringLiteral("Version 1.2")},
        {QStringLiteral("1.2"), QStringLiteral(" "), QStringLiteral("Version 1.2")},
        {QString(), QStringLiteral("45"), QStringLiteral("Build 45")},
        {std::nullopt, QStringLiteral("45"), QStringLiteral("Build 45")},
        {std::nullopt, std::nullopt, QStringLiteral("Version \u2014")},
        {QStringLiteral("\t"), QString(), QStringLiteral("Version \u2014")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(appVersionText(c.version, c.build), c.line) << c.line.toStdString();
    }
}

TEST(About, ShowsTheMarkNameTaglineVersionAndFeaturesInOrder) {
    AboutView view;
    view.resize(560, 620);
    view.show();
    EXPECT_EQ(view.versionLabel()->text(), appVersionText());
    EXPECT_EQ(view.versionLabel()->text(), QStringLiteral("Version ") + QStringLiteral(BRIMVALE_VERSION));
    auto* logo = view.findChild<BrandLogo*>();
    ASSERT_NE(logo, nullptr);
    EXPECT_TRUE(logo->showsMark());
    EXPECT_EQ(logo->size(), QSize(120, 120));
    QStringList texts;
    // The list follows the order of the child tree, so moving a label there changes the result.
    // Labels without text are skipped.
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            texts << label->text();
        }
    }
    EXPECT_EQ(texts,
              (QStringList{"Brimvale", "Secure camera card offload with optional checksum verification",
                           appVersionText(), "Batch job queue for multiple cards/drives",
                           "Per-job destination folder naming (e.g. CAM1)",
                           "Recursive copy with MD5 / SHA-256 / fast copy modes"}));
    // The logo comes first, above the name.
    EXPECT_LT(logo->mapTo(&view, QPoint()).y(),
              view.findChildren<QLabel*>().first()->mapTo(&view, QPoint()).y());
}

TEST(About, WithoutTheMarkTheTileShowsTheMonogram) {
    // No file exists at this path, so the logo has to fall back to the letters.
    BrandLogo fallback(120, nullptr, QStringLiteral("/nonexistent/brimvale.svg"));
    EXPECT_FALSE(fallback.showsMark());
    BrandLogo mark(120);
    EXPECT_TRUE(mark.showsMark());
    // Drawn without the shadow: the rounded corners stay clear, the centre carries the letters.
    const auto render = [](BrandLogo& logo) {
        logo.setGraphicsEffect(nullptr);
        QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, so pixels the logo does not paint
        // keep the transparent fill.
        logo.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const QImage tile = render(fallback);
    EXPECT_EQ(qAlpha(tile.pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(tile.pixel(60, 10)), 255);
    int bright = 0;
    // Counts light pixels in the 60 by 40 block around the centre, at (60, 60). More than 50 of
    // its 2400 must be light, which asks for lettering but not for one exact font.
    for (int y = 40; y < 80; ++y) {
        for (int x = 30; x < 90; ++x) {
            bright += qGray(tile.pixel(x, y)) > 180 ? 1 : 0;
        }
    }
    EXPECT_GT(bright, 50);
    EXPECT_NE(render(mark), tile);
}

} // namespace
} // namespace brimvale
