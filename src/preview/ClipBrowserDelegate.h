#pragma once

#include "preview/CameraPreviewLayoutMode.h"

#include <QStyledItemDelegate>

namespace brimvale {

class ClipBrowserModel;
struct CameraCardClip;

// Set on a view while its focus came from the keyboard: only then is the current card or row outlined,
// so that a clicked row does not look selected.
inline constexpr char keyboardFocusProperty[] = "keyboardFocus";

// Paints one clip as a grid card or a list row: its picture (or its kind's symbol), its name and its
// info line, all as plain text.
class ClipBrowserDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Card sizes in logical pixels.
    static constexpr int cardMinimumWidth = 180;
    static constexpr int cardSpacing = 10;
    static constexpr int cardThumbnailHeight = 116;
    static constexpr QSize rowThumbnail{110, 62};

    ClipBrowserDelegate(const ClipBrowserModel& model, CameraPreviewLayoutMode mode,
                        QObject* parent = nullptr);

    void setCardWidth(int width) { cardWidth_ = width; }
    int cardHeight() const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // A row's info line, which has no line limit, broken into lines `width` wide between words only: a
    // codec name or a time stays whole.
    static QStringList rowInfoLines(const QString& info, int width);

private:
    void paintCard(QPainter& painter, const QStyleOptionViewItem& option, const CameraCardClip& clip,
                   bool selected) const;
    void paintRow(QPainter& painter, const QStyleOptionViewItem& option, const CameraCardClip& clip) const;
    QRect rowInfoRect(const QRect& row) const;

    const ClipBrowserModel& model_;
    CameraPreviewLayoutMode mode_;
    int cardWidth_ = cardMinimumWidth;
};

} // namespace brimvale
