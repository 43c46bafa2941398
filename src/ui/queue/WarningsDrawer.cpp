/*
 * Shows the current warnings as a popup list of focusable cards. setWarnings() rebuilds the cards
 * and fixes the list's height, and popUpBelow() then places the drawer by that height, so the
 * warnings have to be set before it opens. RevealFrame animates the body, and the popup resizes
 * itself at each step to follow. The cards layout always ends in a stretch, which the code that
 * counts or looks up cards has to leave out.
 */
#include "ui/queue/WarningsDrawer.h"

#include "ui/behaviour/AccessiblePopup.h"
#include "ui/look/FocusRing.h"
#include "ui/look/Palette.h"
#include "ui/look/RevealFrame.h"
#include "ui/look/SymbolLabel.h"
#include "ui/look/TextStyle.h"
#include "ui/text/PlainText.h"

#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brimvale {

namespace {

// The width of the list itself; with the padding on both sides the drawer is 420 + 28 = 448 wide.
constexpr int drawerWidth = 420;
constexpr int minimumListHeight = 220;
constexpr int maximumListHeight = 460;
constexpr int padding = 14;

// One warning: its scope over its sentence, on orange at 0.08. Each card takes Tab focus and reads as
// its scope and sentence, so the list can be walked and heard without a mouse.
class WarningCard final : public QWidget {
public:
    WarningCard(const GlobalWarningItem& item, QWidget* parent) : QWidget(parent) {
        setFocusPolicy(Qt::StrongFocus);
        // The two labels are joined into one name, so a screen reader landing on the card reads
        // the whole warning.
        setScreenAccessibleName(this,
                                displayText(item.scope) + QStringLiteral(": ") + displayText(item.message));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(3);
        auto* scope = makePlainLabel(displayText(item.scope), this);
        scope->setFont(textFont(TextStyle::caption, QFont::Bold));
        setTextColor(scope, color(NamedColor::secondary));
        auto* message = makePlainLabel(displayText(item.message), this);
        message->setFont(textFont(TextStyle::callout));
        setTextColor(message, color(NamedColor::primary));
        message->setWordWrap(true);
        column->addWidget(scope);
        column->addWidget(message);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(path, color(NamedColor::orange, 0.08));
        if (hasFocus()) {
            drawFocusRing(painter, path);
        }
    }
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        // The list scrolls the card that takes focus into view.
        for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                scroll->ensureWidgetVisible(this, 0, 0);
                break;
            }
        }
        // The focus ring is drawn in paintEvent(), so gaining or losing focus needs a repaint.
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        update();
    }
};

} // namespace

WarningsDrawer::WarningsDrawer(QWidget* parent) : QFrame(parent, Qt::Popup) {
    // Reviewable by a screen reader while it shows: its heading with the count, then its list.
    exposePopupToAccessibility(this);
    // A click on the button that opened the drawer only closes it.
    setAttribute(Qt::WA_NoMouseReplay);
    setAccessibleName(QStringLiteral("Warnings"));
    setFixedWidth(drawerWidth + 2 * padding);
    QPalette dark = palette();
    // The same shade that paintEvent() fills with. The list and the viewport paint their own
    // backgrounds and are given this palette too, so no seam shows between them.
    dark.setColor(QPalette::Window, QColor(28, 28, 30));
    setPalette(dark);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(padding, padding, padding, padding);
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                                      color(NamedColor::orange), 15, body));
    title_ = makePlainLabel({}, body);
    markAccessibleHeading(title_);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(textFont(TextStyle::headline));
    setTextColor(title_, color(NamedColor::orange));
    header->addWidget(title_);
    header->addStretch(1);
    column->addLayout(header);

    scroll_ = new QScrollArea(body);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* list = new QWidget(scroll_);
    list->setAccessibleName(QStringLiteral("Warnings list"));
    list->setAutoFillBackground(true);
    list->setPalette(dark);
    cards_ = new QVBoxLayout(list);
    cards_->setContentsMargins(0, 0, 0, 0);
    cards_->setSpacing(8);
    // Cards are inserted before this stretch, which takes up the spare height when they need less
    // than the minimum.
    cards_->addStretch(1);
    scroll_->setWidget(list);
    scroll_->viewport()->setAutoFillBackground(true);
    scroll_->viewport()->setPalette(dark);
    column->addWidget(scroll_, 1);
    // Opens downward from the button as a drawer does.
    reveal_ = new RevealFrame(body, motion::preflightSpring, RevealFrame::Sizing::grows, this);
    // A fading child of a popup window shows black through it, not the drawer's fill.
    reveal_->setFades(false);
    frame->addWidget(reveal_);
    // The popup is a window with no layout above it to resize it, so it has to follow the growing
    // frame itself. The settled signal brings one more adjustment for the final size.
    connect(reveal_->motion(), &QVariantAnimation::valueChanged, this, [this] { adjustSize(); });
    connect(reveal_, &RevealFrame::settled, this, [this] { adjustSize(); });
}

