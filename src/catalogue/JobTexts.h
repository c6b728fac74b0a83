#pragma once
// The words of the card's jobs, made in one place for the window and the command line alike:
// what is wrong with a job's inputs, and what a scan, an export or a check of the export folder
// did. The jobs return values; only these functions turn them into Chinese.

#include "catalogue/JobProblem.h"

#include <QString>
#include <QStringList>

struct ExportLine;
struct ExportReport;
struct VerifyReport;

// What is wrong, in a sentence.
QString ProblemText(const JobProblem& problem);
// How the window shows a refusal: as an error (the inputs are wrong) or a warning (a choice is
// missing). Cautions are questions.
bool ProblemIsError(const JobProblem& problem);

// A scan's end as the status bar says it, with the list's count.
QString ScanSummaryText(bool cancelled, int files, int added, int listed);
// The photos whose metadata could not be read ("path: reason"), the first few named.
QString UnreadablePhotosText(const QStringList& unreadable);

// What a run did: the counts, what ended it early, the hash list, and whether the card may now
// be formatted.
QString ExportSummary(const ExportReport& report);
// The summary, then the failed files (the first few), for the box at the end of an export.
QString ExportEndText(const ExportReport& report);
// The status bar's line at the end of an export.
QString ExportStatusText(const ExportReport& report);
// A row's word on the command line, told more exactly than the list's status: an unchecked copy
// under a "-1" name, a file that vanished.
QString ExportLineWord(const ExportLine& line);

// The counts of a check of the export folder: "共 N 个文件：正确 …".
QString VerifyCountsText(const VerifyReport& report);
// The end of a check as a box tells it: all right, or the files that are not (the first few).
QString VerifyEndText(const VerifyReport& report);
// What the command line adds below the counts: the record written, the record's own problems,
// a read that may have come from the cache, an error.
QStringList VerifyNotes(const VerifyReport& report);
