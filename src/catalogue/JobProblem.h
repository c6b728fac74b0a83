#pragma once
// What a job found wrong with its inputs, as a value: which check failed, on which folder, and
// the numbers its words need. The words are made at the edge, by ProblemText (JobTexts.h), so
// that the window and the command line say the same thing for the same inputs.

#include <QString>
#include <QtGlobal>
#include <utility>

struct JobProblem {
    enum class Kind {
        FolderMissing,        // path does not exist
        NotAFolder,           // path is a file
        BadScanTime,          // the "指定时间" text is no time
        NoExportMode,         // neither export mode is chosen
        ModifySourceMode,     // the mode that copies nothing is chosen
        NoExportFolder,       // no export folder is chosen
        ExportIntoCard,       // path (the export folder) lies in the card's folder other
        ExportOnCardDisk,     // path lies on the removable disk of card other, mounted at mountPoint
        CardInsideExport,     // the card's folder other lies in the export folder path
        NoRoomForExport,      // need bytes do not fit in free
        LittleRoomForExport,  // as above, but files exported before will not be copied again
        NoFolderToVerify,     // no export folder is chosen to verify
        NoRecordToVerify,     // path holds no record of an export
        RemovalDuringExport,  // rows or files would go while an export takes them
    };
    // How a problem weighs: a refusal ends the job before it starts; a caution lets the user
    // choose (the window asks, the command line says it and goes on).
    enum class Weight { Refusal, Caution };

    JobProblem(Kind kind, QString path = {}, QString other = {}, QString mountPoint = {})
        : kind(kind)
        , path(std::move(path))
        , other(std::move(other))
        , mountPoint(std::move(mountPoint))
    {
    }

    Kind kind;
    QString path;  // the folder the check was about
    QString other; // a second folder: the card
    QString mountPoint;
    qint64 need = 0;
    qint64 free = 0;

    Weight weight() const
    {
        return kind == Kind::CardInsideExport || kind == Kind::LittleRoomForExport ? Weight::Caution : Weight::Refusal;
    }
};