// The drawer is given its list again on each refresh while it is open. Returning early on an
// unchanged list keeps the cards, and with them the keyboard focus and the scroll position.
void WarningsDrawer::setWarnings(const std::vector<GlobalWarningItem>& warnings) {
    // The extra 1 is the trailing stretch.
    if (warnings == warnings_ && cards_->count() == static_cast<int>(warnings.size()) + 1) {
        return;
    }
    warnings_ = warnings;
    title_->setText(displayText(warningsDrawerTitle(warnings_.size())));
    // Takes items from the front until just the stretch is left. takeAt() hands over the item, and
    // deleting an item does not delete its widget, so both are deleted. This happens at once so
    // that no old card is left when the new ones are measured.
    while (cards_->count() > 1) {
        QLayoutItem* item = cards_->takeAt(0);
        delete item->widget();
        delete item;
    }
    int index = 0;
    for (const GlobalWarningItem& item : warnings_) {
        cards_->insertWidget(index++, new WarningCard(item, scroll_->widget()));
    }
    // As tall as the cards need, within the drawer's bounds; longer lists scroll.
    scroll_->widget()->setFixedWidth(drawerWidth);
    scroll_->widget()->adjustSize();
    const int listHeight = cards_->totalHeightForWidth(drawerWidth);
    // Cards needing 150 get 220, with the stretch filling the rest; cards needing 600 get 460 and
    // scroll.
    scroll_->setFixedHeight(std::clamp(listHeight, minimumListHeight, maximumListHeight));
    adjustSize();
}

QString WarningsDrawer::titleText() const {
    return title_->text();
}

// Expects setWarnings() to have run. The body is revealed once for measuring, collapsed again
// before the window shows, and revealed a second time so that the opening plays on screen.
void WarningsDrawer::popUpBelow(QWidget* anchor) {
    // Placed for its full height, then opened from nothing.
    reveal_->setShown(true);
    adjustSize();
    QPoint place = anchor->mapToGlobal(QPoint(0, anchor->height() + 4));
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // Keeps the drawer on the anchor's screen. With 0 to 1919 available and a width of 448, a
        // button at 1700 gives 1471. The inner max keeps the upper bound from falling below the
        // lower one, which std::clamp requires, when the screen is narrower than the drawer.
        place.setX(std::clamp(place.x(), room.left(), std::max(room.left(), room.right() - width())));
        // If it does not fit below, it goes above the button with the same gap of 4: for a button
        // at 900 and a height of 320, the top is 576. On a screen too short for that it starts at
        // the top edge, so the heading stays in view.
        if (place.y() + height() > room.bottom()) {
            place.setY(std::max(room.top(), anchor->mapToGlobal(QPoint(0, 0)).y() - height() - 4));
        }
    }
    move(place);
    reveal_->setShown(false);
    show();
    reveal_->setShown(true);
    adjustSize();
    // The keyboard starts at the first warning; Escape closes the drawer.
    if (QLayoutItem* first = cards_->itemAt(0); first != nullptr && first->widget() != nullptr) {
        first->widget()->setFocus(Qt::PopupFocusReason);
    }
}

// The last item is the stretch, so three cards make a count of 4 and the valid indexes are 0 to 2.
// Anything else, negative values included, gives null.
QWidget* WarningsDrawer::card(int index) const {
    QLayoutItem* item = index >= 0 && index < cards_->count() - 1 ? cards_->itemAt(index) : nullptr;
    return item != nullptr ? item->widget() : nullptr;
}

void WarningsDrawer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(28, 28, 30));
    painter.setPen(QPen(color(NamedColor::white, 0.12), 1));
    // Inset by half a unit so that the 1-wide line stays inside the window's edge.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace brimvale
