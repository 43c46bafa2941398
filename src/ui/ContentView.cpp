#include "ui/ContentView.h"

#include "model/AppModel.h"
#include "model/BatchJob.h"
#include "ui/behaviour/FocusKeeper.h"
#include "ui/inspect/CopyInspectorView.h"
#include "ui/look/MotionAnimation.h"
#include "ui/look/PanelFrame.h"
#include "ui/look/RevealFrame.h"
#include "ui/queue/QueueSection.h"
#include "ui/setup/SourcePicker.h"
#include "ui/setup/SourceSection.h"
#include "ui/text/PlainText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>

namespace brimvale {

namespace {

// Brings the sizes of `root` and everything shown inside it up to date now, innermost first. Left to
// themselves, layouts settle one event-loop turn per level of nesting, so a parent would measure its
// children's old sizes.
void settleLayouts(QWidget* root) {
    for (QWidget* child : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isHidden() && !child->isWindow()) {
            settleLayouts(child);
        }
    }
    if (root->layout() != nullptr) {
        root->layout()->activate();
    }
}

} // namespace

ContentView::ContentView(AppModel& model, QWidget* parent, CameraPreviewOpener* previewOpener)
    : QWidget(parent), model_(model) {
    setAutoFillBackground(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);

    setupArea_ = new QScrollArea(this);
    setupArea_->setFrameShape(QFrame::NoFrame);
    // Tab goes to the controls inside; the area scrolls to the one that takes focus.
    setupArea_->setFocusPolicy(Qt::NoFocus);
    setupArea_->setWidgetResizable(true);
    setupArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setupArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The setup content paints the window's black itself: a see-through child of a scroll area keeps
    // whatever was drawn under it before, so every change would leave the old picture behind.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setupArea_->setPalette(black);
    setupArea_->viewport()->setAutoFillBackground(true);
    setupContent_ = new QWidget(setupArea_);
    setupContent_->setAutoFillBackground(true);
    auto* setupColumn = new QVBoxLayout(setupContent_);
    setupColumn->setContentsMargins(0, 0, 0, 0);
    setupColumn->setSpacing(18);
    auto* dropPanel = new PanelFrame(setupContent_);
    dropSection_ = new SourceDestinationDropSection(model_, dropTargets_, dropPanel);
    dropPanel->contentLayout()->addWidget(dropSection_);
    setupColumn->addWidget(dropPanel);
    sourcePanel_ = new PanelFrame(setupContent_);
    sourceSection_ = new SourceSection(model_, sourcePanel_);
    sourceSection_->setCameraPreviewOpener(previewOpener);
    sourcePanel_->contentLayout()->addWidget(sourceSection_);
    sourceReveal_ = new RevealFrame(sourcePanel_, motion::layoutSpring, RevealFrame::Sizing::arrivesInPlace,
                                    setupContent_);
    setupColumn->addWidget(sourceReveal_);
    // A setup area taller than its content for a moment of motion leaves the room below the panels.
    setupColumn->addStretch(1);
    setupArea_->setWidget(setupContent_);
    column->addWidget(setupArea_);
    // Qt scrolls a text field in only until its cursor shows, and not at all when focus is handed over
    // or the area shrinks afterwards, which can leave the field's lower edge under the area's: the whole
    // control that has focus comes into view.
    focusFollower_ = connect(qApp, &QApplication::focusChanged, this,
                             [this](QWidget*, QWidget* now) { scrollToShow(now); });
    // Whatever changes the setup content's height (the preflight details opening, the naming fields,
    // a callout) re-sizes the setup area, not only the model's changes.
    setupContent_->installEventFilter(this);

    queuePanel_ = new PanelFrame(this);
    queueSection_ = new QueueSection(model_, queuePanel_, previewOpener);
    queuePanel_->contentLayout()->addWidget(queueSection_);
    // The queue's room follows the setup area's height; only its picture moves in and out.
    queueReveal_ = new RevealFrame(queuePanel_, motion::layoutSpring, RevealFrame::Sizing::fills, this);
    column->addWidget(queueReveal_, 1);
    spacer_ = new QWidget(this);
    spacer_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    column->addWidget(spacer_, 1);
    // A leaving queue keeps its room until its picture has gone.
    connect(queueReveal_, &RevealFrame::settled, this,
            [this] { spacer_->setVisible(queueReveal_->isHidden()); });

    // Eases what is left of the step between the old and the new form's heights from all to nothing;
    // the height it is added to follows the content as it changes meanwhile.
    setupMotion_ = new MotionAnimation(motion::layoutSpring, this);
    connect(setupMotion_, &QVariantAnimation::valueChanged, this, [this] { updateSetupHeight(); });
    connect(setupMotion_, &QAbstractAnimation::finished, this, [this] {
        setupArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        updateSetupHeight();
    });

    connect(&model_, &AppModel::changed, this, [this] { pendingRefresh_.schedule(); });
    refresh();
}

