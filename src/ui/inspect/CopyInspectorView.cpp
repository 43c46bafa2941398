/*
 * Builds the copy-inspection dialog: a header with source and verdict above a stack holding either
 * a waiting page or a scrolled list of cards, one per destination. setState drives it. It drops
 * repeats, stores the new result, derives the verdict from it, and rebuilds the cards when the
 * result differs. Each card reads its entry once, in its constructor, and isn't updated
 * afterwards; a new result means new cards. The tables are built at full height, so the sheet does
 * the scrolling and each table asks it to follow the keyboard's current row.
 */
#include "ui/inspect/CopyInspectorView.h"

#include "ui/inspect/InspectDifferenceTableModel.h"
#include "ui/look/ButtonLook.h"
#include "ui/look/Icons.h"
#include "ui/look/Palette.h"
#include "ui/look/SymbolLabel.h"
#include "ui/look/TextStyle.h"
#include "ui/text/PlainText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace brimvale {

namespace {

// An errors block lists the first six texts; of nine errors, the last three aren't drawn.
constexpr std::size_t shownErrors = 6;
constexpr int tableRowHeight = 24;

// A path the user can select and copy whole, on one line, without a frame.
QLineEdit* selectablePath(const QString& text, const QString& name, const QFont& font, QWidget* parent) {
    auto* line = new QLineEdit(text, parent);
    line->setReadOnly(true);
    line->setFrame(false);
    line->setFont(font);
    // Click focus allows selecting and copying while keeping these lines out of the Tab order.
    line->setFocusPolicy(Qt::ClickFocus);
    line->setAccessibleName(name);
    // Shows the start of a path too long for the line, not its end.
    line->setCursorPosition(0);
    line->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0;"
                                       " color: rgba(235,235,245,0.6); }"));
    setPlainToolTip(line, text);
    return line;
}

QLabel* selectableLabel(const QString& text, QWidget* parent) {
    QLabel* label = makePlainLabel(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A rounded box of its own fill: the metrics and the errors block.
class FilledBox final : public QWidget {
public:
    FilledBox(QColor fill, double radius, QWidget* parent) : QWidget(parent), fill_(fill), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius_, radius_);
        painter.fillPath(path, fill_);
    }

private:
    QColor fill_;
    double radius_;
};

// Returns the box for the caller to lay out and hands back the value label through the reference,
// so the card can read its text later. Both belong to Qt's parent tree, not to the caller.
QWidget* metricBox(const QString& title, const QString& value, QLabel*& valueLabel, QWidget* parent) {
    auto* box = new FilledBox(color(NamedColor::black, 0.18), 8, parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(2);
    auto* caption = makePlainLabel(title, box);
    caption->setFont(textFont(TextStyle::caption2, QFont::DemiBold));
    setTextColor(caption, color(NamedColor::tertiary));
    valueLabel = makePlainLabel(value, box);
    valueLabel->setFont(textFont(TextStyle::caption, QFont::DemiBold, FontDesign::monospacedDigits));
    setTextColor(valueLabel, color(NamedColor::primary));
    column->addWidget(caption);
    column->addWidget(valueLabel);
    return box;
}

// Paths keep their start and end; other texts keep their start.
class DifferenceCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode =
            index.column() == InspectDifferenceTableModel::file ? Qt::ElideMiddle : Qt::ElideRight;
    }
};

// Climbs from the parent upward, so the result is the closest enclosing area, or null for a widget
// that stands in none.
QScrollArea* nearestScrollArea(QWidget* widget) {
    for (QWidget* parent = widget->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(parent)) {
            return area;
        }
    }
    return nullptr;
}

