#pragma once
// The checks the card's jobs make of their inputs before anything happens. The window and the
// command line call the same ones, so that the same inputs are refused with the same words
// (ProblemText). A refusal ends the job; a caution is the user's choice.

#include "catalogue/FolderScan.h"
#include "catalogue/JobProblem.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class Catalogue;
struct TSetInfo;

// A folder as the settings keep it is chosen when it is a path from the root (until then the
// settings hold the prompt "请先选择路径").
bool FolderChosen(const QString& setting);
// A folder the job reads or writes: it must exist and be a folder.
std::optional<JobProblem> CheckFolder(const QString& path);

// The scan: its root, and the "指定时间" of the scan mode.
ScanMode ScanModeOf(const TSetInfo& settings);
std::optional<JobProblem> CheckScan(const QString& root, const ScanMode& mode);

// The export mode the settings choose: only "新建文件" copies anything. (The command line always
// makes new files.)
std::optional<JobProblem> CheckExportMode(const TSetInfo& settings);
// The export folder: a folder, never in a card or on a card's disk (formatting the card
// would take the copies with it); a card inside it is a caution. A file dropped alone counts
// with its folder as its card.
QList<JobProblem> CheckExportFolder(const QString& out, const QStringList& cards);
// The refusal of out for a card alone, for the export itself to check again as it starts.
std::optional<JobProblem> ExportIntoCard(const QString& out, const QStringList& cards);
std::optional<JobProblem> CardInsideExport(const QString& out, const QStringList& cards);

// The files an export of these rows takes (every row when onlyKeys is empty), by key, with
// their sizes.
QHash<QString, qint64> ExportSizes(const Catalogue& catalogue, const QStringList& onlyKeys);
// need bytes must fit in free; where an export was made before (its record is there), the
// files found there are not copied again, so too little room is only a caution.
std::optional<JobProblem> CheckExportRoom(qint64 need, qint64 free, bool exportedBefore);
// The same for the disk of out as it is now.
std::optional<JobProblem> CheckExportRoomOn(const QString& out, qint64 need);

// The check of an export folder: out is a folder and holds a record.
std::optional<JobProblem> CheckVerify(const QString& out);
