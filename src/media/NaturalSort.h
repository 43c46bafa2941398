#pragma once

#include <QCollator>
#include <string_view>

namespace brimvale {

// The order a file manager shows names in: the user's locale (accented letters among their base
// letters), case ignored, runs of digits compared as numbers (Clip1, clip2, Clip10). Made once per sort:
// a collator is costly to make and must not be shared between threads.
class NaturalOrder final {
public:
    NaturalOrder();
    bool operator()(std::string_view a, std::string_view b) const;

private:
    QCollator collator_;
    // The C locale has no collation of its own: names then compare by case-folded code points.
    bool byCodePoints_ = false;
};

bool naturalLess(std::string_view a, std::string_view b);

} // namespace brimvale
