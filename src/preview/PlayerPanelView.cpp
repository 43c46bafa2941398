/*
 * Builds the player column as two stacked pages, a placeholder with a status line and a clip
 * column, and picks between them from the store's selection. Selection and clip-list signals lead
 * to showSelection, which sets the page, hides the playback parts for a photo and then refreshes
 * the Space shortcut. Focus changes reach updateShortcut directly. The child views get the same
 * store, so the panel hands them no clip data. The store is held by reference and must outlive the
 * panel.
 */
#include "preview/PlayerPanelView.h"

#include "preview/AudioMeterPanel.h"
#include "preview/CameraCardPreviewStore.h"
#include "preview/ClipInspectorView.h"
#include "preview/FocusedButtonPress.h"
#include "preview/PlayerStageView.h"
#include "preview/PlayerTimelineView.h"
#include "preview/PreviewLook.h"
#include "preview/PreviewSymbol.h"
#include "preview/TransportRowView.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStackedLayout>
#include <QTextEdit>
#include <QVBoxLayout>

namespace brimvale {

namespace {

// Whether Space types into the focused control.
bool takesTypedSpace(const QWidget* control) {
    // A qobject_cast of null gives null, so having no focused control at all answers false. A
    // combo box that is not editable also answers false, which leaves Space to the playback
    // shortcut.
    const auto* combo = qobject_cast<const QComboBox*>(control);
    return qobject_cast<const QLineEdit*>(control) != nullptr ||
           qobject_cast<const QTextEdit*>(control) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(control) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(control) != nullptr ||
           (combo != nullptr && combo->isEditable());
}

// The inspector's faint rounded backing.
class InspectorContainer final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        fillPreviewRoundedRect(painter, rect(), 8, previewColor(PreviewTone::white, 0.025));
    }
};

} // namespace

PlayerPanelView::PlayerPanelView(CameraCardPreviewStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    setMinimumWidth(360);
    // Shows one page at a time; isShowingPlaceholder reads its current page rather than asking the
    // store.
    pages_ = new QStackedLayout(this);

    placeholder_ = new QWidget(this);
    auto* placeholderColumn = new QVBoxLayout(placeholder_);
    placeholderColumn->setSpacing(10);
    placeholderColumn->addStretch(1);
    auto* symbol = new QLabel(placeholder_);
    symbol->setTextFormat(Qt::PlainText);
    symbol->setPixmap(previewSymbolPixmap(PreviewSymbol::playRectangle, previewColor(PreviewTone::secondary),
                                          QSize(32, 32), devicePixelRatioF()));
    placeholderColumn->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* headline = new QLabel(QStringLiteral("Select a media file to preview"), placeholder_);
    stylePreviewLabel(headline, PreviewTextStyle::headline, PreviewTone::primary);
    placeholderColumn->addWidget(headline, 0, Qt::AlignHCenter);
    placeholderStatus_ = new QLabel(placeholder_);
    stylePreviewLabel(placeholderStatus_, PreviewTextStyle::subheadline, PreviewTone::secondary);
    placeholderStatus_->setAlignment(Qt::AlignCenter);
    placeholderStatus_->setWordWrap(true);
    placeholderColumn->addWidget(placeholderStatus_);
    placeholderColumn->addStretch(1);
    pages_->addWidget(placeholder_);

    clipColumn_ = new QWidget(this);
    auto* column = new QVBoxLayout(clipColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    stage_ = new PlayerStageView(store_, clipColumn_);
    column->addWidget(stage_);
    timeline_ = new PlayerTimelineView(store_, clipColumn_);
    column->addWidget(timeline_);
    transport_ = new TransportRowView(store_, clipColumn_);
    column->addWidget(transport_);
    meters_ = new AudioMeterPanel(store_, clipColumn_);
    column->addWidget(meters_);
    auto* container = new InspectorContainer(clipColumn_);
    auto* containerColumn = new QVBoxLayout(container);
    containerColumn->setContentsMargins(8, 8, 8, 8);
    containerColumn->setSpacing(8);
    inspector_ = new ClipInspectorView(store_, container);
    containerColumn->addWidget(inspector_);
    column->addWidget(container);
    column->addStretch(1);
    pages_->addWidget(clipColumn_);

    shortcut_ = new QShortcut(QKeySequence(Qt::Key_Space), this);
    // Window-wide, so Space works wherever the focus is in the window; updateShortcut takes it
    // back while a text control has the focus.
    shortcut_->setContext(Qt::WindowShortcut);
    connect(shortcut_, &QShortcut::activated, this, [this] { store_.togglePlayback(); });
    // A text field keeps the space it types.
    connect(qApp, &QApplication::focusChanged, this, &PlayerPanelView::updateShortcut);

    connect(&store_, &CameraCardPreviewStore::selectedClipIDChanged, this, &PlayerPanelView::showSelection);
    connect(&store_, &CameraCardPreviewStore::clipsChanged, this, &PlayerPanelView::showSelection);
    connect(&store_, &CameraCardPreviewStore::playbackStatusTextChanged, this,
            [this] { placeholderStatus_->setText(QString::fromStdString(store_.playbackStatusText())); });
    // The signal reports only later changes, so the first text is read here.
    placeholderStatus_->setText(QString::fromStdString(store_.playbackStatusText()));
    // Has to come last: it uses the pages, the three playback views and the shortcut, which are
    // null until they are built above.
    showSelection();
}

PlayerPanelView::~PlayerPanelView() {
    // Focus moves while the widget part is torn down, after this part is gone.
    disconnect(qApp, nullptr, this, nullptr);
}

bool PlayerPanelView::isShowingPlaceholder() const {
    return pages_->currentWidget() == placeholder_;
}

QString PlayerPanelView::placeholderStatusText() const {
    return placeholderStatus_->text();
}

// A clip's kind never changes in place, so the clip list's element updates need not be followed here.
void PlayerPanelView::showSelection() {
    const CameraCardClip* clip = store_.selectedClip();
    const bool playable = clip != nullptr && clip->mediaKind != SourcePreviewMediaKind::photo;
    // A photo keeps the stage and the inspector and loses these three. Without a clip they are
    // hidden too, on a page that is not showing.
    timeline_->setVisible(playable);
    transport_->setVisible(playable);
    meters_->setVisible(playable);
    pages_->setCurrentWidget(clip != nullptr ? clipColumn_ : placeholder_);
    updateShortcut();
}

void PlayerPanelView::updateShortcut() {
    const CameraCardClip* clip = store_.selectedClip();
    const bool playable = clip != nullptr && clip->mediaKind != SourcePreviewMediaKind::photo;
    // Both conditions are read afresh on each call, so the selection and the focus may change in
    // either order. A disabled shortcut leaves the key to the focused control.
    shortcut_->setEnabled(playable && !takesTypedSpace(QApplication::focusWidget()));
}

void PlayerPanelView::keyPressEvent(QKeyEvent* event) {
    // A true result ends the handling here; otherwise the base class gets the event and can let it
    // travel on to the parent.
    if (!pressFocusedButton(*this, *event)) {
        QWidget::keyPressEvent(event);
    }
}

} // namespace brimvale
