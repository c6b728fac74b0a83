/*
 * Turns an export's per-file lines into row progress, outcome counts and the command's exit
 * status.
 */
#include "catalogue/ExportReport.h"

#include <algorithm>

ExportProgress ExportEnd(const ExportLine& line)
{
    using Stage = ExportProgress::Stage;
    switch (line.outcome) {
    case ExportOutcome::Copied:
    // Copied and renamed files share a stage, and the verified flag alone chooses Verified over
    // Copied.
    case ExportOutcome::Renamed: return {line.verified ? Stage::Verified : Stage::Copied};
    case ExportOutcome::AlreadyThere: return {Stage::Present};
    case ExportOutcome::Failed: return {Stage::Failed};
    // A vanished source falls through to a default ExportProgress.
    case ExportOutcome::Vanished: break;
    }
    return {};
}

int ExportReport::Count(ExportOutcome outcome) const
{
    return int(std::count_if(lines.begin(), lines.end(), [outcome](const ExportLine& line) { return line.outcome == outcome; }));
}

bool ExportReport::AllVerified() const
{
    const auto proven = [](const ExportLine& line) { return line.verified; };
    // Needs verification on, every line proven, and no cancellation, failure or leftover row.
    return verify && !cancelled && failure.isEmpty() && recordFailure.isEmpty() && failedKeys.isEmpty() && NotDone() == 0
        && unproven.isEmpty() && unaccounted.isEmpty() && std::all_of(lines.begin(), lines.end(), proven)
        && std::all_of(otherLines.begin(), otherLines.end(), proven);
}

int ExportExitStatus(const ExportReport& report)
{
    // Exit code 2 is returned only when no row was taken, a failure is set and no line was
    // written.
    if (report.rows == 0 && !report.failure.isEmpty() && report.lines.isEmpty())
        return 2; // it could not start
    // Without verification, success only needs no failure, no record failure and no failed key.
    return report.AllVerified() || (!report.verify && report.failure.isEmpty() && report.recordFailure.isEmpty()
                                    && report.failedKeys.isEmpty())
               ? 0
               : 1;
}
