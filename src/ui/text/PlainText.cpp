#include "ui/text/PlainText.h"

#include "platform/PathText.h"

#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace brimvale {

QString displayText(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString displayPath(const std::filesystem::path& path) {
    return displayText(displayedName(path.native()));
}

QString displayedNameText(const std::string& name) {
    return displayText(displayedName(name));
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    // An explicit rich-text document whose only content is the escaped text.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return QStringLiteral("<p style=\"white-space:pre\">") + escaped + QStringLiteral("</p>");
}

void setPlainToolTip(QWidget* widget, const QString& text) {
    widget->setToolTip(plainToolTip(text));
}

QLabel* makePlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

std::optional<std::filesystem::path> firstLocalFile(const QMimeData* mimeData) {
    if (mimeData == nullptr || !mimeData->hasUrls()) {
        return std::nullopt;
    }
    for (const QUrl& url : mimeData->urls()) {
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