// The differences of one destination; Ctrl+C copies the selected rows as tab-separated text.
QTableView* differenceTable(const CopyInspectDestinationResult& entry, QWidget* parent) {
    auto* table = new QTableView(parent);
    // Model, delegate and copy action are children of the table and are destroyed with it.
    auto* model = new InspectDifferenceTableModel(entry.differences, table);
    table->setModel(model);
    table->setAccessibleName(displayText("Differences, " + entry.title));
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(tableRowHeight);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->setItemDelegate(new DifferenceCellDelegate(table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The table is as tall as its rows; the sheet scrolls, once, around all of its cards.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView* header = table->horizontalHeader();
    header->setHighlightSections(false);
    // Fixed sections can't be dragged; the file column alone is changed to stretch below, so it
    // takes what width the others leave.
    header->setSectionResizeMode(QHeaderView::Fixed);
    for (const auto column :
         {InspectDifferenceTableModel::issue, InspectDifferenceTableModel::sourceSize,
          InspectDifferenceTableModel::destinationSize, InspectDifferenceTableModel::details}) {
        header->resizeSection(column, InspectDifferenceTableModel::columnWidth(column) + 10);
    }
    header->setSectionResizeMode(InspectDifferenceTableModel::file, QHeaderView::Stretch);
    table->setStyleSheet(QStringLiteral(
        "QTableView { background: rgba(0,0,0,0.12); alternate-background-color: rgba(0,0,0,0.12);"
        " border: 1px solid rgba(255,255,255,0.08); border-radius: 10px; color: rgba(255,255,255,0.92);"
        " selection-background-color: rgba(10,132,255,0.45); }"
        "QTableView::item { padding: 0 10px; border-bottom: 1px solid rgba(255,255,255,0.08); }"
        "QTableView:focus { border: 2px solid rgb(10,132,255); }"
        "QHeaderView { background: transparent; border: none; }"
        "QHeaderView::section { background: rgba(255,255,255,0.055); color: rgba(235,235,245,0.6);"
        " border: none; padding: 7px 10px; }"));
    // Fixes the height at header, rows and 4 spare units. With a 30-unit header and ten rows that
    // is 30 + 240 + 4 = 274, so no row needs an inner scroll bar. The count is read once, so the
    // model must already hold its rows here.
    table->setFixedHeight(header->sizeHint().height() + model->rowCount() * tableRowHeight + 4);
    // The row the keyboard moves to is brought into the sheet's view.
    QObject::connect(table->selectionModel(), &QItemSelectionModel::currentChanged, table,
                     [table](const QModelIndex& current) {
                         // Without an enclosing sheet, or when the current row was cleared, there
                         // is nothing to bring into view.
                         QScrollArea* sheet = nearestScrollArea(table);
                         if (sheet == nullptr || !current.isValid()) {
                             return;
                         }
                         const QRect row = table->visualRect(current);
                         // ensureVisible wants coordinates of the widget inside the sheet, so the
                         // cell's centre is mapped from the table's viewport to it. The vertical
                         // margin of a full row height, 24, leaves 12 units beyond the row's edge
                         // on either side.
                         const QPoint centre = table->viewport()->mapTo(sheet->widget(), row.center());
                         sheet->ensureVisible(centre.x(), centre.y(), 0, row.height());
                     });

    auto* copy = new QAction(table);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut acts only while this table has focus, so the tables of several destinations
    // don't compete for it and a path line keeps its own copy.
    copy->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(copy, &QAction::triggered, table, [table] {
        QModelIndexList rowsSelected = table->selectionModel()->selectedRows();
        // The selection model promises no order, so sorting puts the copied lines in table order.
        std::sort(rowsSelected.begin(), rowsSelected.end());
        QStringList lines;
        for (const QModelIndex& row : rowsSelected) {
            QStringList cells;
            for (int column = 0; column < table->model()->columnCount(); ++column) {
                cells << table->model()->index(row.row(), column).data().toString();
            }
            lines << cells.join(QLatin1Char('\t'));
        }
        // An empty selection leaves the clipboard as it was.
        if (!lines.isEmpty()) {
            QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
        }
    });
    table->addAction(copy);
    return table;
}

// Two results count as the same when both are absent, or when the source and the destination ids
// agree in order. File counts, errors and differences aren't compared, so the ids are what tells
// one result from the next.
bool sameResult(const std::optional<CopyInspectResult>& a, const std::optional<CopyInspectResult>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    if (!a) {
        return true;
    }
    if (a->sourceURL != b->sourceURL || a->destinations.size() != b->destinations.size()) {
        return false;
    }
    for (std::size_t index = 0; index < a->destinations.size(); ++index) {
        if (!(a->destinations[index].id == b->destinations[index].id)) {
            return false;
        }
    }
    return true;
}

} // namespace

// Builds the card from top to bottom: title and match text, the two paths, the metrics, the errors
// if there are any, then the table or a line saying there is nothing to list. The labels are kept
// as members so that the text accessors below read what is displayed.
InspectDestinationCard::InspectDestinationCard(const CopyInspectDestinationResult& entry, QWidget* parent)
    : QWidget(parent), look_(inspectDestinationLook(entry)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(new SymbolLabel(QString::fromLatin1(look_.symbol), color(look_.tint), 15, this));
    title_ = makePlainLabel(displayText(look_.text), this);
    title_->setFont(textFont(TextStyle::headline));
    setTextColor(title_, color(NamedColor::primary));
    titleRow->addWidget(title_);
    titleRow->addStretch(1);
    matched_ = makePlainLabel(displayText(inspectMatchedText(entry)), this);
    matched_->setFont(textFont(TextStyle::caption, QFont::DemiBold, FontDesign::monospacedDigits));
    setTextColor(matched_, color(NamedColor::secondary));
    titleRow->addWidget(matched_);
    column->addLayout(titleRow);

    auto* paths = new QVBoxLayout;
    paths->setSpacing(4);
    const QFont pathFont = textFont(TextStyle::caption2, std::nullopt, FontDesign::monospaced);
    paths->addWidget(selectablePath(QStringLiteral("Compared root: ") + displayPath(entry.comparedRootURL),
                                    QStringLiteral("Compared root"), pathFont, this));
    paths->addWidget(
        selectablePath(QStringLiteral("Destination selected: ") + displayPath(entry.destinationURL),
                       QStringLiteral("Destination selected"), pathFont, this));
    column->addLayout(paths);

    auto* metricsRow = new QHBoxLayout;
    metricsRow->setSpacing(12);
    // metricValues returns the values in this order: source, destination, issues.
    const std::pair<QString, QString> metrics[] = {
        {QStringLiteral("Source"), QStringLiteral("%1 files").arg(entry.sourceFileCount)},
        {QStringLiteral("Destination"), QStringLiteral("%1 files").arg(entry.destinationFileCount)},
        {QStringLiteral("Issues"), displayText(inspectIssuesText(entry))},
    };
    for (const auto& [name, value] : metrics) {
        // metricBox sets this through its reference parameter.
        QLabel* valueLabel = nullptr;
        metricsRow->addWidget(metricBox(name, value, valueLabel, this));
        metrics_.push_back(valueLabel);
    }
    metricsRow->addStretch(1);
    column->addLayout(metricsRow);

    if (!entry.errors.empty()) {
        auto* block = new FilledBox(color(NamedColor::orange, 0.1), 8, this);
        auto* lines = new QVBoxLayout(block);
        lines->setContentsMargins(8, 8, 8, 8);
        lines->setSpacing(4);
        for (std::size_t index = 0; index < std::min(entry.errors.size(), shownErrors); ++index) {
            auto* line = new QHBoxLayout;
            line->setSpacing(5);
            line->addWidget(new SymbolLabel(QStringLiteral("exclamationmark.triangle"),
                                            color(NamedColor::orange), 11, block),
                            0, Qt::AlignTop);
            // The text takes the spare width and wraps, while the symbol stays beside its first
            // line.
            QLabel* text = selectableLabel(displayText(entry.errors[index]), block);
            text->setFont(textFont(TextStyle::caption2));
            setTextColor(text, color(NamedColor::orange));
            text->setWordWrap(true);
            line->addWidget(text, 1);
            lines->addLayout(line);
            errors_.push_back(text);
        }
        column->addWidget(block);
    }

    // A card gets either this line or a table. noDifferencesText tests for null because the second
    // case creates no label.
    if (entry.differences.empty()) {
        noDifferences_ = makePlainLabel(displayText(inspectNoDifferencesText(entry)), this);
        noDifferences_->setFont(textFont(TextStyle::callout));
        setTextColor(noDifferences_, color(NamedColor::secondary));
        noDifferences_->setContentsMargins(0, 4, 0, 4);
        column->addWidget(noDifferences_);
    } else {
        table_ = differenceTable(entry, this);
        column->addWidget(table_);
    }
    // An empty optional means no closing line, and showingLineText then gives an empty string.
    if (const auto showing = inspectShowingLine(entry)) {
        showingLine_ = makePlainLabel(displayText(*showing), this);
        showingLine_->setFont(textFont(TextStyle::caption2));
        setTextColor(showingLine_, color(NamedColor::secondary));
        column->addWidget(showingLine_);
    }
}

QString InspectDestinationCard::titleText() const {
    return title_->text();
}

QString InspectDestinationCard::matchedText() const {
    return matched_->text();
}

QStringList InspectDestinationCard::metricValues() const {
    QStringList values;
    for (const QLabel* label : metrics_) {
        values << label->text();
    }
    return values;
}

QStringList InspectDestinationCard::errorTexts() const {
    QStringList texts;
    for (const QLabel* label : errors_) {
        texts << label->text();
    }
    return texts;
}

QString InspectDestinationCard::noDifferencesText() const {
    return noDifferences_ == nullptr ? QString() : noDifferences_->text();
}

QString InspectDestinationCard::showingLineText() const {
    return showingLine_ == nullptr ? QString() : showingLine_->text();
}

void InspectDestinationCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a unit of inset keeps the one-unit outline whole inside the widget instead of losing
    // its outer half at the edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(path, color(NamedColor::white, 0.045));
    painter.setPen(QPen(color(NamedColor::white, 0.08), 1));
    painter.drawPath(path);
}

