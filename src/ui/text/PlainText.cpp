/*
 * Turns the model's bytes and Qt's strings into escaped screen text and hands that to tooltips,
 * accessible texts and labels. The escaping works on UTF-8 bytes, so a Qt string is taken to bytes
 * and back. Text for an input field skips the escaping, and a dropped file goes the other way,
 * from a URL to path bytes.
 */
#include "ui/text/PlainText.h"

#include "platform/PathText.h"
#include "ui/text/ElidedLabel.h"

#include <QByteArray>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

namespace brimvale {

namespace {

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The accessible description setPlainToolTip wrote last, which a later tooltip may replace.
constexpr char descriptionFromToolTip[] = "brimvaleDescriptionFromToolTip";

} // namespace

QString displayText(std::string_view text) {
    return fromUtf8(displayedName(text));
}

QString displayLines(const TextLines& text) {
    return fromUtf8(displayedLines(text));
}

QString displayPath(const std::filesystem::path& path) {
    return displayText(path.native());
}

QString screenText(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    // Splitting first keeps the line feeds away from displayText(), which would escape them.
    for (QString& line : lines) {
        const QByteArray bytes = line.toUtf8();
        line = displayText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    return lines.join(QLatin1Char('\n'));
}

QString editableText(std::string_view text) {
    return fromUtf8(text);
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    // An explicit rich-text document whose only content is the escaped text.
    QString escaped = screenText(text).toHtmlEscaped();
    // Must follow the escaping, which would turn this tag's own angle brackets into visible text.
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return QStringLiteral("<p style=\"white-space:pre\">") + escaped + QStringLiteral("</p>");
}

void setPlainToolTip(QWidget* widget, const QString& text) {
    widget->setToolTip(plainToolTip(text));
    const QString current = widget->accessibleDescription();
    // The property holds what was last written here. A description that differs from it was set
    // elsewhere and stays; an equal one follows the new tooltip, even to empty.
    if (current.isEmpty() || current == widget->property(descriptionFromToolTip).toString()) {
        const QString description = screenText(text);
        widget->setAccessibleDescription(description);
        widget->setProperty(descriptionFromToolTip, description);
    }
}

void setScreenAccessibleName(QWidget* widget, const QString& text) {
    widget->setAccessibleName(screenText(text));
}

QLabel* makePlainLabel(const QString& text, QWidget* parent, Qt::TextElideMode elide) {
    // Without a parent, the caller owns the label.
    auto* label = new ElidedLabel(parent, elide);
    label->setText(screenText(text));
    return label;
}

std::optional<std::filesystem::path> firstLocalFile(const QMimeData* mimeData) {
    if (mimeData == nullptr || !mimeData->hasUrls()) {
        return std::nullopt;
    }
    for (const QUrl& url : mimeData->urls()) {
        // A file URL that names a host points at another machine, so it is passed over and the
        // search goes on with the next URL.
        if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty()) {
            continue;
        }
        const QString local = url.toLocalFile();
        if (!local.startsWith(QLatin1Char('/'))) {
            continue;
        }
        const QByteArray bytes = QFile::encodeName(local);
        return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    return std::nullopt;
}

} // namespace brimvale
