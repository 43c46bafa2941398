#pragma once

#include "support/Files.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace brimvale::copytest {

using ScratchDirectory = testsupport::TempDir;
using testsupport::coreutilsDigest;
using testsupport::patternBytes;
using testsupport::ProgramResult;
using testsupport::readFile;
using testsupport::runProgram;
using testsupport::writeFile;

} // namespace brimvale::copytest
