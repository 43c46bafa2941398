#pragma once

#include "preview/MetadataField.h"

#include <QWidget>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace brimvale {

class CameraCardPreviewStore;
class ElidingLabel;

// The selected clip's metadata: name, how it is previewed, its size, then the File, Video or Photo,
// Audio and Camera sections and the relative path. Every text is plain; nothing from the card is read
// as markup.
class ClipInspectorView final : public QWidget {
    Q_OBJECT

public:
    explicit ClipInspectorView(CameraCardPreviewStore& store, QWidget* parent = nullptr);

    // Section titles as shown, in order, with their fields.
    struct ShownSection {
        QString title;
        std::vector<std::pair<QString, QString>> fields;
    };
    std::vector<ShownSection> shownSections() const { return shown_; }
    QString shownPath() const;
    QScrollArea* fieldArea() const { return fieldArea_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void refreshModeText();
    void addSection(const QString& title, const std::vector<MetadataField>& fields);
    void fitFieldArea();

    CameraCardPreviewStore& store_;
    ElidingLabel* name_;
    ElidingLabel* mode_;
    QLabel* size_;
    QScrollArea* fieldArea_;
    QWidget* fieldContent_;
    QVBoxLayout* sections_;
    ElidingLabel* path_;
    std::vector<ShownSection> shown_;
};

} // namespace brimvale
