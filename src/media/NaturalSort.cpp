/*
 * Orders UTF-8 names for display, so that clip2 comes before Clip10. The constructor looks once at
 * the collator's locale and so picks the route for the calls that follow: the collator itself, or
 * a hand-written comparison that gives the C locale case folding and numeric runs as well.
 */
#include "media/NaturalSort.h"

#include <QString>

namespace brimvale {

namespace {

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Negative, zero or positive as a run of digits at a and b compares by value.
int compareNumbers(const QString& a, qsizetype& i, const QString& b, qsizetype& j) {
    // Skips leading zeros but keeps the last digit: 007 becomes 7 and 000 becomes 0.
    while (i < a.size() && a[i] == u'0' && i + 1 < a.size() && isDigit(a[i + 1])) {
        ++i;
    }
    while (j < b.size() && b[j] == u'0' && j + 1 < b.size() && isDigit(b[j + 1])) {
        ++j;
    }
    qsizetype endA = i;
    qsizetype endB = j;
    while (endA < a.size() && isDigit(a[endA])) {
        ++endA;
    }
    while (endB < b.size() && isDigit(b[endB])) {
        ++endB;
    }
    int result = 0;
    // Without leading zeros the longer run is the larger number. Nothing is converted to an
    // integer, so a long run can't overflow.
    if (endA - i != endB - j) {
        result = endA - i < endB - j ? -1 : 1;
    } else {
        result = QStringView(a).mid(i, endA - i).compare(QStringView(b).mid(j, endB - j));
    }
    // Both indexes leave the runs, so the caller's loop resumes after them.
    i = endA;
    j = endB;
    return result;
}

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool codePointLess(std::string_view first, std::string_view second) {
    const QString a = fromUtf8(first).toCaseFolded();
    const QString b = fromUtf8(second).toCaseFolded();
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            if (const int order = compareNumbers(a, i, b, j); order != 0) {
                return order < 0;
            }
            continue;
        }
        if (a[i] != b[j]) {
            return a[i] < b[j];
        }
        ++i;
        ++j;
    }
    // One name is used up: the one with less left goes first, and equal names give false, as a
    // sort needs.
    return a.size() - i < b.size() - j;
}

} // namespace

NaturalOrder::NaturalOrder() {
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    collator_.setNumericMode(true);
    byCodePoints_ = collator_.locale().language() == QLocale::C;
}

bool NaturalOrder::operator()(std::string_view a, std::string_view b) const {
    return byCodePoints_ ? codePointLess(a, b) : collator_.compare(fromUtf8(a), fromUtf8(b)) < 0;
}

bool naturalLess(std::string_view a, std::string_view b) {
    return NaturalOrder()(a, b);
}

} // namespace brimvale
