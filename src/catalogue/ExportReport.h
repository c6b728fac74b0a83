#pragma once
// What an export did: a line per row (and per file of the card the list does not show), what
// ended it early, what became of the record, which files of the cards have no proven copy, and
// the exit status that says whether the card may now be formatted (its words: JobTexts.h).

#include "catalogue/CardFiles.h"
#include "catalogue/CatalogueEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

enum class ExportOutcome { Copied, Renamed, AlreadyThere, Vanished, Failed };

struct ExportLine {
    QString source;
    QString target;
    ExportOutcome outcome;
    QString error;
    QString key;           // the row's key; empty for a file the list does not show
    // Every file of the row (its companions too) has a copy proven equal to it: written, read
    // back from the disk and named durably, or found and proven (by the record, or read now).
    bool verified = false;
};

// The word a row's status shows when its file is done (empty for a file that vanished).
ExportProgress ExportEnd(const ExportLine& line);

struct ExportReport {
    int rows = 0;            // the rows the export took
    QList<ExportLine> lines; // one per row done, in list order
    QList<ExportLine> otherLines; // the card's files the list does not show ("其他文件/")
    bool cancelled = false;
    bool verify = false;     // copies were read back and compared
    // What ended the export early or kept it from starting (a full or lost disk, an export
    // folder in the card), with the file and the reason.
    QString failure;
    QString recordFailure;   // the hash list could not be written, and why
    QStringList recordNotes; // what was wrong with the record found, and what was done about it
    QString record;          // the generation of the hash list this run wrote
    QStringList failedKeys;  // rows whose file failed, for a retry of those alone
    // Why copies read back and found equal cannot be shown to have been read from the disk
    // (a FUSE drive whose device this user may not read); empty when they can.
    QString unproven;
    // Files on the cards with no proven copy in the export folder after the run: photos and
    // videos the list does not take now (a selection, the scan's mode), and other files when
    // those are not copied.
    QList<CardFile> unaccounted;
    bool otherFilesOff = false; // other files were not copied: the setting is off
    QString cardInsideExport;   // a card lies in the export folder (a warning, in Chinese)
    // Files whose Exif or flight log could not be read (damaged): filed by their file time under
    // the default place, which may not be where or when they were shot.
    QStringList damaged;

    int Count(ExportOutcome outcome) const;
    int Copies() const { return Count(ExportOutcome::Copied) + Count(ExportOutcome::Renamed); }
    // Rows the run did not come to (stopped, or ended early).
    int NotDone() const { return rows - int(lines.size()); }
    // Every file of the cards has a copy proven equal to it in the export folder, and the record
    // of them is on the disk: the card may be formatted.
    bool AllVerified() const;
};

// The exit status of the command line's export: 0 when every file of the card is proven in the
// export folder, 1 when anything is not, 2 when the export could not start.
int ExportExitStatus(const ExportReport& report);
