#pragma once

#include "engine/SourcePreviewMediaKind.h"

#include <QColor>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace brimvale {

// The line symbols the clip browser shows where it has no picture.
enum class ClipSymbol { film, filmStack, waveform, photo };

// "film.stack" for video, "waveform" for audio, "photo" for photos.
ClipSymbol placeholderSymbol(SourcePreviewMediaKind kind);
// Drawn centred in `box`, `side` logical pixels tall.
void drawClipSymbol(QPainter& painter, ClipSymbol symbol, const QRectF& box, qreal side,
                    const QColor& colour);
QPixmap clipSymbolPixmap(ClipSymbol symbol, qreal side, const QColor& colour, qreal devicePixelRatio = 1.0);

} // namespace brimvale
