/*
 * Builds the two buttons a finished job gets in its row, together with their menus. Nothing is up
 * to date until refresh is called, as the constructor does not call it; refresh then decides which
 * buttons show and what they say. Clicks and menus read the job afresh when used instead of
 * relying on what refresh saw. The report list comes from reportsOf everywhere, so button, help
 * text and menu agree on the order.
 */
#include "ui/queue/JobCompletedActions.h"

#include "model/AppModel.h"
#include "model/BatchJob.h"
#include "platform/PathText.h"
#include "ui/look/Palette.h"
#include "ui/look/RoundIconButton.h"
#include "ui/queue/JobDetailsTexts.h"
#include "ui/text/CheckingDriveText.h"
#include "ui/text/PlainText.h"

#include <QHBoxLayout>
#include <QMenu>
#include <filesystem>
#include <optional>
#include <vector>

namespace brimvale {

namespace {

std::vector<AvailableReport> reportsOf(const BatchJob& job) {
    // The braces fill JobReportLocations by position: primary PDF, primary text, backup PDF,
    // backup text. Swapping two would put a title on the wrong file without a compiler error, as
    // all four have the same type.
    return availableReports(
        {job.pdfReportURL(), job.reportURL(), job.backupPDFReportURL(), job.backupReportURL()});
}

} // namespace

JobCompletedActions::JobCompletedActions(AppModel& model, BatchJob& job, QWidget* parent)
    : QWidget(parent), model_(model), job_(&job) {
    // Laid out as if the buttons sat in the row's header themselves.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    openReport_ = new RoundIconButton(QStringLiteral("doc.text"), color(NamedColor::primary), 28, 13, this);
    openReport_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(openReport_, &QAbstractButton::clicked, this, [this] {
        // The QPointer turns null once the job is destroyed, and this widget may outlive it.
        if (job_ == nullptr) {
            return;
        }
        const auto reports = reportsOf(*job_);
        if (!reports.empty()) {
            model_.openCopyReport(*job_, reports.front().url);
        }
    });
    connect(openReport_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = makeReportMenu();
        // popup returns at once, so the menu must outlast this handler. It deletes itself when
        // closed; otherwise each right-click would leave one more menu under this widget.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(openReport_->mapToGlobal(at));
    });
    layout->addWidget(openReport_);

    revealCopy_ = new RoundIconButton(QStringLiteral("folder"), color(NamedColor::primary), 28, 13, this);
    revealCopy_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(revealCopy_, &QAbstractButton::clicked, this, [this] {
        if (job_ != nullptr) {
            model_.revealCopiedFolders(*job_);
        }
    });
    connect(revealCopy_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = makeRevealMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(revealCopy_->mapToGlobal(at));
    });
    layout->addWidget(revealCopy_);
}

void JobCompletedActions::refresh(bool shown) {
    if (job_ == nullptr) {
        return;
    }
    const BatchJob& job = *job_;
    const auto reports = reportsOf(job);
    // These flags are read back below through isHidden, which reports a button's own state.
    // isVisible would be false for both while this widget is hidden, and the widget would then
    // never show again.
    openReport_->setVisible(shown && !reports.empty());
    revealCopy_->setVisible(shown && (job.resultFolderURL() || job.backupResultFolderURL()));
    // While its drive is asked, a button turns and says so in its name and tooltip; a press then changes
    // nothing. Its width stays that of the symbol, whatever the drive's name.
    const auto show = [&](RoundIconButton* button, JobDriveAction action, const char* name,
                          const QString& help) {
        const std::optional<std::filesystem::path> checking = model_.checkingJobDrive(job, action);
        button->setBusy(checking.has_value());
        const QString spoken = checking
                                   ? checkingDriveText(*checking)
                                   : displayText(completedActionName(name, displayedName(job.folderName())));
        // Set only on a real change, so repeated refreshes do not announce the same name to
        // assistive tools again.
        if (button->accessibleName() != spoken) {
            button->setAccessibleName(spoken);
        }
        setPlainToolTip(button, checking ? spoken : help);
    };
    show(openReport_, JobDriveAction::openReport, "Open Report",
         reports.empty() ? QString() : displayText(openReportHelpText(reports.front())));
    show(revealCopy_, JobDriveAction::revealCopy, "Reveal Copy",
         QStringLiteral("Show copied folders in the file manager. Right-click to choose a destination."));
    // Hidden whole, so the header spaces its neighbours as it would without the buttons.
    setVisible(!openReport_->isHidden() || !revealCopy_->isHidden());
}

QMenu* JobCompletedActions::makeReportMenu() {
    auto* menu = new QMenu(this);
    if (job_ == nullptr) {
        return menu;
    }
    if (addCheckingItem(*menu, JobDriveAction::openReport)) {
        return menu;
    }
    for (const AvailableReport& report : reportsOf(*job_)) {
        // The url is copied into the action, because the list of reports ends with this loop while
        // the menu is used later.
        menu->addAction(displayText(report.title), this, [this, url = report.url] {
            if (job_ != nullptr) {
                model_.openCopyReport(*job_, url);
            }
        });
    }
    return menu;
}

QMenu* JobCompletedActions::makeRevealMenu() {
    auto* menu = new QMenu(this);
    if (job_ == nullptr) {
        return menu;
    }
    if (addCheckingItem(*menu, JobDriveAction::revealCopy)) {
        return menu;
    }
    // A folder that is not set gets no item. The action holds its own copy of the folder, as it
    // runs after this function has returned.
    const auto add = [&](const QString& title, const std::optional<std::filesystem::path>& folder) {
        if (folder) {
            menu->addAction(title, this, [this, folder = *folder] {
                if (job_ != nullptr) {
                    model_.revealCopiedFolders(*job_, folder);
                }
            });
        }
    };
    add(QStringLiteral("Reveal Primary Copy"), job_->resultFolderURL());
    add(QStringLiteral("Reveal Backup Copy"), job_->backupResultFolderURL());
    return menu;
}

// Dereferences job_ without a test, so callers must rule out null first, as both menu makers do. A
// true result means the menu is complete and gets no other items.
bool JobCompletedActions::addCheckingItem(QMenu& menu, JobDriveAction action) const {
    const std::optional<std::filesystem::path> checking = model_.checkingJobDrive(*job_, action);
    if (checking) {
        menu.addAction(checkingDriveText(*checking))->setEnabled(false);
    }
    return checking.has_value();
}

} // namespace brimvale
