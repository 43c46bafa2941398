/*
 * Shows the selected clip's name, size, preview mode, metadata sections and path, all read from
 * the store. A change of selection or catalog, or of the selected clip itself, throws the sections
 * away and builds them anew; playback changes renew only the mode text. Each rebuild ends by
 * fitting the height of the scrolling field area to its new content, and so does each resize. The
 * texts put into the sections are also kept in shown_, in the same order.
 */
#include "preview/ClipInspectorView.h"

#include "platform/ByteCountFormatter.h"
#include "platform/PathText.h"
#include "preview/CameraCardPreviewStore.h"
#include "preview/ElidingLabel.h"
#include "preview/PreviewLook.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brimvale {

namespace {

using previewlook::TextStyle;

// A field's box: white at 4.5 % behind a rounded rectangle.
class FieldCell final : public QWidget {
public:
    // The label column has a fixed width, so values line up from cell to cell; the value takes the
    // remaining width through its stretch of 1.
    FieldCell(const MetadataField& field, QWidget* parent) : QWidget(parent) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 6, 8, 6);
        layout->setSpacing(8);
        auto* label = previewlook::plainLabel(QString::fromStdString(field.label),
                                              previewlook::font(TextStyle::caption2, true),
                                              previewlook::secondaryText());
        label->setFixedWidth(64);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        layout->addWidget(label, 0, Qt::AlignTop);
        auto* value = new ElidingLabel(Qt::ElideRight, 2);
        value->setText(QString::fromStdString(field.value));
        value->setFont(previewlook::font(TextStyle::caption2, false, true));
        previewlook::setTextColour(*value, previewlook::primaryText());
        layout->addWidget(value, 1, Qt::AlignTop);
    }

protected:
    // A cell draws its own background, and its child labels are painted over it.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(shape, previewlook::whiteAt(0.045));
    }
};

} // namespace

// The child widgets start without a parent. Adding them to layouts that end up installed on this
// view, or passing them to setWidget, gives them one, and from then on Qt deletes them with the
// view.
ClipInspectorView::ClipInspectorView(CameraCardPreviewStore& store, QWidget* parent)
    : QWidget(parent), store_(store), name_(new ElidingLabel(Qt::ElideMiddle)),
      mode_(new ElidingLabel(Qt::ElideMiddle)),
      size_(previewlook::plainLabel(QString(), previewlook::font(TextStyle::caption, true),
                                    previewlook::secondaryText())),
      fieldArea_(new QScrollArea), fieldContent_(new QWidget), sections_(new QVBoxLayout),
      path_(new ElidingLabel(Qt::ElideMiddle)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    name_->setFont(previewlook::font(TextStyle::headline));
    previewlook::setTextColour(*name_, previewlook::primaryText());
    mode_->setFont(previewlook::font(TextStyle::caption2));
    previewlook::setTextColour(*mode_, previewlook::secondaryText());
    titles->addWidget(name_);
    titles->addWidget(mode_);
    header->addLayout(titles, 1);
    header->addWidget(size_, 0, Qt::AlignTop);
    layout->addLayout(header);

    // The content widget follows the viewport's width, so the fields fill the area and
    // fitFieldArea can work out their height from that width.
    fieldArea_->setWidgetResizable(true);
    fieldArea_->setFrameShape(QFrame::NoFrame);
    fieldArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fieldArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    fieldArea_->setAccessibleName(QStringLiteral("Clip metadata"));
    // Reached with Tab to scroll with the arrow keys, so it shows when it has focus.
    fieldArea_->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; border: 2px solid transparent;"
                       " border-radius: 6px; }"
                       " QScrollArea:focus { border-color: palette(highlight); }") +
        previewlook::scrollBarStyle());
    // With both backgrounds off, the tint painted in paintEvent shows through behind the fields.
    fieldArea_->viewport()->setAutoFillBackground(false);
    fieldContent_->setAutoFillBackground(false);
    auto* content = new QVBoxLayout(fieldContent_);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(8);
    sections_->setContentsMargins(0, 0, 0, 0);
    sections_->setSpacing(8);
    // The sections have a layout of their own above the path row, so rebuild can empty it without
    // touching the path.
    content->addLayout(sections_);
    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(8);
    auto* pathLabel = previewlook::plainLabel(
        QStringLiteral("Path:"), previewlook::font(TextStyle::caption, true), previewlook::primaryText());
    pathLabel->setFixedWidth(76);
    pathRow->addWidget(pathLabel);
    path_->setFont(previewlook::font(TextStyle::caption, false, true));
    previewlook::setTextColour(*path_, previewlook::secondaryText());
    pathRow->addWidget(path_, 1);
    content->addLayout(pathRow);
    // Takes up the spare height when the content is shorter than the area's minimum, so the rows
    // stay at the top.
    content->addStretch();
    fieldArea_->setWidget(fieldContent_);
    layout->addWidget(fieldArea_);

    connect(&store_, &CameraCardPreviewStore::selectedClipIDChanged, this, &ClipInspectorView::rebuild);
    connect(&store_, &CameraCardPreviewStore::clipsChanged, this, &ClipInspectorView::rebuild);
    connect(&store_, &CameraCardPreviewStore::clipChanged, this, [this](int index) {
        const auto& clips = store_.clips();
        // Clips other than the selected one also change, for instance when a thumbnail arrives.
        // Rebuilding only for the selected clip spares needless work, and the range check comes
        // first because the index is used to read the list.
        if (index >= 0 && index < static_cast<int>(clips.size()) &&
            store_.selectedClipID() == clips[static_cast<std::size_t>(index)].id) {
            rebuild();
        }
    });
    // The mode text can change while the clip stays the same, so these two signals leave the
    // sections and their widgets alone.
    connect(&store_, &CameraCardPreviewStore::playbackStatusTextChanged, this,
            &ClipInspectorView::refreshModeText);
    connect(&store_, &CameraCardPreviewStore::playerChanged, this, &ClipInspectorView::refreshModeText);
    // The signals report only later changes, so a clip already selected has to be shown here.
    rebuild();
}

