#pragma once

#include "engine/SourcePreviewMediaKind.h"

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

namespace brimvale {

// The preview window's monochrome symbols, drawn as vector paths so they take any tint and size.
enum class PreviewSymbol {
    film,
    waveform,
    playRectangle,
    photo,
    filmStack,
    playCircleFill,
    waveformCircleFill,
    backwardEndFill,
    backwardFill,
    playFill,
    pauseFill,
    forwardFill,
    speakerWave2Fill,
    speakerSlashFill,
};

// What stands for a clip without a picture: "film.stack" for video, "waveform" for audio, "photo".
PreviewSymbol placeholderSymbol(SourcePreviewMediaKind kind);

// The name of the platform symbol it stands for ("play.fill").
QString previewSymbolName(PreviewSymbol symbol);

// Draws the symbol fitted and centred in `box`.
void paintPreviewSymbol(QPainter& painter, PreviewSymbol symbol, const QRectF& box, const QColor& tint);
QPixmap previewSymbolPixmap(PreviewSymbol symbol, const QColor& tint, QSize size,
                            qreal devicePixelRatio = 1.0);
QIcon previewSymbolIcon(PreviewSymbol symbol, const QColor& tint, QSize size);

} // namespace brimvale
