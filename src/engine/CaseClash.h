#pragma once

#include "engine/SourceEntry.h"
#include "engine/SourceList.h"
#include "platform/DirectoryHandle.h"

#include <string>
#include <string_view>
#include <vector>

namespace brimvale {

// A name as a filesystem that ignores letter case compares it: each UTF-8 character upper-cased by
// Unicode's simple mapping; bytes that are not UTF-8 stay as they are.
std::string caseFolded(std::string_view name);

// The relative paths of the entries that share one case-folded form with another entry, one group per
// form, in enumeration order.
std::vector<std::vector<std::string>> caseClashes(const std::vector<SourceEntry>& entries);
std::vector<std::vector<std::string>> caseClashes(const SourceList& entries);

// Whether `folder` looks names up regardless of letter case (exFAT, FAT, NTFS, a case-folding ext4
// folder): a probe file is created under a lower-case name and looked up in upper case. The probe
// carries a temporary-file name, so an interrupted run's leftover is cleared like any other.
// Failures throw SystemError.
bool foldsLetterCase(const platform::DirectoryHandle& folder);

} // namespace brimvale
