#pragma once

#include "engine/CopyInspectResult.h"

#include <QAbstractTableModel>
#include <vector>

namespace brimvale {

// The differing files of one destination as table rows: Issue, File, Source, Destination, Details.
class InspectDifferenceTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { issue, file, sourceSize, destinationSize, details, columnTotal };

    explicit InspectDifferenceTableModel(std::vector<CopyInspectFileDifference> differences,
                                         QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The column's width in points; the file column takes what is left.
    static int columnWidth(Column column);

private:
    std::vector<CopyInspectFileDifference> differences_;
};

} // namespace brimvale
