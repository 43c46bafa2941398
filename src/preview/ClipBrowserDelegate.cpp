/*
 * Sizes and paints one clip as a grid card or a list row, the mode being fixed when the delegate
 * is built. The view asks sizeHint for the room an item takes and calls paint to draw it; both
 * look the clip up in the model by its row. Sizing and painting add up the same gaps and font
 * heights separately, so a change to one must be made in the other too. Rows share one info
 * rectangle and one way of breaking lines, so that both steps wrap the text alike.
 */
#include "preview/ClipBrowserDelegate.h"

#include "platform/PathText.h"
#include "preview/CameraCardClip.h"
#include "preview/ClipBrowserModel.h"
#include "preview/PreviewClipTexts.h"
#include "preview/PreviewLook.h"
#include "preview/PreviewSymbol.h"

#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace brimvale {

namespace {

using previewlook::TextStyle;

QFont nameFont() {
    return previewlook::font(TextStyle::caption, true);
}

QFont infoFont() {
    return previewlook::font(TextStyle::caption2, false, true);
}

QPainterPath rounded(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The picture scaled to fill `area`, cropped where it overflows; otherwise the kind's symbol.
void paintThumbnail(QPainter& painter, const QRectF& area, qreal radius, const CameraCardClip& clip,
                    qreal symbolSide) {
    // The clip path set here ends with the restore, so text and outlines drawn later are not cut
    // to the thumbnail's shape.
    painter.save();
    painter.setClipPath(rounded(area, radius));
    if (!clip.thumbnail.isNull()) {
        const QSizeF image = clip.thumbnail.size();
        // The larger ratio makes the picture cover the area both ways. A 100 x 100 picture in a
        // 200 x 100 area gives max(2, 1) = 2, so the source is 100 x 50, centred from y 25 to 75,
        // and the top and bottom quarters are cropped.
        const qreal scale = std::max(area.width() / image.width(), area.height() / image.height());
        QRectF source(0, 0, area.width() / scale, area.height() / scale);
        source.moveCenter(QPointF(image.width() / 2, image.height() / 2));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(area, clip.thumbnail, source);
    } else {
        painter.fillRect(area, previewlook::whiteAt(0.03));
        QRectF box(0, 0, symbolSide, symbolSide);
        box.moveCenter(area.center());
        paintPreviewSymbol(painter, placeholderSymbol(clip.mediaKind), box, previewlook::secondaryText());
    }
    painter.restore();
}

void drawLine(QPainter& painter, const QRect& rect, const QString& text, const QFont& font,
              const QColor& colour, Qt::TextElideMode elide) {
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(text, elide, rect.width()));
}

void paintFocus(QPainter& painter, const QStyleOptionViewItem& option, const QRectF& shape, qreal radius) {
    if ((option.state & QStyle::State_HasFocus) == 0 || option.widget == nullptr ||
        !option.widget->property(keyboardFocusProperty).toBool()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(option.palette.color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on its path, so moving the path in by 1 keeps the whole stroke
    // inside the shape.
    painter.drawRoundedRect(shape.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

// The first line takes the font's height and each further one a line spacing: three lines take
// height + 2 * lineSpacing. This matches the steps paintRow takes between info lines. Zero lines
// count as one.
int linesHeight(const QFontMetrics& metrics, int lines) {
    return metrics.height() + std::max(0, lines - 1) * metrics.lineSpacing();
}

} // namespace

// QTextLayout chooses the breaks, measured in the info font. sizeHint counts the lines and
// paintRow draws them, so the two must agree on the width they pass.
QStringList ClipBrowserDelegate::rowInfoLines(const QString& info, int width) {
    QTextLayout layout(info, infoFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(info.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    if (lines.isEmpty()) {
        lines.append(QString());
    }
    return lines;
}

ClipBrowserDelegate::ClipBrowserDelegate(const ClipBrowserModel& model, CameraPreviewLayoutMode mode,
                                         QObject* parent)
    : QStyledItemDelegate(parent), model_(model), mode_(mode) {}

// Adds up what paintCard lays out from top to bottom: margin 8, thumbnail 116, gap 6, name, gap 6,
// info line, margin 8. That is 144 plus the two font heights.
int ClipBrowserDelegate::cardHeight() const {
    return 8 + cardThumbnailHeight + 6 + QFontMetrics(nameFont()).height() + 6 +
           QFontMetrics(infoFont()).height() + 8;
}

// Only the left edge and the width count; callers place the lines vertically themselves. For a row
// 400 wide at 0, left is 2 + 110 + 10 = 122 and, as QRect::right() is 399, the width is 399 - 2 -
// 122 = 275. A very narrow row still gets 40.
QRect ClipBrowserDelegate::rowInfoRect(const QRect& row) const {
    const int left = row.left() + 2 + rowThumbnail.width() + 10;
    return {left, 0, std::max(40, row.right() - 2 - left), 0};
}

QSize ClipBrowserDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (mode_ == CameraPreviewLayoutMode::grid) {
        return {cardWidth_, cardHeight()};
    }
    const CameraCardClip* clip = model_.clipAt(index.row());
    // A row spans its view's visible width inside the view's spacing: a wider hint widens every row past it.
    const auto* view = qobject_cast<const QListView*>(option.widget);
    const int width = view != nullptr           ? std::max(1, view->viewport()->width() - 2 * view->spacing())
                      : option.rect.width() > 0 ? option.rect.width()
                                                : 400;
    const QRect info = rowInfoRect(QRect(0, 0, width, 0));
    const QFontMetrics infoMetrics(infoFont());
    // The height follows from how the info line wraps at this width, so it can change with the
    // view's width and with the clip's data. A row without a clip is sized for one info line.
    const int infoHeight = linesHeight(
        infoMetrics,
        clip == nullptr
            ? 1
            : static_cast<int>(
                  rowInfoLines(QString::fromStdString(clipInfoLine(*clip)), info.width()).size()));
    const int text = QFontMetrics(nameFont()).height() + 4 + infoMetrics.height() + 4 + infoHeight;
    // The 3 above and below is the inset paintRow uses. The taller of picture and text decides the
    // rest: with text 50 high the 62 high picture wins and the row is 68.
    return {width, 3 + std::max(rowThumbnail.height(), text) + 3};
}

void ClipBrowserDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const CameraCardClip* clip = model_.clipAt(index.row());
    if (clip == nullptr) {
        return;
    }
    painter->save();
    if (mode_ == CameraPreviewLayoutMode::grid) {
        paintCard(*painter, option, *clip, index.data(ClipBrowserModel::selectedRole).toBool());
    } else {
        paintRow(*painter, option, *clip);
    }
    painter->restore();
}

void ClipBrowserDelegate::paintCard(QPainter& painter, const QStyleOptionViewItem& option,
                                    const CameraCardClip& clip, bool selected) const {
    // Moved in by half a pixel, so that the border, 1 wide and centred on this edge, stays within
    // the item's rectangle.
    const QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setRenderHint(QPainter::Antialiasing);
    const QWidget* widget = option.widget;
    // The accent colour is taken from the widget, so without one even a selected card gets the
    // plain colours.
    const QColor fill =
        selected && widget != nullptr ? previewlook::accentAt(*widget, 0.18) : previewlook::whiteAt(0.03);
    const QColor border =
        selected && widget != nullptr ? previewlook::accentAt(*widget, 0.70) : previewlook::whiteAt(0.08);
    painter.fillPath(rounded(card, 10), fill);
    painter.setPen(QPen(border, 1));
    painter.drawPath(rounded(card, 10));

    const QRect content = option.rect.adjusted(8, 8, -8, -8);
    paintThumbnail(painter, QRectF(content.left(), content.top(), content.width(), cardThumbnailHeight), 8,
                   clip, 26);
    const int nameHeight = QFontMetrics(nameFont()).height();
    const QRect name(content.left(), content.top() + cardThumbnailHeight + 6, content.width(), nameHeight);
    drawLine(painter, name, QString::fromStdString(displayedName(clip.fileName)), nameFont(),
             previewlook::primaryText(), Qt::ElideMiddle);
    // QRect::bottom() is the last pixel row inside the rectangle, hence the 1 added before the gap
    // of 6.
    const QRect info(content.left(), name.bottom() + 1 + 6, content.width(),
                     QFontMetrics(infoFont()).height());
    drawLine(painter, info, QString::fromStdString(clipInfoLine(clip)), infoFont(),
             previewlook::secondaryText(), Qt::ElideRight);
    paintFocus(painter, option, card, 10);
}

void ClipBrowserDelegate::paintRow(QPainter& painter, const QStyleOptionViewItem& option,
                                   const CameraCardClip& clip) const {
    const QRect row = option.rect.adjusted(2, 3, -2, -3);
    const QRectF thumbnail(row.left(), row.center().y() - rowThumbnail.height() / 2.0, rowThumbnail.width(),
                           rowThumbnail.height());
    painter.setRenderHint(QPainter::Antialiasing);
    paintThumbnail(painter, thumbnail, 6, clip, 16);

    // Taken from the full option.rect and not from the inset row, because rowInfoRect adds the
    // side margins of 2 itself.
    QRect text = rowInfoRect(option.rect);
    const QFontMetrics nameMetrics(nameFont());
    const QFontMetrics infoMetrics(infoFont());
    const QStringList infoLines = rowInfoLines(QString::fromStdString(clipInfoLine(clip)), text.width());
    const int infoHeight = linesHeight(infoMetrics, static_cast<int>(infoLines.size()));
    // The same sum as in sizeHint. Starting half of it above the centre keeps the text block
    // centred beside a taller picture.
    const int total = nameMetrics.height() + 4 + infoMetrics.height() + 4 + infoHeight;
    int top = option.rect.center().y() - total / 2;
    drawLine(painter, QRect(text.left(), top, text.width(), nameMetrics.height()),
             QString::fromStdString(displayedName(clip.fileName)), nameFont(), previewlook::primaryText(),
             Qt::ElideMiddle);
    top += nameMetrics.height() + 4;
    drawLine(painter, QRect(text.left(), top, text.width(), infoMetrics.height()),
             QString::fromStdString(displayedName(clip.relativePath)), infoFont(),
             previewlook::secondaryText(), Qt::ElideMiddle);
    top += infoMetrics.height() + 4;
    painter.setFont(infoFont());
    painter.setPen(previewlook::secondaryText());
    // Drawn without eliding, since rowInfoLines has already broken the text for this width.
    for (const QString& line : infoLines) {
        painter.drawText(QRect(text.left(), top, text.width(), infoMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        top += infoMetrics.lineSpacing();
    }
    paintFocus(painter, option, QRectF(option.rect), 6);
}

} // namespace brimvale
