#pragma once

#include <QAbstractListModel>

namespace brimvale {

class CameraCardPreviewStore;
struct CameraCardClip;

// The store's clips as a list model: a new catalog resets it, a clip replaced in place (enriched, or
// given its thumbnail) and a change of selection update only their rows.
class ClipBrowserModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { clipIDRole = Qt::UserRole + 1, selectedRole };

    explicit ClipBrowserModel(CameraCardPreviewStore& store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The file name as the item's text (what a screen reader reads), the info line as its description.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The clip of a row, or null.
    const CameraCardClip* clipAt(int row) const;
    int rowOf(const std::string& clipID) const;

private:
    void selectionMoved();

    CameraCardPreviewStore& store_;
    std::optional<std::string> shownSelection_;
};

} // namespace brimvale
