/*
 * Offers recently used destination folders as one-click buttons and decides which destination a
 * click fills. refresh() takes the leading entries of the model's list, rebuilds the buttons only
 * when those entries changed, and then rewrites the tooltips and accessible names for the current
 * role. A click posts use(), which works the role out again and sets the backup or the primary
 * folder in the model. Button order and shown_ must stay in step, because refresh() pairs them by
 * index.
 */
#include "ui/setup/RecentDestinationsStrip.h"

#include "model/AppModel.h"
#include "platform/PathText.h"
#include "ui/look/ButtonLook.h"
#include "ui/look/Icons.h"
#include "ui/look/Palette.h"
#include "ui/look/SymbolLabel.h"
#include "ui/look/TextStyle.h"
#include "ui/text/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace brimvale {

namespace {

constexpr std::size_t shownCount = 5;

} // namespace

RecentDestinationRole recentDestinationRole(bool hasPrimary, bool hasBackup) {
    return hasPrimary && !hasBackup ? RecentDestinationRole::backup : RecentDestinationRole::primary;
}

std::string recentDestinationHelpText(const std::string& place, RecentDestinationRole role) {
    return "Use " + place + " as " + (role == RecentDestinationRole::backup ? "backup" : "primary") +
           " destination";
}

// The list is cut from the front, and the minimum keeps the end iterator inside it: eight entries
// give the first five, two give both, and an empty list gives an empty result.
std::vector<std::filesystem::path> shownRecentDestinations(const std::vector<std::filesystem::path>& recent) {
    return {recent.begin(),
            recent.begin() + static_cast<std::ptrdiff_t>(std::min(recent.size(), shownCount))};
}

RecentDestinationsStrip::RecentDestinationsStrip(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setMaximumWidth(820);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(5);
    heading->addWidget(
        new SymbolLabel(QStringLiteral("clock.arrow.circlepath"), color(NamedColor::secondary), 12, this));
    auto* title = makePlainLabel(QStringLiteral("Recent destinations"), this);
    title->setFont(textFont(TextStyle::caption, QFont::DemiBold));
    setTextColor(title, color(NamedColor::secondary));
    heading->addWidget(title);
    heading->addStretch(1);
    column->addLayout(heading);
    buttonsRow_ = new QHBoxLayout;
    buttonsRow_->setSpacing(8);
    // This stretch stays the last item of the row: refresh() inserts buttons before it and stops
    // removing when it alone is left.
    buttonsRow_->addStretch(1);
    column->addLayout(buttonsRow_);
    refresh();
}

void RecentDestinationsStrip::refresh() {
    const std::vector<std::filesystem::path> shown = shownRecentDestinations(model_.recentDestinationURLs());
    setVisible(!shown.empty());
    // Unchanged folders keep their buttons, so keyboard focus and a press in progress survive a
    // refresh.
    if (shown != shown_) {
        shown_ = shown;
        while (buttonsRow_->count() > 1) {
            QLayoutItem* item = buttonsRow_->takeAt(0);
            // A button may still be inside its own click.
            item->widget()->hide();
            item->widget()->deleteLater();
            // takeAt() hands over the layout item but not the button, which still belongs to its
            // parent widget, so the two are freed separately.
            delete item;
        }
        int index = 0;
        for (const std::filesystem::path& url : shown_) {
            auto* button = new QPushButton(displayText(lastPathComponent(url)), this);
            applyButtonLook(button, ButtonLook::bordered, ControlSize::small);
            button->setIcon(
                symbolIcon(QStringLiteral("externaldrive.fill"), color(NamedColor::primary), QSize(12, 12)));
            button->setFont(textFont(TextStyle::caption, QFont::DemiBold));
            // The path is captured by value, since shown_ may have been replaced by the time the
            // posted call runs.
            connect(button, &QPushButton::clicked, this, [this, url] {
                // After the click has ended: the first-run layout may leave under the button.
                QMetaObject::invokeMethod(
                    this, [this, url] { use(url); }, Qt::QueuedConnection);
            });
            buttonsRow_->insertWidget(index++, button);
        }
    }
    // Done outside the rebuild, because setting or clearing a destination changes the role while
    // the folders stay the same.
    const RecentDestinationRole role =
        recentDestinationRole(model_.destinationURL().has_value(), model_.backupDestinationURL().has_value());
    const std::vector<QPushButton*> current = buttons();
    for (std::size_t index = 0; index < current.size(); ++index) {
        const std::string name = displayedName(lastPathComponent(shown_[index]));
        setPlainToolTip(current[index], displayText(recentDestinationHelpText(
                                            displayPath(shown_[index]).toStdString(), role)));
        current[index]->setAccessibleName(displayText(recentDestinationHelpText(name, role)));
    }
}

std::vector<QPushButton*> RecentDestinationsStrip::buttons() const {
    std::vector<QPushButton*> result;
    for (int index = 0; index < buttonsRow_->count(); ++index) {
        if (auto* button = qobject_cast<QPushButton*>(buttonsRow_->itemAt(index)->widget())) {
            result.push_back(button);
        }
    }
    return result;
}

void RecentDestinationsStrip::use(const std::filesystem::path& url) {
    // The role is read when the posted call runs, so it follows the model's state at that moment
    // and not the tooltip's wording.
    if (recentDestinationRole(model_.destinationURL().has_value(),
                              model_.backupDestinationURL().has_value()) == RecentDestinationRole::backup) {
        model_.setBackupDestinationFolder(url);
    } else {
        model_.setDestinationFolder(url);
    }
}

} // namespace brimvale
