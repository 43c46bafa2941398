/*
 * Builds the help page as a tree of widgets and keeps track of which topic cards stand open.
 * HelpView stacks a header, a strip of workflow tiles and one HelpTopicCard per topic inside a
 * scroll area. The set expandedTopics_ decides what is open: a card whose header is toggled emits
 * toggleRequested instead of changing its own body, HelpView updates the set, then hands the
 * result back to the cards through setExpanded. The free functions build the static parts and know
 * nothing of expansion.
 */
#include "app/HelpWindow.h"

#include "app/ClearScrollArea.h"
#include "app/RoundedPanel.h"
#include "ui/text/ElidedLabel.h"
#include "ui/look/Palette.h"
#include "ui/look/SymbolLabel.h"
#include "ui/look/TextStyle.h"
#include "ui/text/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brimvale {

namespace {

// Shared by the page header and the topic cards, so a change here alters both.
QColor panelFill() {
    return color(NamedColor::white, 0.045);
}
// Outline of the page header and of a collapsed card; outlineColor swaps it for the topic's tint
// while a card is open.
QColor panelStroke() {
    return color(NamedColor::white, 0.085);
}

// A filled circle with a short text in its centre: step numbers, list numbers and bullets.
class Badge final : public QWidget {
public:
    Badge(const QString& text, int diameter, QColor fill, QFont font, QWidget* parent)
        : QWidget(parent), text_(text), fill_(fill) {
        setFixedSize(diameter, diameter);
        // The painter in paintEvent starts with the widget's font, so setting it here is enough to
        // style the text.
        setFont(font);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawEllipse(QRectF(rect()));
        // Bullets pass an empty text and end up as a bare dot.
        if (!text_.isEmpty()) {
            painter.setPen(color(NamedColor::black));
            painter.drawText(rect(), Qt::AlignCenter, text_);
        }
    }

private:
    QString text_;
    QColor fill_;
};

// Makes the multi-line text used across the page. Top alignment keeps the first line in place when
// a layout gives the label more height than its text needs, as happens beside a taller neighbour.
QLabel* wrappedLabel(const QString& text, const QFont& font, const QColor& tint, QWidget* parent) {
    QLabel* label = makePlainLabel(text, parent);
    label->setFont(font);
    setTextColor(label, tint);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QFont heavyDigits(TextStyle style) {
    return textFont(style, QFont::Black, FontDesign::monospacedDigits);
}

// A symbol centred on a rounded tile of its tint.
QWidget* iconTile(const QString& symbol, const QColor& tint, int side, int symbolSide, double radius,
                  QWidget* parent) {
    // The tint's own alpha is dropped and replaced: 0.12 * 255 = 30.6, rounded to 31 of 255. The
    // symbol on top keeps the tint as given.
    auto* tile =
        new RoundedPanel(QColor(tint.red(), tint.green(), tint.blue(), qRound(0.12 * 255)), radius, parent);
    tile->setFixedSize(side, side);
    auto* layout = new QVBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SymbolLabel(symbol, tint, symbolSide, tile), 0, Qt::AlignCenter);
    return tile;
}

QWidget* headerPanel(QWidget* parent) {
    auto* panel = new RoundedPanel(panelFill(), 18, parent);
    panel->setOutline(panelStroke());
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    row->addWidget(iconTile(QStringLiteral("shippingbox.and.arrow.backward.fill"), color(NamedColor::accent),
                            52, 34, 15, panel),
                   0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    QLabel* title = makePlainLabel(QStringLiteral("Brimvale Help"), panel);
    QFont large = textFont(TextStyle::title2, QFont::Bold);
    // Replaces the size that came with the text style; the bold weight stays.
    large.setPixelSize(26);
    title->setFont(large);
    texts->addWidget(title);
    texts->addWidget(
        wrappedLabel(QStringLiteral("A field guide for safe camera-card, media-folder, photo, audio, "
                                    "and editing app library offload."),
                     textFont(TextStyle::callout), color(NamedColor::secondary), panel));
    texts->addWidget(
        wrappedLabel(QStringLiteral("Best practice: select source and destination, check preflight, "
                                    "add to batch, then start copy from the Batch Queue header."),
                     textFont(TextStyle::caption, QFont::DemiBold), color(NamedColor::orange), panel));
    // The stretch of 1 gives the texts all width left over by the icon, which wrapped labels need
    // to break their lines sensibly.
    row->addLayout(texts, 1);
    return panel;
}

QWidget* workflowTile(const WorkflowStep& step, QWidget* parent) {
    auto* tile = new RoundedPanel(color(NamedColor::white, 0.035), 14, parent);
    tile->setOutline(color(NamedColor::white, 0.07));
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    row->addWidget(
        new Badge(step.number, 24, color(NamedColor::accent), heavyDigits(TextStyle::caption), tile), 0,
        Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(wrappedLabel(step.title, textFont(TextStyle::caption, QFont::Bold),
                                  color(NamedColor::primary), tile));
    texts->addWidget(
        wrappedLabel(step.caption, textFont(TextStyle::caption2), color(NamedColor::secondary), tile));
    // Tiles in the strip share one height, so the spare room of a tile with less text gathers
    // here, below the caption, instead of spreading between title and caption.
    texts->addStretch(1);
    row->addLayout(texts, 1);
    return tile;
}

QWidget* workflowStrip(QWidget* parent) {
    auto* strip = new QWidget(parent);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (const WorkflowStep& step : workflowSteps()) {
        // Equal stretch factors let the tiles share the strip's width evenly, however many steps
        // there are.
        row->addWidget(workflowTile(step, strip), 1);
    }
    return strip;
}

// A list item: its marker beside the text's first line.
void addListRow(QVBoxLayout* list, QWidget* marker, int markerTop, const QString& text, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(9);
    auto* markerColumn = new QVBoxLayout;
    // markerTop pushes the marker down to the middle of the text's first line; the stretch below
    // then holds it there when the text wraps onto further lines.
    markerColumn->setContentsMargins(0, markerTop, 0, 0);
    markerColumn->addWidget(marker);
    markerColumn->addStretch(1);
    row->addLayout(markerColumn);
    row->addWidget(wrappedLabel(text, textFont(TextStyle::callout), color(NamedColor::primary), parent), 1);
    // The row layout has no parent until this call; the list takes ownership of it. The marker and
    // the label belong to their parent widget instead.
    list->addLayout(row);
}

// Builds one titled section of a card body. The numbered flag selects counted badges or small
// dots, along with the matching row spacing.
QWidget* helpBlock(const QString& title, const QString& symbol, const std::vector<QString>& items,
                   bool numbered, QWidget* parent) {
    auto* block = new RoundedPanel(color(NamedColor::white, 0.032), 12, parent);
    // Doubles as data: shownBlockTitles reads the section titles back from the object names.
    block->setObjectName(title);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(5);
    heading->addWidget(new SymbolLabel(symbol, color(NamedColor::secondary), 12, block));
    heading->addWidget(
        wrappedLabel(title, textFont(TextStyle::caption, QFont::Bold), color(NamedColor::secondary), block),
        1);
    column->addLayout(heading);
    auto* list = new QVBoxLayout;
    list->setSpacing(numbered ? 8 : 7);
    // Rows are positions: equal texts are shown twice, and every list counts from 1.
    for (std::size_t index = 0; index < items.size(); ++index) {
        QWidget* marker = numbered
                              ? static_cast<QWidget*>(new Badge(QString::number(index + 1), 19,
                                                                color(NamedColor::white, 0.78),
                                                                heavyDigits(TextStyle::caption2), block))
                              : new Badge(QString(), 5, color(NamedColor::secondary, 0.75), QFont(), block);
        // Both offsets put the marker's centre at the same height: a 19 pixel badge at 0 has its
        // centre at 9.5, and a 5 pixel dot at 7 has it at 7 + 2.5 = 9.5.
        addListRow(list, marker, numbered ? 0 : 7, items[index], block);
    }
    column->addLayout(list);
    return block;
}

} // namespace

CardHeaderButton::CardHeaderButton(QWidget* parent) : QAbstractButton(parent) {
    // Checked stands for expanded. Being checkable is also what makes the button emit toggled, on
    // which the card relies.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    // Narrower than its one-line summary: the summary is shortened instead.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setCursor(Qt::PointingHandCursor);
}

// Draws just the keyboard focus ring; the icon, texts and chevron are child widgets that paint
// themselves.
void CardHeaderButton::paintEvent(QPaintEvent*) {
    if (!hasFocus()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color(NamedColor::accent, 0.8), 2));
    // Half of the 2 pixel pen falls outside the path, so the rectangle is inset by 1 on each side
    // to keep the ring from being clipped at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

// Builds both looks of the card at once, the one-line and the wrapped summary as well as the body.
// Later changes of state just show and hide these parts, without creating or deleting widgets.
HelpTopicCard::HelpTopicCard(const HelpTopic& topic, QWidget* parent) : QWidget(parent), topic_(topic) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    panel_ = new RoundedPanel(panelFill(), 16, this);
    outer->addWidget(panel_);
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new CardHeaderButton(panel_);
    // The visible title and summary are separate child labels, so the button carries the same
    // texts itself for assistive tools.
    header_->setAccessibleName(topic.title);
    header_->setAccessibleDescription(topic.summary);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    headerRow->addWidget(iconTile(topic.icon, topic.tint, 38, 20, 11, header_));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    QLabel* title = makePlainLabel(topic.title, header_);
    title->setFont(textFont(TextStyle::headline));
    texts->addWidget(title);
    summaryLine_ = new ElidedLabel(header_, Qt::ElideRight);
    summaryLine_->setFont(textFont(TextStyle::caption));
    setTextColor(summaryLine_, color(NamedColor::secondary));
    summaryLine_->setFullText(topic.summary);
    texts->addWidget(summaryLine_);
    // Sits in the same column as the one-line summary. setExpanded shows one of the two, and a
    // hidden widget takes no room in a layout.
    summaryFull_ =
        wrappedLabel(topic.summary, textFont(TextStyle::caption), color(NamedColor::secondary), header_);
    // Caps the open summary at three lines of its font; text beyond that height is cut off.
    summaryFull_->setMaximumHeight(3 * summaryFull_->fontMetrics().lineSpacing());
    texts->addWidget(summaryFull_);
    headerRow->addLayout(texts, 1);
    headerRow->addSpacing(8);
    chevron_ = new SymbolLabel(QStringLiteral("chevron.down"), color(NamedColor::secondary), 12, header_);
    headerRow->addWidget(chevron_);
    // The whole row is the button: its parts let clicks through to it.
    for (QWidget* part : header_->findChildren<QWidget*>()) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    auto* headerMargin = new QVBoxLayout;
    headerMargin->setContentsMargins(14, 14, 14, 14);
    headerMargin->addWidget(header_);
    column->addLayout(headerMargin);
    // Toggled rather than clicked: assistive tools toggle a checkable button without clicking it.
    connect(header_, &QAbstractButton::toggled, this, [this](bool on) {
        // Tells a user's toggle from one made by setExpanded. On a user's toggle the button
        // changes first, so on differs from expanded_ and a request goes out. setExpanded stores
        // expanded_ before it checks the button, so the two agree and no request loops back.
        if (on != expanded_) {
            emit toggleRequested();
        }
    });

    body_ = new QWidget(panel_);
    auto* blocks = new QVBoxLayout(body_);
    blocks->setContentsMargins(14, 0, 14, 14);
    blocks->setSpacing(14);
    // A section without items is left out entirely, so no heading stands above an empty list.
    if (!topic.steps.empty()) {
        blocks->addWidget(
            helpBlock(QStringLiteral("How To Use"), QStringLiteral("checklist"), topic.steps, true, body_));
    }
    if (!topic.details.empty()) {
        blocks->addWidget(
            helpBlock(QStringLiteral("Details"), QStringLiteral("info.circle"), topic.details, false, body_));
    }
    if (!topic.bestPractices.empty()) {
        blocks->addWidget(helpBlock(QStringLiteral("Best Practices"), QStringLiteral("sparkles"),
                                    topic.bestPractices, false, body_));
    }
    column->addWidget(body_);
    // setExpanded returns early when nothing changes. Starting from true makes the call below run
    // in full, which hides the body and sets the first chevron and outline.
    expanded_ = true;
    setExpanded(false);
}

// Applies a state decided by the caller and emits no request. Repeating the current state costs
// nothing, which lets HelpView call this on every card.
void HelpTopicCard::setExpanded(bool expanded) {
    if (expanded == expanded_) {
        return;
    }
    // Must come before setChecked, whose toggled signal is compared with this value, and before
    // outlineColor, which reads it.
    expanded_ = expanded;
    header_->setChecked(expanded);
    summaryLine_->setVisible(!expanded);
    summaryFull_->setVisible(expanded);
    chevron_->setSymbol(expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                        color(NamedColor::secondary));
    body_->setVisible(expanded);
    panel_->setOutline(outlineColor());
}

// Gives the titles of the sections currently on show, in the order they were created; a collapsed
// card yields an empty list.
QStringList HelpTopicCard::shownBlockTitles() const {
    QStringList titles;
    if (!expanded_) {
        return titles;
    }
    for (const RoundedPanel* block :
         body_->findChildren<RoundedPanel*>(QString(), Qt::FindDirectChildrenOnly)) {
        titles << block->objectName();
    }
    return titles;
}

QColor HelpTopicCard::outlineColor() const {
    if (!expanded_) {
        return panelStroke();
    }
    // Works on a copy, so the topic's tint itself keeps its alpha.
    QColor tint = topic_.tint;
    tint.setAlphaF(0.35f);
    return tint;
}

// The initial set opens two topics. An id in it that matches no topic would simply have no effect.
HelpView::HelpView(QWidget* parent) : QWidget(parent), expandedTopics_{quickStartTopicId, batchQueueTopicId} {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(16);
    column->addWidget(headerPanel(content));
    column->addWidget(workflowStrip(content));
    auto* list = new QVBoxLayout;
    list->setSpacing(10);
    for (const HelpTopic& topic : helpTopics()) {
        auto* card = new HelpTopicCard(topic, content);
        // Cards start out collapsed, so this call does work just for topics in the initial set.
        card->setExpanded(expandedTopics_.count(topic.id) > 0);
        // The id is copied into the lambda, which runs long after the loop's reference has gone.
        connect(card, &HelpTopicCard::toggleRequested, this, [this, id = topic.id] { toggle(id); });
        list->addWidget(card);
        cards_.push_back(card);
    }
    column->addLayout(list);
    // Takes up spare height when the page is shorter than the window, keeping the cards packed at
    // the top.
    column->addStretch(1);
    QScrollArea* area = makeClearScrollArea(content, QStringLiteral("Brimvale Help"), this);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(area);
}

void HelpView::toggle(const QString& topicId) {
    // erase returns how many entries it removed, so one lookup serves both directions. With
    // "quick-start" open it returns 1 and the topic is now closed; at the next toggle it returns 0
    // and the id is inserted again.
    if (expandedTopics_.erase(topicId) == 0) {
        expandedTopics_.insert(topicId);
    }
    // Every card is brought in line with the set, not just the one toggled. Cards are matched by
    // id, so two topics with the same id would open and close together.
    for (HelpTopicCard* card : cards_) {
        card->setExpanded(expandedTopics_.count(card->topic().id) > 0);
    }
}

void HelpView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The wash is translucent, so it needs this solid base. Its middle stop has zero alpha,
    // leaving plain black halfway between the tinted corners.
    painter.fillRect(rect(), color(NamedColor::black));
    QLinearGradient wash(rect().topLeft(), rect().bottomRight());
    wash.setColorAt(0, color(NamedColor::accent, 0.1));
    wash.setColorAt(0.5, color(NamedColor::black, 0));
    wash.setColorAt(1, color(NamedColor::orange, 0.05));
    painter.fillRect(rect(), wash);
}

} // namespace brimvale
