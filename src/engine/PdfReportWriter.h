#pragma once

#include "engine/CopyRecords.h"

#include <functional>
#include <optional>
#include <string>

namespace brimvale {

// The job's choices for its PDF report, read when the job starts.
struct PdfReportSwitches {
    bool retrieveCameraMetadata = false;
    bool retrieveTimecode = false;
    bool generateThumbnails = false;
};

// Renders the PDF delivery report of a finished run into memory; the engine then writes it into the job
// folder the way it writes the text report. The engine reaches the report through this seam so that the
// engine itself needs no GUI toolkit.
class PdfReportWriter {
public:
    virtual ~PdfReportWriter() = default;

    // The document's bytes, or nothing when `shouldStop` answered true (the run is being stopped).
    // `shouldStop` may be called from several threads. Failures are thrown as CopyError and fail the run.
    virtual std::optional<std::string> renderPDFReport(const ReportMeta& reportMeta,
                                                       const PdfReportSwitches& switches,
                                                       const std::function<bool()>& shouldStop) = 0;

protected:
    PdfReportWriter() = default;
    PdfReportWriter(const PdfReportWriter&) = default;
    PdfReportWriter& operator=(const PdfReportWriter&) = default;
};

} // namespace brimvale
