/*
 * Shows a source's preview beside its preflight badges and an expandable list of summary lines.
 * The constructor builds the fixed widgets once; refresh then copies the model's current state
 * into them and hands any summary to refreshPreflight, which rebuilds badges and lines only when
 * they differ from the last set shown. Clicks on the header or the badges flip preflightExpanded_
 * and go back through refresh, while a click on the thumbnail goes to the model first and then to
 * the opener. Nothing here subscribes to the model, so the owner has to call refresh after a
 * change.
 */
#include "ui/setup/SourceStatusCard.h"

#include "model/AppModel.h"
#include "ui/CameraPreviewOpener.h"
#include "ui/look/CapsuleLabel.h"
#include "ui/text/ElidedLabel.h"
#include "ui/look/Palette.h"
#include "ui/look/RevealFrame.h"
#include "ui/look/TextStyle.h"
#include "ui/setup/PreflightHeaderButton.h"
#include "ui/setup/PreflightPresentation.h"
#include "ui/setup/SourceThumbnailButton.h"
#include "ui/text/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace brimvale {

namespace {

// The badges answer a click anywhere on them as the preflight capsule does.
class BadgeRow final : public QWidget {
public:
    BadgeRow(std::function<void()> onClick, QWidget* parent) : QWidget(parent), onClick_(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release, and only inside the row, so dragging off before letting go cancels the
        // click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            onClick_();
        }
    }

private:
    std::function<void()> onClick_;
};

// An empty kind equals neither constant, so an unknown kind reads "First clip" just as a video
// does.
QString kindTitle(const std::optional<SourcePreviewMediaKind>& kind) {
    if (kind == SourcePreviewMediaKind::audio) {
        return QStringLiteral("First audio");
    }
    if (kind == SourcePreviewMediaKind::photo) {
        return QStringLiteral("First photo");
    }
    return QStringLiteral("First clip");
}

} // namespace

SourceStatusCard::SourceStatusCard(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);
    thumbnail_ = new SourceThumbnailButton(this);
    connect(thumbnail_, &QAbstractButton::clicked, this, [this] { openPreview(); });
    row->addWidget(thumbnail_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    previewTexts_ = new QWidget(this);
    auto* texts = new QVBoxLayout(previewTexts_);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    cameraLabel_ = makePlainLabel({}, previewTexts_);
    cameraLabel_->setFont(textFont(TextStyle::subheadline, QFont::DemiBold));
    setTextColor(cameraLabel_, color(NamedColor::primary));
    clipLine_ = new ElidedLabel(previewTexts_);
    clipLine_->setFont(textFont(TextStyle::caption, std::nullopt, FontDesign::monospaced));
    setTextColor(clipLine_, color(NamedColor::secondary));
    statusLine_ = makePlainLabel({}, previewTexts_);
    statusLine_->setFont(textFont(TextStyle::caption2));
    texts->addWidget(cameraLabel_);
    texts->addWidget(clipLine_);
    texts->addWidget(statusLine_);
    heading->addWidget(previewTexts_, 1);
    heading->addSpacing(12);
    preflightHeader_ = new PreflightHeaderButton(this);
    connect(preflightHeader_, &QAbstractButton::clicked, this,
            [this] { setPreflightExpanded(!preflightExpanded_); });
    heading->addWidget(preflightHeader_, 0, Qt::AlignTop | Qt::AlignRight);
    column->addLayout(heading);

    badgeRow_ = new BadgeRow([this] { setPreflightExpanded(!preflightExpanded_); }, this);
    badges_ = new QHBoxLayout(badgeRow_);
    badges_->setContentsMargins(0, 0, 0, 0);
    badges_->setSpacing(6);
    // This stretch stays last for the card's whole life: it holds the badges to the left, and
    // refreshPreflight counts on it being there when it clears and refills the row.
    badges_->addStretch(1);
    column->addWidget(badgeRow_);

    linesBox_ = new QWidget(this);
    lines_ = new QVBoxLayout(linesBox_);
    lines_->setContentsMargins(0, 0, 0, 0);
    lines_->setSpacing(4);
    linesReveal_ = new RevealFrame(linesBox_, motion::preflightSpring, RevealFrame::Sizing::grows, this);
    column->addWidget(linesReveal_);
    column->addStretch(1);
    row->addLayout(column, 1);
    // Has to come last, since refresh uses the widgets made above without null checks.
    refresh();
}

