#pragma once

#include "engine/CopyRecords.h"

#include <filesystem>

namespace brimvale {

// Writes the PDF delivery report of a finished run. The engine reaches the report through this seam so
// that the engine itself needs no GUI toolkit. Failures are thrown as CopyError and fail the run.
class PdfReportWriter {
public:
    virtual ~PdfReportWriter() = default;

    virtual void writePDFReport(const ReportMeta& reportMeta, const std::filesystem::path& pdfReportURL,
                                bool retrieveCameraMetadata, bool retrieveTimecode,
                                bool generateThumbnails) = 0;

protected:
    PdfReportWriter() = default;
    PdfReportWriter(const PdfReportWriter&) = default;
    PdfReportWriter& operator=(const PdfReportWriter&) = default;
};

} // namespace brimvale
