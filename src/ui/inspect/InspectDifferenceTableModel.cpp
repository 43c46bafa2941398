/*
 * Presents a fixed list of file differences to a Qt table view, one row each. The view asks for
 * sizes through rowCount and columnCount, then calls data and headerData once per cell and role;
 * both pick their answer by the Column value. The list is set in the constructor and no method
 * changes it, so the model never has to signal a change. Texts and tints come from the shared
 * helpers.
 */
#include "ui/inspect/InspectDifferenceTableModel.h"

#include "platform/ByteCountFormatter.h"
#include "ui/inspect/InspectCopyTexts.h"
#include "ui/look/Palette.h"
#include "ui/look/TextStyle.h"
#include "ui/text/PlainText.h"

namespace brimvale {

namespace {

// An absent size reads "--", which keeps it apart from a size of zero, since that still goes
// through the formatter.
QString sizeText(const std::optional<std::int64_t>& size) {
    return size ? displayText(platform::formatByteCount(*size)) : QStringLiteral("--");
}

} // namespace

InspectDifferenceTableModel::InspectDifferenceTableModel(std::vector<CopyInspectFileDifference> differences,
                                                         QObject* parent)
    : QAbstractTableModel(parent), differences_(std::move(differences)) {}

int InspectDifferenceTableModel::rowCount(const QModelIndex& parent) const {
    // Qt also asks for the children of a cell; a flat table must answer zero for a valid parent.
    return parent.isValid() ? 0 : static_cast<int>(differences_.size());
}

int InspectDifferenceTableModel::columnCount(const QModelIndex& parent) const {
    // columnTotal stands last in the enum, so its value equals the number of real columns, 5. A
    // new column has to be added before it.
    return parent.isValid() ? 0 : Column::columnTotal;
}

int InspectDifferenceTableModel::columnWidth(Column column) {
    switch (column) {
    case Column::issue:
        return 104;
    case Column::sourceSize:
        return 92;
    case Column::destinationSize:
        return 104;
    case Column::details:
        return 128;
    case Column::file:
    case Column::columnTotal:
        // Zero is not a width to apply: the file column has no fixed one, and columnTotal is not a
        // column.
        break;
    }
    return 0;
}

QVariant InspectDifferenceTableModel::data(const QModelIndex& index, int role) const {
    // The row is checked because it indexes the vector below. The column only selects switch
    // cases, so an unknown one ends in an empty text.
    if (!index.isValid() || index.row() >= static_cast<int>(differences_.size())) {
        return {};
    }
    const CopyInspectFileDifference& difference = differences_[static_cast<std::size_t>(index.row())];
    const auto column = static_cast<Column>(index.column());
    switch (role) {
    case Qt::DisplayRole:
    // A tooltip repeats the cell's text, so a value too long for its column can still be read in
    // full.
    case Qt::ToolTipRole:
        switch (column) {
        case Column::issue:
            return displayText(std::string(rawValue(difference.issue)));
        case Column::file: {
            // Shown as the name's own characters, never as markup.
            const QString path = displayPath(difference.relativePath);
            return role == Qt::ToolTipRole ? plainToolTip(path) : path;
        }
        case Column::sourceSize:
            return sizeText(difference.sourceSize);
        case Column::destinationSize:
            return sizeText(difference.destinationSize);
        case Column::details: {
            const QString detail = difference.detail ? displayText(*difference.detail) : QString();
            // Qt renders a tooltip that looks like HTML as rich text, so the detail takes the same
            // plain route as the path. A difference without a detail gives an empty string.
            return role == Qt::ToolTipRole ? plainToolTip(detail) : detail;
        }
        case Column::columnTotal:
            break;
        }
        return {};
    case Qt::ForegroundRole:
        if (column == Column::issue) {
            return color(inspectIssueTint(difference.issue));
        }
        return column == Column::details ? color(NamedColor::secondary) : color(NamedColor::primary);
    case Qt::FontRole:
        if (column == Column::issue) {
            return textFont(TextStyle::caption2, QFont::DemiBold);
        }
        if (column == Column::file) {
            return textFont(TextStyle::caption2, std::nullopt, FontDesign::monospaced);
        }
        // Digits of equal width let the right-aligned sizes line up from row to row; the details
        // are prose and keep the standard design.
        return textFont(TextStyle::caption2, std::nullopt,
                        column == Column::details ? FontDesign::standard : FontDesign::monospacedDigits);
    case Qt::TextAlignmentRole:
        // The combined flags are passed as a plain int, a form Qt's views accept for this role.
        return static_cast<int>((column == Column::sourceSize || column == Column::destinationSize
                                     ? Qt::AlignRight
                                     : Qt::AlignLeft) |
                                Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant InspectDifferenceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only the column header has content; the row header gets an empty value for every role.
    if (orientation != Qt::Horizontal) {
        return {};
    }
    const auto column = static_cast<Column>(section);
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case Column::issue:
            return QStringLiteral("Issue");
        case Column::file:
            return QStringLiteral("File");
        case Column::sourceSize:
            return QStringLiteral("Source");
        case Column::destinationSize:
            return QStringLiteral("Destination");
        case Column::details:
            return QStringLiteral("Details");
        case Column::columnTotal:
            break;
        }
        return {};
    case Qt::TextAlignmentRole:
        // Has to match the alignment in data(), or a heading would sit apart from its sizes.
        return static_cast<int>((column == Column::sourceSize || column == Column::destinationSize
                                     ? Qt::AlignRight
                                     : Qt::AlignLeft) |
                                Qt::AlignVCenter);
    case Qt::FontRole:
        return textFont(TextStyle::caption2, QFont::DemiBold);
    case Qt::ForegroundRole:
        return color(NamedColor::secondary);
    default:
        return {};
    }
}

} // namespace brimvale