// The flag is kept even while there is no summary, so a summary that arrives later opens in the
// state last chosen.
void SourceStatusCard::setPreflightExpanded(bool expanded) {
    preflightExpanded_ = expanded;
    refresh();
}

void SourceStatusCard::openPreview() {
    model_.openCameraCardPreviewFromSelectedSource();
    // The model call comes first because the URL is read as its result. Without a URL, or before
    // an opener has been set, no preview is shown.
    if (model_.cameraPreviewSourceURL() && opener_ != nullptr) {
        opener_->showCameraPreview();
    }
}

// Asks the model rather than the widgets, so the answer doesn't depend on an earlier refresh. Keep
// it in step with hasPreview and summary in refresh, or the card could be shown empty.
bool SourceStatusCard::modelHasContent() const {
    return model_.isLoadingSourcePreview() || model_.sourcePreviewHasContent() ||
           model_.preflightSummary().has_value();
}

void SourceStatusCard::refresh() {
    const bool hasPreview = model_.isLoadingSourcePreview() || model_.sourcePreviewHasContent();
    const auto& summary = model_.preflightSummary();

    thumbnail_->setVisible(hasPreview);
    previewTexts_->setVisible(hasPreview);
    if (hasPreview) {
        const bool unavailable = model_.sourcePreviewIsUnavailable();
        const QColor tint = unavailable ? color(NamedColor::orange) : color(NamedColor::secondary);
        // Avoids decoding the same image bytes at each refresh. The empty-symbol test covers the
        // first pass: with no thumbnail in the model, both optionals are empty and equal, and the
        // placeholder would otherwise never be set.
        if (model_.sourcePreviewThumbnail() != shownThumbnail_ || thumbnail_->placeholderSymbol().isEmpty() ||
            thumbnail_->placeholderTint() != tint) {
            shownThumbnail_ = model_.sourcePreviewThumbnail();
            // Stays null when there are no bytes or they can't be decoded, which makes the button
            // draw the placeholder symbol instead.
            QPixmap picture;
            if (shownThumbnail_) {
                picture.loadFromData(*shownThumbnail_);
            }
            thumbnail_->setContent(picture, displayText(model_.sourcePreviewPlaceholderIcon()), tint);
        }
        const auto& camera = model_.sourcePreviewCameraLabel();
        cameraLabel_->setText(camera ? displayText(*camera) : QStringLiteral("Camera source"));
        const auto& clip = model_.sourcePreviewClipName();
        // With neither kind nor name known this gives "First clip: No clip detected".
        clipLine_->setFullText(kindTitle(model_.sourcePreviewMediaKind()) + QStringLiteral(": ") +
                               (clip ? displayText(*clip) : QStringLiteral("No clip detected")));
        statusLine_->setText(displayText(model_.sourcePreviewStatusText()));
        setTextColor(statusLine_, tint);
    }

    preflightHeader_->setVisible(summary.has_value());
    badgeRow_->setVisible(summary.has_value());
    // Leaving lines are pictured as they were, arriving ones as they are now.
    const bool showsLines = summary.has_value() && preflightExpanded_;
    if (!showsLines) {
        linesReveal_->setShown(false);
    }
    if (summary) {
        // Skipped when the summary is gone, so the old badges and lines stay in their layouts,
        // hidden, and needn't be rebuilt if an equal summary comes back.
        refreshPreflight(*summary);
        outline_ = color(severityLook(summary->severity()).tint, 0.35);
    } else {
        outline_ = color(NamedColor::white, 0.06);
    }
    if (showsLines) {
        linesReveal_->setShown(true);
    }
    // outline_ is a plain member read by paintEvent, so a new colour needs an explicit repaint.
    update();
}