void ContentView::refresh() {
    // Taken as an inspection starts, before the redraw disables Inspect Copy and moves focus off it.
    if (inspector_ == nullptr && inspectorOpener_ == nullptr &&
        (model_.isInspectingCopy() || model_.isShowingCopyInspector())) {
        inspectorOpener_ = window()->focusWidget();
    }
    const FocusKeeper keeper(this, [this](QWidget* lost) { return focusFallback(lost); });
    form_ = mainLayoutForm(model_.selectedSourceURL().has_value(), model_.destinationURL().has_value(),
                           model_.backupDestinationURL().has_value(), !model_.jobs().empty());
    dropSection_->refresh(form_.setupForm);
    sourceReveal_->setShown(form_.showsSourceSection);
    if (form_.showsSourceSection) {
        // The picker shows under the same condition as the section.
        sourceSection_->refresh(true);
    }
    queueReveal_->setShown(form_.showsQueue);
    spacer_->setVisible(queueReveal_->isHidden());
    if (form_.showsQueue) {
        queueSection_->refresh();
    }
    updateSetupHeight();
    syncAlert();
    syncInspector();
}

ContentView::~ContentView() {
    // The widget's own teardown moves focus out of the view, when its parts are already gone.
    disconnect(focusFollower_);
}

void ContentView::syncInspector() {
    if (!model_.isShowingCopyInspector()) {
        if (inspector_ != nullptr) {
            inspector_->close();
        }
        return;
    }
    if (inspector_ == nullptr) {
        auto* sheet = new CopyInspectorView(this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            if (inspector_ == sheet) {
                inspector_ = nullptr;
            }
            if (model_.isShowingCopyInspector()) {
                model_.setShowingCopyInspector(false);
            }
            // Once the window shows the closed sheet's outcome, focus goes back where it came from.
            QPointer<QWidget> opener = inspectorOpener_;
            inspectorOpener_ = nullptr;
            QMetaObject::invokeMethod(
                this,
                [this, opener] {
                    refresh();
                    if (opener != nullptr && FocusKeeper::canHoldFocus(opener)) {
                        opener->setFocus(Qt::OtherFocusReason);
                    }
                },
                Qt::QueuedConnection);
        });
        inspector_ = sheet;
        sheet->setState(model_.copyInspectResult(), model_.isInspectingCopy());
        sheet->open();
        return;
    }
    inspector_->setState(model_.copyInspectResult(), model_.isInspectingCopy());
}

QWidget* ContentView::focusFallback(QWidget* lost) const {
    if (QWidget* inQueue = queueSection_->focusFallback(lost)) {
        return inQueue;
    }
    // One source picker gives way to the other as the layout changes under it: the first-run one to the
    // source section's as a chosen source brings in the compact layout, and back as "Select mounted
    // source" brings back the first-run layout. The user goes on where they were.
    if (qobject_cast<SourcePicker*>(lost) != nullptr) {
        for (SourcePicker* picker : {sourceSection_->picker(), dropSection_->firstRunPicker()}) {
            if (picker != lost && FocusKeeper::canHoldFocus(picker)) {
                return picker;
            }
        }
    }
    // Nothing left to act on in the queue: the next job's setup is the nearest thing to do, in the
    // source section whichever naming fields it shows.
    for (QWidget* next : std::initializer_list<QWidget*>{
             sourceSection_->addToBatchButton(), sourceSection_->folderNameField(),
             sourceSection_->cardLabelField(), sourceSection_->picker()}) {
        if (FocusKeeper::canHoldFocus(next)) {
            return next;
        }
    }
    return nullptr;
}

