#include "ReportTestSupport.h"

namespace brimvale::reporttest {
namespace {

TEST(DeliveryReport, SmokeRendersALetterPdf) {
    ReportFolders folders;
    writeFile(folders.source() / "notes.txt", "hello");
    fs::create_directories(folders.source() / "A001" / "CLIPS");
    writeFile(folders.source() / "A001" / "CLIPS" / "clip2.mov", "not a movie");
    const CopyResult result = runWithReport(folders.request());
    ASSERT_EQ(result.pdfReportURL, folders.report());
    std::cout << layoutText(folders.report(), folders.scratch());
    fs::copy_file(folders.report(), "/tmp/report-smoke.pdf", fs::copy_options::overwrite_existing);
}

} // namespace
} // namespace brimvale::reporttest