void SourceStatusCard::refreshPreflight(const PreflightSummary& summary) {
    // Set ahead of the early return below, because severity isn't part of that comparison.
    preflightHeader_->setState(summary.severity(), preflightExpanded_);

    const std::vector<PreflightBadge> badges = preflightBadges(summary);
    std::vector<PreflightLine> lines;
    // Collapsed means an empty list, so toggling shows up as a difference in lines and needs no
    // separate check.
    if (preflightExpanded_) {
        lines = preflightSummaryLines(summary);
    }
    // Most model changes leave the summary alone: rebuild only what changed.
    if (badges == shownBadges_ && lines == shownLines_) {
        return;
    }
    shownBadges_ = badges;
    shownLines_ = lines;
    // Stops at one item to spare the stretch: three badges make a count of four, hence three
    // passes. A layout item doesn't own its widget, so both are deleted.
    while (badges_->count() > 1) {
        QLayoutItem* item = badges_->takeAt(0);
        delete item->widget();
        delete item;
    }
    // Inserting at 0, 1, 2 and so on keeps the badges in order and pushes the stretch to the end.
    int index = 0;
    for (const PreflightBadge& badge : badges) {
        auto* capsule = new CapsuleLabel(textFont(TextStyle::caption2, QFont::Bold), 7, 3, badgeRow_);
        capsule->setContent(QString::fromLatin1(badge.symbol), displayText(badge.text), color(badge.tint),
                            color(badge.tint, 0.1));
        badges_->insertWidget(index++, capsule);
    }
    QStringList names;
    for (const PreflightBadge& badge : badges) {
        names << displayText(badge.text);
    }
    badgeRow_->setAccessibleName(QStringLiteral("Preflight: ") + names.join(QStringLiteral(", ")));

    // This layout has no stretch to keep, so it is emptied until takeAt returns null.
    while (QLayoutItem* item = lines_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const PreflightLine& line : lines) {
        auto* label = new ElidedLabel(linesBox_);
        if (line.isWarning) {
            label->setFont(textFont(TextStyle::caption2));
            setTextColor(label, color(NamedColor::orange));
        } else {
            label->setFont(textFont(TextStyle::caption, std::nullopt, FontDesign::monospaced));
            setTextColor(label, color(NamedColor::secondary));
        }
        label->setFullText(displayText(line.text));
        lines_->addWidget(label);
    }
}

QStringList SourceStatusCard::previewTexts() const {
    // isHidden reports the widget's own hidden state, not its ancestors', so the texts can be read
    // before the window is shown. The labels keep their old text while hidden, hence the empty
    // list.
    if (previewTexts_->isHidden()) {
        return {};
    }
    return {cameraLabel_->text(), clipLine_->fullText(), statusLine_->text()};
}

QStringList SourceStatusCard::badgeTexts() const {
    QStringList texts;
    if (badgeRow_->isHidden()) {
        return texts;
    }
    for (int index = 0; index < badges_->count(); ++index) {
        // The stretch has no widget; the cast then yields null and the item is passed over.
        if (auto* capsule = qobject_cast<CapsuleLabel*>(badges_->itemAt(index)->widget())) {
            texts << capsule->text();
        }
    }
    return texts;
}

QStringList SourceStatusCard::summaryLines() const {
    QStringList texts;
    if (linesBox_->isHidden()) {
        return texts;
    }
    for (int index = 0; index < lines_->count(); ++index) {
        if (auto* label = qobject_cast<ElidedLabel*>(lines_->itemAt(index)->widget())) {
            // Returns the whole line, even where the label has shortened it on screen.
            texts << label->fullText();
        }
    }
    return texts;
}

bool SourceStatusCard::statusLineIsOrange() const {
    // Reads the colour back from the label, so it depends on setTextColor writing the WindowText
    // role.
    return statusLine_->palette().color(QPalette::WindowText) == color(NamedColor::orange);
}

void SourceStatusCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A one-pixel pen straddles its path, so the half-pixel inset keeps the outline within the
    // widget: at 200 wide the path runs from 0.5 to 199.5.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(shape, color(NamedColor::white, 0.03));
    painter.setPen(QPen(outline_, 1));
    painter.drawPath(shape);
}

} // namespace brimvale