void ContentView::scrollToShow(QWidget* focused) {
    if (focused == nullptr || !setupContent_->isAncestorOf(focused)) {
        return;
    }
    QScrollBar* bar = setupArea_->verticalScrollBar();
    const int top = focused->mapTo(setupContent_, QPoint(0, 0)).y();
    const int bottom = top + focused->height();
    const int shown = setupArea_->viewport()->height();
    if (top < bar->value()) {
        bar->setValue(top);
    } else if (bottom > bar->value() + shown) {
        bar->setValue(std::min(top, bottom - shown));
    }
}

bool ContentView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == setupContent_ && event->type() == QEvent::LayoutRequest) {
        updateSetupHeight();
    }
    return QWidget::eventFilter(watched, event);
}

void ContentView::updateSetupHeight() {
    if (updatingSetupHeight_) {
        return;
    }
    updatingSetupHeight_ = true;
    const int columnHeight = height() - 40;
    const int contentWidth = std::max(0, width() - 40);
    settleLayouts(setupContent_);
    const int natural = setupContent_->layout()->hasHeightForWidth()
                            ? setupContent_->layout()->totalHeightForWidth(contentWidth)
                            : setupContent_->sizeHint().height();
    const int shown = static_cast<int>(setupAreaHeight(columnHeight, form_, natural));
    const bool newForm = heightForm_.has_value() && *heightForm_ != form_;
    heightForm_ = form_;
    if (newForm && isVisible() && shown != setupArea_->height()) {
        setupStep_ = setupArea_->height() - shown;
        // A scroll bar that came and went on the way would narrow the content for a moment.
        setupArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        updatingSetupHeight_ = false;
        setupMotion_->run(1.0, 0.0);
        return;
    }
    const double remaining = setupMotion_->isRunning() ? setupMotion_->value() : 0.0;
    showSetupHeight(static_cast<int>(std::lround(shown + setupStep_ * remaining)));
    updatingSetupHeight_ = false;
}

void ContentView::showSetupHeight(int height) {
    setupArea_->setFixedHeight(std::max(0, height));
    // The queue takes its new place in this update too: the column's layout has already placed it
    // for the old height when the view's own resize arrives here.
    layout()->invalidate();
    layout()->activate();
    // A control that has focus stays in view as the area's height changes under it.
    scrollToShow(QApplication::focusWidget());
}

QWidget* ContentView::queuePanel() const {
    return queuePanel_;
}

double ContentView::setupAreaHeightShown() const {
    return setupArea_->height();
}

void ContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateSetupHeight();
}

void ContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void ContentView::syncAlert() {
    if (!model_.isShowingAlert()) {
        if (alert_ != nullptr) {
            alert_->close();
        }
        return;
    }
    const QString message = displayLines(model_.alertMessage());
    if (alert_ == nullptr) {
        auto* box = new QMessageBox(this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowTitle(QStringLiteral("Brimvale"));
        box->setIcon(QMessageBox::NoIcon);
        // Messages carry file names; they are never markup.
        box->setTextFormat(Qt::PlainText);
        box->setStandardButtons(QMessageBox::Ok);
        box->setWindowModality(Qt::WindowModal);
        connect(box, &QMessageBox::finished, this, [this, box] {
            // This box is done: a message waiting behind it gets a box of its own.
            if (alert_ == box) {
                alert_ = nullptr;
            }
            if (model_.isShowingAlert()) {
                model_.setShowingAlert(false);
            }
        });
        alert_ = box;
        // Focus on OK itself, named, rather than on the unnamed box around it; Return and Escape close.
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
            // Qt gives focus to the row of buttons as the box becomes active: it passes it on to OK.
            if (auto* buttons = box->findChild<QDialogButtonBox*>()) {
                buttons->setFocusProxy(ok);
            }
            box->open();
            ok->setFocus(Qt::OtherFocusReason);
        } else {
            box->open();
        }
    }
    if (alert_->text() != message) {
        alert_->setText(message);
    }
}

} // namespace brimvale
