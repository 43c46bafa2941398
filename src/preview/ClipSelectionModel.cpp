/*
 * Routes selection requests by one flag: while it is clear, a request only calls the callback with
 * a row, and while it is set, the request goes on to the base class and changes the selection.
 */
#include "preview/ClipSelectionModel.h"

namespace brimvale {

ClipSelectionModel::ClipSelectionModel(QAbstractItemModel* model, std::function<void(int row)> choose,
                                       QObject* parent)
    : QItemSelectionModel(model, parent), choose_(std::move(choose)) {}

void ClipSelectionModel::select(const QItemSelection& selection,
                                QItemSelectionModel::SelectionFlags command) {
    if (following_) {
        QItemSelectionModel::select(selection, command);
        return;
    }
    if ((command & (QItemSelectionModel::Select | QItemSelectionModel::Toggle)) == 0 || selection.isEmpty()) {
        return;
    }
    // One clip is chosen at a time: the first of the items asked for.
    const QModelIndexList indexes = selection.indexes();
    // A selection can hold ranges and still yield no selectable index, so first() needs this test.
    if (!indexes.isEmpty()) {
        choose_(indexes.first().row());
    }
}

void ClipSelectionModel::follow(int row) {
    // The flag must be up before the base call, whose index overload comes back through the
    // virtual select() above; otherwise following a row would choose it again.
    following_ = true;
    const QModelIndex index = model()->index(row, 0);
    if (index.isValid()) {
        QItemSelectionModel::select(index, QItemSelectionModel::ClearAndSelect);
    } else {
        QItemSelectionModel::select(QItemSelection(), QItemSelectionModel::Clear);
    }
    following_ = false;
}

} // namespace brimvale
