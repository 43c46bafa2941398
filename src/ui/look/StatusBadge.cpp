/*
 * Wraps one capsule label in a fixed-size widget. A state change asks statusLabel for a word and
 * colour, stores the pair for style(), and draws the capsule from that same pair, so the two
 * agree.
 */
#include "ui/look/StatusBadge.h"

#include "ui/look/CapsuleLabel.h"
#include "ui/look/TextStyle.h"
#include "ui/text/PlainText.h"

#include <QHBoxLayout>

namespace brimvale {

StatusBadge::StatusBadge(QWidget* parent)
    : QWidget(parent),
      capsule_(new CapsuleLabel(textFont(TextStyle::caption, QFont::DemiBold), 10, 4, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(capsule_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Gives style() a real word before the owner sets the first state.
    setState(BatchJobStatus::queued, false, false);
}

void StatusBadge::setState(BatchJobStatus status, bool verificationCompleted, bool sourceChanged) {
    style_ = statusLabel(status, verificationCompleted, sourceChanged);
    capsule_->setContent({}, displayText(style_.word), color(style_.color), color(style_.color, 0.18));
}

} // namespace brimvale
