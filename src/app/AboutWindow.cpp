/*
 * Builds the About window's content once, in the constructor, as one column of logo, centred texts
 * and feature box inside a scroll area. Two file-local helpers make the labels and the box; both
 * take the parent widget, so that Qt's parent-child ownership frees what they create. Afterwards
 * the view only paints the black ground behind it all.
 */
#include "app/AboutWindow.h"

#include "app/Branding.h"
#include "app/ClearScrollArea.h"
#include "app/RoundedPanel.h"
#include "ui/look/Palette.h"
#include "ui/look/SymbolLabel.h"
#include "ui/look/TextStyle.h"
#include "ui/text/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brimvale {

namespace {

// Wrapping lets a long text such as the tagline break over several lines instead of holding the
// column at its full width.
QLabel* centredLabel(const QString& text, const QFont& font, const QColor& tint, QWidget* parent) {
    QLabel* label = makePlainLabel(text, parent);
    label->setFont(font);
    setTextColor(label, tint);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

QWidget* featureBox(QWidget* parent) {
    struct Feature {
        const char* symbol;
        const char* text;
    };
    // The symbol names are read as Latin-1 and the texts as UTF-8, so only the texts may hold
    // characters beyond Latin-1.
    static constexpr Feature features[] = {
        {"list.bullet.rectangle", "Batch job queue for multiple cards/drives"},
        {"folder.badge.plus", "Per-job destination folder naming (e.g. CAM1)"},
        {"checkmark.shield", "Recursive copy with MD5 / SHA-256 / fast copy modes"},
    };
    auto* box = new RoundedPanel(QColor(30, 30, 30), 12, parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    for (const Feature& feature : features) {
        // The row starts without a parent and gets its owner from addLayout below; its widgets
        // belong to the box from the start.
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(
            new SymbolLabel(QString::fromLatin1(feature.symbol), color(NamedColor::accent), 16, box));
        QLabel* text = makePlainLabel(QString::fromUtf8(feature.text), box);
        text->setFont(textFont(TextStyle::callout));
        text->setWordWrap(true);
        row->addWidget(text, 1);
        column->addLayout(row);
    }
    return box;
}

} // namespace

AboutView::AboutView(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // Together with the outer layout's 12 this puts at least 24 pixels between the view's edge and
    // the content.
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(16);
    column->addWidget(new BrandLogo(120, content), 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(centredLabel(QStringLiteral("Brimvale"), textFont(TextStyle::title2, QFont::Bold),
                                  color(NamedColor::primary), content));
    texts->addWidget(
        centredLabel(QStringLiteral("Secure camera card offload with optional checksum verification"),
                     textFont(TextStyle::subheadline), color(NamedColor::secondary), content));
    // Kept for versionLabel(), but owned by the content widget like the other labels, so it must
    // not be deleted here.
    version_ =
        centredLabel(appVersionText(), textFont(TextStyle::caption), color(NamedColor::secondary), content);
    texts->addWidget(version_);
    column->addLayout(texts);
    column->addWidget(featureBox(content));
    // Takes the spare height of a tall window, so that the items stay together at the top.
    column->addStretch(1);
    outer->addWidget(makeClearScrollArea(content, QStringLiteral("About Brimvale"), this));
}

void AboutView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), color(NamedColor::black));
}

} // namespace brimvale
