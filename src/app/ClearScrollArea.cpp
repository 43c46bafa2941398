#include "app/ClearScrollArea.h"

#include <QScrollArea>

namespace brimvale {

QScrollArea* makeClearScrollArea(QWidget* content, const QString& name, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setAccessibleName(name);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    area->setWidget(content);
    // Set after setWidget, which turns the content's own fill on.
    content->setAutoFillBackground(false);
    return area;
}

} // namespace brimvale