// Creates both pages and the header once; later calls change texts, colours, visibility and the
// cards. The closing setState call gives the dialog a consistent look before any result arrives.
CopyInspectorView::CopyInspectorView(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Inspect Copy"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(760, 520);
    resize(880, 640);
    setAutoFillBackground(true);
    // Kept as a local copy because the scroll area gets the same palette below.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = makePlainLabel(QStringLiteral("Inspect Copy"), this);
    title->setFont(textFont(TextStyle::title2, QFont::DemiBold));
    setTextColor(title, color(NamedColor::primary));
    sourceLine_ = selectableLabel({}, this);
    sourceLine_->setFont(textFont(TextStyle::caption, std::nullopt, FontDesign::monospaced));
    setTextColor(sourceLine_, color(NamedColor::secondary));
    sourceLine_->setWordWrap(true);
    // Allows two lines and 2 spare units: with a line spacing of 15 the limit is 32. Further lines
    // of a long path are clipped.
    sourceLine_->setMaximumHeight(QFontMetrics(sourceLine_->font()).lineSpacing() * 2 + 2);
    titles->addWidget(title);
    titles->addWidget(sourceLine_);
    header->addLayout(titles, 1);
    headerSpinner_ = new QProgressBar(this);
    // A range of 0 to 0 makes the bar run as a busy indicator, with no value to set.
    headerSpinner_->setRange(0, 0);
    headerSpinner_->setTextVisible(false);
    headerSpinner_->setFixedSize(60, 6);
    headerSpinner_->setAccessibleName(QStringLiteral("Inspecting"));
    header->addWidget(headerSpinner_, 0, Qt::AlignTop);
    verdictSymbol_ = new SymbolLabel(QString(), color(NamedColor::green), 14, this);
    verdictText_ = makePlainLabel({}, this);
    verdictText_->setFont(textFont(TextStyle::callout, QFont::DemiBold));
    header->addWidget(verdictSymbol_, 0, Qt::AlignTop);
    header->addWidget(verdictText_, 0, Qt::AlignTop);
    closeButton_ = new QPushButton(QStringLiteral("Close"), this);
    applyButtonLook(closeButton_, ButtonLook::bordered);
    closeButton_->setIcon(
        symbolIcon(QStringLiteral("xmark.circle.fill"), color(NamedColor::primary), QSize(14, 14)));
    closeButton_->setAccessibleName(QStringLiteral("Close Inspect Copy"));
    // In a dialog push buttons are auto-default, so Enter could otherwise press Close.
    closeButton_->setAutoDefault(false);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(closeButton_, 0, Qt::AlignTop);
    column->addLayout(header);

    content_ = new QStackedWidget(this);
    waiting_ = new QWidget(content_);
    auto* waitingColumn = new QVBoxLayout(waiting_);
    waitingColumn->addStretch(1);
    auto* spinner = new QProgressBar(waiting_);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(160, 6);
    spinner->setAccessibleName(QStringLiteral("Inspecting copy..."));
    waitingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* waitingText = makePlainLabel(QStringLiteral("Inspecting copy..."), waiting_);
    waitingText->setFont(textFont(TextStyle::callout));
    setTextColor(waitingText, color(NamedColor::secondary));
    waitingColumn->addWidget(waitingText, 0, Qt::AlignHCenter);
    waitingColumn->addStretch(1);
    content_->addWidget(waiting_);

    scroll_ = new QScrollArea(content_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The card list follows the viewport's width, which it must because the horizontal bar is off.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab skips the area itself and reaches the tables inside.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setPalette(black);
    scroll_->viewport()->setAutoFillBackground(true);
    content_->addWidget(scroll_);
    column->addWidget(content_, 1);
    // With no result and no inspection running, this selects the waiting page.
    setState(std::nullopt, false);
}

void CopyInspectorView::setState(const std::optional<CopyInspectResult>& result, bool isInspecting) {
    // Calls that change nothing end here, sparing the tables' selection and the scroll position.
    // hasState_ lets the constructor's first call through, whose values may equal the initial
    // members.
    if (hasState_ && isInspecting == isInspecting_ && sameResult(result, result_)) {
        return;
    }
    // Must be worked out before result_ is overwritten, or the two would compare as equal.
    const bool resultChanged = !hasState_ || !sameResult(result, result_);
    hasState_ = true;
    result_ = result;
    isInspecting_ = isInspecting;
    verdict_ = inspectVerdict(result_, isInspecting_);

    sourceLine_->setText(result_ ? displayPath(result_->sourceURL)
                                 : QStringLiteral("Scanning source and destination files..."));
    headerSpinner_->setVisible(verdict_ == InspectVerdict::inspecting);
    const auto look = inspectVerdictLook(verdict_);
    // Without a look for the verdict both widgets are hidden, keeping their previous text;
    // verdictText checks for that.
    verdictSymbol_->setVisible(look.has_value());
    verdictText_->setVisible(look.has_value());
    if (look) {
        verdictSymbol_->setSymbol(QString::fromLatin1(look->symbol), color(look->tint));
        verdictText_->setText(displayText(look->text));
        setTextColor(verdictText_, color(look->tint));
    }
    // A change of isInspecting alone leaves the cards in place. When the result goes away the
    // waiting page covers the old cards, which live on until the next result replaces them.
    if (resultChanged) {
        if (result_) {
            rebuildCards(*result_);
        }
        content_->setCurrentWidget(result_ ? static_cast<QWidget*>(scroll_) : waiting_);
    }
}

void CopyInspectorView::rebuildCards(const CopyInspectResult& result) {
    // The old cards are deleted by setWidget at the end, so the pointers to them are dropped
    // first.
    cards_.clear();
    auto* list = new QWidget(scroll_);
    // Unfilled, so the black viewport shows between the cards.
    list->setAutoFillBackground(false);
    cardsLayout_ = new QVBoxLayout(list);
    cardsLayout_->setContentsMargins(0, 0, 2, 0);
    cardsLayout_->setSpacing(12);
    for (const CopyInspectDestinationResult& entry : result.destinations) {
        auto* card = new InspectDestinationCard(entry, list);
        cardsLayout_->addWidget(card);
        cards_.push_back(card);
    }
    // The stretch takes the leftover height, so a few short cards stay at the top at their own
    // size.
    cardsLayout_->addStretch(1);
    // The old cards go with the widget they lie on.
    scroll_->setWidget(list);
}

QString CopyInspectorView::sourceLineText() const {
    return sourceLine_->text();
}

QString CopyInspectorView::verdictText() const {
    // isHidden tells whether the label itself was hidden, so the answer holds even before the
    // dialog is shown, when isVisible would be false.
    return verdictText_->isHidden() ? QString() : verdictText_->text();
}

bool CopyInspectorView::showsProgress() const {
    // Either indicator counts: the waiting page, or the header's busy bar, which setState switches
    // separately from the page.
    return content_->currentWidget() == waiting_ || !headerSpinner_->isHidden();
}

} // namespace brimvale
