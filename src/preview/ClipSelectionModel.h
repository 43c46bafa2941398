#pragma once

#include <QItemSelectionModel>
#include <functional>

namespace brimvale {

// The store's selected clip as a clip view's selection, the face it shows to assistive tools: they read
// the selected item from it and ask it to select another. The store holds the one selection; a request
// to select an item chooses that clip, as a click on it does, and requests to clear or deselect leave the
// chosen clip as it is. The view's own clicks and keys never reach it (its selection command is no update).
class ClipSelectionModel final : public QItemSelectionModel {
public:
    ClipSelectionModel(QAbstractItemModel* model, std::function<void(int row)> choose, QObject* parent);

    using QItemSelectionModel::select;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;

    // Shows `row` (or nothing, for -1) as the selection.
    void follow(int row);

private:
    std::function<void(int row)> choose_;
    bool following_ = false;
};

} // namespace brimvale