QString ClipInspectorView::shownPath() const {
    return path_->text();
}

// Also called from rebuild, so the mode text is worked out in one place. With no clip selected it
// is empty.
void ClipInspectorView::refreshModeText() {
    const CameraCardClip* clip = store_.selectedClip();
    mode_->setText(clip == nullptr ? QString() : QString::fromStdString(store_.previewModeText(*clip)));
}

void ClipInspectorView::rebuild() {
    // A layout item does not own its widget, so both are deleted. Deleting the section widget
    // takes its title, grid and cells with it. The loop ends when takeAt finds nothing left and
    // returns null.
    while (QLayoutItem* item = sections_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    shown_.clear();
    const CameraCardClip* clip = store_.selectedClip();
    if (clip == nullptr) {
        name_->clear();
        mode_->clear();
        size_->clear();
        path_->clear();
        // Fitted here too, so that the height needed by the previous clip does not remain.
        fitFieldArea();
        return;
    }
    name_->setText(QString::fromStdString(displayedName(clip->fileName)));
    size_->setText(QString::fromStdString(platform::formatByteCount(clip->fileSize)));
    refreshModeText();
    addSection(QStringLiteral("File"), fileMetadataFields(*clip));
    // The kind decides which sections follow File: a video gets Video and Audio, the other kinds
    // one each. There is no default, so a new kind needs its own case to show more than the common
    // sections.
    switch (clip->mediaKind) {
    case SourcePreviewMediaKind::video:
        addSection(QStringLiteral("Video"), videoMetadataFields(*clip));
        addSection(QStringLiteral("Audio"), audioMetadataFields(*clip));
        break;
    case SourcePreviewMediaKind::audio:
        addSection(QStringLiteral("Audio"), audioMetadataFields(*clip));
        break;
    case SourcePreviewMediaKind::photo:
        addSection(QStringLiteral("Photo"), photoMetadataFields(*clip));
        break;
    }
    // Unlike the sections above, which are added whatever their lists hold, Camera is left out
    // when it has no fields, so no bare title appears.
    if (auto camera = cameraMetadataFields(*clip); !camera.empty()) {
        addSection(QStringLiteral("Camera"), camera);
    }
    path_->setText(QString::fromStdString(displayedName(clip->relativePath)));
    fitFieldArea();
}

// Builds one titled section and records the same title, labels and values in shown_. The caller's
// order of calls is the order on screen, as each section goes to the end.
void ClipInspectorView::addSection(const QString& title, const std::vector<MetadataField>& fields) {
    ShownSection shown{title, {}};
    auto* section = new QWidget;
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(previewlook::plainLabel(title, previewlook::font(TextStyle::caption2, true),
                                              previewlook::secondaryText()));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->setColumnMinimumWidth(0, 170);
    grid->setColumnMinimumWidth(1, 170);
    // Equal stretch shares the width beyond the two minimums of 170 evenly between the columns.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    int position = 0;
    for (const MetadataField& field : fields) {
        // Fills the two columns row by row: positions 0, 1 and 2 go to (0, 0), (0, 1) and (1, 0).
        // With five fields the last stands alone in the left column of the third row.
        grid->addWidget(new FieldCell(field, section), position / 2, position % 2, Qt::AlignTop);
        shown.fields.emplace_back(QString::fromStdString(field.label), QString::fromStdString(field.value));
        ++position;
    }
    layout->addLayout(grid);
    sections_->addWidget(section);
    shown_.push_back(std::move(shown));
}

void ClipInspectorView::fitFieldArea() {
    // At least 110 and at most 220 high; more scrolls.
    const int width = std::max(1, fieldArea_->viewport()->width());
    QLayout* layout = fieldContent_->layout();
    // Brings the layout up to date with sections just added or removed before its height is asked
    // for.
    layout->activate();
    const int natural =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : fieldContent_->sizeHint().height();
    // Content 90 high gets an area of 110, 150 gets 150, and 300 gets 220 and scrolls.
    fieldArea_->setFixedHeight(std::clamp(natural, 110, 220));
}

void ClipInspectorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width can wrap the fields differently and so change the height they need.
    fitFieldArea();
}

void ClipInspectorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, previewlook::whiteAt(0.025));
}

} // namespace brimvale
