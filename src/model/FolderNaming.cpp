/*
 * Cleans a proposed folder name, tells why a cleaned name cannot be used, and formats the date
 * part of a camera-roll name.
 */
#include "model/FolderNaming.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace brimvale {

std::string sanitizeFolderName(std::string_view name) {
    // For example, " Day 1/2:A " becomes "Day 1_2_A"; a name of white space alone becomes empty,
    // which folderNameProblem reports.
    QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).trimmed();
    text.replace(QLatin1Char('/'), QLatin1Char('_'));
    text.replace(QLatin1Char(':'), QLatin1Char('_'));
    return text.toStdString();
}

FolderNameProblem folderNameProblem(std::string_view sanitizedName) {
    if (sanitizedName.empty()) {
        return FolderNameProblem::empty;
    }
    if (sanitizedName == "." || sanitizedName == "..") {
        return FolderNameProblem::dotName;
    }
    // Counts bytes, not characters: 128 letters "é" take 256 bytes in UTF-8 and are too long.
    if (sanitizedName.size() > maximumFolderNameBytes) {
        return FolderNameProblem::tooLong;
    }
    return FolderNameProblem::none;
}

std::string cameraRollDatePart(std::chrono::system_clock::time_point date) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(milliseconds.count(), Qt::LocalTime);
    return QLocale::c().toString(local, QStringLiteral("yyyyMMdd")).toStdString();
}

} // namespace brimvale
