/*
 * Presents the store's clips as list rows without keeping a copy: reads go back to the store. The
 * store's signals become model resets or row updates, which tell the views what to read again. The
 * only state held here is the selection last shown, which is needed to find the row that loses it.
 */
#include "preview/ClipBrowserModel.h"

#include "platform/PathText.h"
#include "preview/CameraCardPreviewStore.h"
#include "preview/PreviewClipTexts.h"

namespace brimvale {

ClipBrowserModel::ClipBrowserModel(CameraCardPreviewStore& store, QObject* parent)
    : QAbstractListModel(parent), store_(store), shownSelection_(store.selectedClipID()) {
    connect(&store_, &CameraCardPreviewStore::clipsChanged, this, [this] {
        beginResetModel();
        shownSelection_ = store_.selectedClipID();
        endResetModel();
    });
    connect(&store_, &CameraCardPreviewStore::clipChanged, this, [this](int row) {
        if (row >= 0 && row < rowCount()) {
            // No roles are named, which tells views that any of them may have changed.
            emit dataChanged(index(row), index(row));
        }
    });
    connect(&store_, &CameraCardPreviewStore::selectedClipIDChanged, this, &ClipBrowserModel::selectionMoved);
}

int ClipBrowserModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(store_.clips().size());
}

const CameraCardClip* ClipBrowserModel::clipAt(int row) const {
    const auto& clips = store_.clips();
    // The pointer leads into the store's own clips, so it must not be kept across a change to
    // them.
    return row >= 0 && row < static_cast<int>(clips.size()) ? &clips[static_cast<std::size_t>(row)] : nullptr;
}

int ClipBrowserModel::rowOf(const std::string& clipID) const {
    const auto& clips = store_.clips();
    for (std::size_t row = 0; row < clips.size(); ++row) {
        if (clips[row].id == clipID) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

QVariant ClipBrowserModel::data(const QModelIndex& index, int role) const {
    const CameraCardClip* clip = clipAt(index.row());
    if (clip == nullptr) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QString::fromStdString(displayedName(clip->fileName));
    case Qt::AccessibleDescriptionRole:
        return QString::fromStdString(clipInfoLine(*clip));
    case clipIDRole:
        return QString::fromStdString(clip->id);
    case selectedRole:
        // With nothing selected the optional is empty and equals no ID, so the answer is false.
        return store_.selectedClipID() == clip->id;
    default:
        return {};
    }
}

void ClipBrowserModel::selectionMoved() {
    const std::optional<std::string> now = store_.selectedClipID();
    // The row losing the selection and the one gaining it both change: a move from row 2 to row 5
    // updates 2 and 5. An unset ID, or one not in the catalog, has no row and is skipped.
    for (const auto& id : {shownSelection_, now}) {
        if (const int row = id ? rowOf(*id) : -1; row >= 0) {
            emit dataChanged(index(row), index(row), {selectedRole});
        }
    }
    shownSelection_ = now;
}

} // namespace brimvale
