#pragma once

#include "engine/CopyIssue.h"
#include "engine/SecureCopyEngine.h"
#include "support/Files.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <optional>

namespace brimvale::copytest {

using ScratchDirectory = testsupport::TempDir;
using testsupport::coreutilsDigest;
using testsupport::patternBytes;
using testsupport::ProgramResult;
using testsupport::readFile;
using testsupport::runProgram;
using testsupport::writeFile;

// A request as a queued job makes it: job folder "JOB", text report on.
inline CopyRequest jobRequest(const std::filesystem::path& source,
                              const std::filesystem::path& destinationRoot, ChecksumMode mode) {
    CopyRequest request;
    request.sourceRoot = source;
    request.destinationRoot = destinationRoot;
    request.folderName = "JOB";
    request.checksumMode = mode;
    request.writeTextReport = true;
    return request;
}

// The issue card of a run that must fail; a test failure and nullopt when the run succeeds.
inline std::optional<CopyIssue> failedRunIssue(const CopyRequest& request) {
    SecureCopyEngine engine;
    try {
        engine.copyAndVerify(request);
    } catch (const CopyError& error) {
        return CopyIssue::describe(error, request.sourceRoot, request.destinationRoot);
    }
    ADD_FAILURE() << "the run succeeded";
    return std::nullopt;
}

} // namespace brimvale::copytest
