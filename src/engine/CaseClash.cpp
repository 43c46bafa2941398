/*
 * Finds paths that become the same once letter case is ignored, and tests whether a folder would
 * treat such names as one. Both rest on caseFolded, which decodes a name character by character,
 * upper-cases each and encodes it again. The two caseClashes overloads differ only in how they
 * reach a path and share clashesAmong. foldsLetterCase asks the filesystem itself, by creating a
 * file and looking it up under its folded name.
 */
#include "engine/CaseClash.h"

#include "platform/DriveClaim.h"
#include "platform/Interrupted.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cwctype>
#include <fcntl.h>
#include <locale.h>
#include <map>
#include <unistd.h>
#include <unordered_map>

namespace brimvale {

namespace {

// The length of the UTF-8 sequence starting at text[at] and its code point, or 0 when it is not one.
std::size_t decodeUtf8(std::string_view text, std::size_t at, char32_t& point) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        point = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid, so the loop below never reads
    // past it.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if ((byte & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: for C3 A9 the lead leaves 3, and 3 * 64 + 0x29
        // gives 0xE9, which is é.
        point = (point << 6) | (byte & 0x3F);
    }
    return length;
}

void appendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (point >> 6)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

// A fixed UTF-8 character classification, whatever locale the process runs in.
locale_t unicodeLocale() {
    // Created once, on first use, and kept. newlocale returns null on failure, and caseFolded then
    // leaves characters beyond ASCII unchanged.
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

std::string caseFolded(std::string_view name) {
    const locale_t locale = unicodeLocale();
    std::string out;
    out.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        char32_t point = 0;
        const std::size_t length = decodeUtf8(name, at, point);
        if (length == 0) {
            // An invalid byte is copied alone and decoding resumes at the next one, so a bad lead
            // byte does not swallow valid characters after it.
            out.push_back(name[at]);
            ++at;
            continue;
        }
        if (point < 0x80) {
            out.push_back(static_cast<char>(point >= 'a' && point <= 'z' ? point - 'a' + 'A' : point));
        } else if (locale != static_cast<locale_t>(nullptr)) {
            // The result is encoded afresh because its length may differ: the two-byte ı (U+0131)
            // becomes the one-byte I.
            appendUtf8(out, static_cast<char32_t>(::towupper_l(static_cast<wint_t>(point), locale)));
        } else {
            out.append(name.substr(at, length));
        }
        at += length;
    }
    return out;
}

namespace {

// Folded forms are hashed, not kept: a source of many entries holds no second copy of its paths.
template <typename PathAt>
std::vector<std::vector<std::string>> clashesAmong(std::size_t count, const PathAt& pathAt) {
    // A multimap, because two different forms can share a hash; the search below folds the stored
    // entry's path again to tell a real match from a collision.
    std::unordered_multimap<std::size_t, std::size_t> firstOfForm;
    // Keyed by the index of a form's first entry in ascending order, so groups come out in the
    // order of their first members. For A.txt, b, a.TXT it maps 0 to the list 2, which gives the
    // one group A.txt, a.TXT.
    std::map<std::size_t, std::vector<std::size_t>> othersOfFirst;
    for (std::size_t index = 0; index < count; ++index) {
        const std::string folded = caseFolded(pathAt(index));
        const std::size_t hash = std::hash<std::string>{}(folded);
        const auto [begin, end] = firstOfForm.equal_range(hash);
        const auto same = std::find_if(
            begin, end, [&](const auto& seen) { return caseFolded(pathAt(seen.second)) == folded; });
        if (same == end) {
            firstOfForm.emplace(hash, index);
        } else {
            othersOfFirst[same->second].push_back(index);
        }
    }
    std::vector<std::vector<std::string>> groups;
    for (const auto& [first, others] : othersOfFirst) {
        std::vector<std::string>& group = groups.emplace_back(1, pathAt(first));
        for (const std::size_t other : others) {
            group.push_back(pathAt(other));
        }
    }
    return groups;
}

} // namespace

std::vector<std::vector<std::string>> caseClashes(const std::vector<SourceEntry>& entries) {
    return clashesAmong(entries.size(),
                        [&](std::size_t index) -> const std::string& { return entries[index].relativePath; });
}

std::vector<std::vector<std::string>> caseClashes(const SourceList& entries) {
    return clashesAmong(entries.size(),
                        [&](std::size_t index) -> const std::string& { return entries.relativePath(index); });
}

bool foldsLetterCase(const platform::DirectoryHandle& folder) {
    const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
    const std::string name = platform::pendingFileName("case-probe");
    const platform::UniqueFd probe(platform::retryInterrupted([&] {
        // O_EXCL makes the call fail if the name is taken, so no existing file is opened as the
        // probe.
        return ::openat(folder.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
    }));
    if (!probe) {
        platform::throwPosixError(errno, folder.path() / name);
    }
    bool folds = false;
    try {
        folds = folder.statItem(caseFolded(name)).has_value();
    } catch (...) {
        // Without this removal a failed lookup would leave the probe in the folder.
        platform::retryInterrupted([&] { return ::unlinkat(folder.fd(), name.c_str(), 0); });
        throw;
    }
    platform::retryInterrupted([&] { return ::unlinkat(folder.fd(), name.c_str(), 0); });
    return folds;
}

} // namespace brimvale
