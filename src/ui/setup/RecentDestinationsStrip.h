#pragma once

#include <QWidget>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QPushButton;

namespace brimvale {

class AppModel;

enum class RecentDestinationRole { primary, backup };

// What a click on a recent destination fills now: the backup while only the primary is set, else the
// primary (replacing it when both are set).
RecentDestinationRole recentDestinationRole(bool hasPrimary, bool hasBackup);
// "Use <place> as <primary|backup> destination"; the place is a path or a folder name as shown.
std::string recentDestinationHelpText(const std::string& place, RecentDestinationRole role);
// The newest five.
std::vector<std::filesystem::path> shownRecentDestinations(const std::vector<std::filesystem::path>& recent);

// The last row of the first-run layout: one button per recent destination folder.
class RecentDestinationsStrip final : public QWidget {
    Q_OBJECT
public:
    explicit RecentDestinationsStrip(AppModel& model, QWidget* parent = nullptr);

    void refresh();
    // The buttons in list order.
    std::vector<QPushButton*> buttons() const;

private:
    void use(const std::filesystem::path& url);

    AppModel& model_;
    std::vector<std::filesystem::path> shown_;
    QHBoxLayout* buttonsRow_ = nullptr;
};

} // namespace brimvale
