// Exports onto drives that fail as real drives fail (ext4, exFAT and NTFS over the failing_disk
// drive): pulled at each step of the copies and of the record, or storing other bytes than they
// acknowledged. After each, the run's words and exit status, then the drive is plugged in again
// and every file the run called checked must be there, byte for byte; "可以格式化存储卡" may only be
// said when all of them are.
#include "FailingDisk.h"
#include "JpegFixtures.h"
#include "TestFiles.h"

#include "catalogue/Catalogue.h"
#include "catalogue/ExportTask.h"
#include "catalogue/JobTexts.h"
#include "catalogue/CommandLineRuns.h"
#include "export/DiskIo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

const QString kFormatOk = QStringLiteral("可以格式化存储卡");
const QString kDoNotFormat = QStringLiteral("请不要格式化存储卡");

QByteArray Noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void SetModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime));
}

// A card on the ordinary disk, shot over two days (two folders with the rule "日期"): a video
// larger than a copy block with its flight log, photos, and the camera's preview file, which
// the list does not show. One photo carries the marker on which the failing drive stores other
// bytes.
struct Card {
    TempFolder folder;
    QString flipped; // the photo with the marker

    Card()
    {
        const QDateTime day(QDate(2017, 5, 3), QTime(10, 0, 0));
        EXPECT_TRUE(WriteBytes(file("DCIM/DJI_0001.MP4"), Noise(4500000, 1)));
        SetModified(file("DCIM/DJI_0001.MP4"), day);
        EXPECT_TRUE(WriteBytes(file("DCIM/DJI_0001.SRT"), "1\n00:00:00,000 --> 00:00:01,000\nno fix\n"));
        EXPECT_TRUE(WriteBytes(file("DCIM/DJI_0001.LRF"), Noise(300000, 2)));
        for (int i = 2; i <= 4; ++i) {
            ExifFields fields;
            fields.digitized = day.addDays(i / 3).addSecs(i);
            QByteArray photo = PhotoBytes(fields);
            photo.append(Noise(8192 - photo.size() % 4096, quint32(i))); // the marker at a sector's start
            if (i == 3) {
                photo.append(FailingDisk::kFlipMarker);
                photo.append(Noise(4096, 33));
            }
            EXPECT_TRUE(WriteBytes(file(QStringLiteral("DCIM/DJI_000%1.JPG").arg(i)), photo));
        }
        flipped = file("DCIM/DJI_0003.JPG");
    }
    QString path() const { return folder.dir.path(); }
    QString file(const QString& relative) const { return folder.file(relative); }
};

// The export as the command line runs it, with a hand on each step.
class ObservedHost : public CatalogueExportHost {
public:
    using CatalogueExportHost::CatalogueExportHost;
    void SetProgress(const QString& key, const ExportProgress& progress) override
    {
        if (onProgress)
            onProgress(key, progress);
    }
    std::function<void(const QString&, const ExportProgress&)> onProgress;
};

// Where the drive is pulled: the step, and at which time it comes (1: the first).
enum class PullAt { Nowhere, Writing, Syncing, ReadingBack, Naming, SyncingNames, SavingRecord };

struct PullCase {
    const char* name;
    PullAt at;
    int occurrence;
};

const char* KindName(FailingDisk::Kind kind)
{
    switch (kind) {
    case FailingDisk::Kind::Ext4: return "ext4";
    case FailingDisk::Kind::Exfat: return "exFAT";
    case FailingDisk::Kind::Ntfs: return "NTFS";
    }
    return "";
}

struct Outcome {
    ExportReport report;
    QString summary;
    int exitStatus = -1;
};

// A card, a failing drive with an export folder on it, and the export run in this process so
// that the drive can be pulled at any of its steps.
template <typename Param>
class FailingDiskExport : public testing::TestWithParam<Param> {
protected:
    virtual FailingDisk::Kind Kind() const = 0;

    void SetUp() override
    {
        disk_.emplace(Kind(), 64LL * 1024 * 1024);
        if (!disk_->ok())
            GTEST_SKIP() << disk_->why().toStdString();
        out_ = disk_->root() + QStringLiteral("out");
        ASSERT_TRUE(QDir().mkpath(out_));
        ASSERT_EQ(SyncFolder(disk_->root(), {}), 0) << "the export folder is on the drive before the test";
    }

    Outcome Export(PullAt at, int occurrence)
    {
        Catalogue catalogue;
        ScanInto(catalogue, card_.path());
        ExportSettings settings{ExportSettings::NewFiles, out_, QStringLiteral("日期"), QStringLiteral("遂宁市/船山区/灵泉街道")};
        ObservedHost host(catalogue, settings);
        int seen = 0;
        bool pulled = false;
        const auto reach = [&](PullAt step) {
            if (step != at || pulled || ++seen != occurrence)
                return;
            pulled = disk_->Pull();
            EXPECT_TRUE(pulled);
        };
        host.onProgress = [&](const QString&, const ExportProgress& progress) {
            if (progress.stage == ExportProgress::Stage::Copying && progress.percent > 0)
                reach(PullAt::Writing); // a block of the video is on its way
        };
        ExportSeams seams;
        seams.atStep = [&](CopyStep step, const QString&, int) {
            static const std::pair<CopyStep, PullAt> steps[] = {{CopyStep::Syncing, PullAt::Syncing},
                                                                {CopyStep::ReadingBack, PullAt::ReadingBack},
                                                                {CopyStep::Naming, PullAt::Naming},
                                                                {CopyStep::SyncingNames, PullAt::SyncingNames}};
            for (const auto& [copyStep, pullAt] : steps)
                if (copyStep == step)
                    reach(pullAt);
        };
        seams.beforeRecord = [&] { reach(PullAt::SavingRecord); };
        Outcome outcome;
        outcome.report = RunExport(host, {}, {}, seams);
        outcome.summary = ExportSummary(outcome.report);
        outcome.exitStatus = ExportExitStatus(outcome.report);
        if (at != PullAt::Nowhere)
            EXPECT_TRUE(pulled) << "the step was reached";
        return outcome;
    }

    // After a new mount of the drive: every file the run called checked is there, byte for byte.
    void ExpectEveryCheckedFileOnTheDisk(const Outcome& outcome)
    {
        const QString before = disk_->root();
        const QString root = disk_->Replug();
        ASSERT_FALSE(root.isEmpty()) << disk_->why().toStdString();
        for (const QList<ExportLine>* lines : {&outcome.report.lines, &outcome.report.otherLines}) {
            for (const ExportLine& line : *lines) {
                if (!line.verified)
                    continue;
                const QString copy = root + QDir(before).relativeFilePath(line.target);
                EXPECT_TRUE(QFileInfo(copy).isFile()) << line.target.toStdString() << " was called checked, and is not on the disk";
                EXPECT_TRUE(ReadAll(copy) == ReadAll(line.source)) << line.target.toStdString() << " differs from its card file";
            }
        }
    }

    std::optional<FailingDisk> disk_;
    QString out_;
    Card card_;
};

class ExportOnFailingDisk : public FailingDiskExport<std::tuple<FailingDisk::Kind, PullCase>> {
protected:
    FailingDisk::Kind Kind() const override { return std::get<0>(GetParam()); }
};

class ExportOnADiskStoringOtherBytes : public FailingDiskExport<FailingDisk::Kind> {
protected:
    FailingDisk::Kind Kind() const override { return GetParam(); }
};

TEST_P(ExportOnFailingDisk, NothingIsCalledCheckedThatIsNotOnTheDiskAndTheCardIsFormattedOnlyWhenAllAre)
{
    const PullCase pull = std::get<1>(GetParam());
    const Outcome outcome = Export(pull.at, pull.occurrence);
    const std::string printed = outcome.summary.toStdString();
    if (pull.at == PullAt::Nowhere) {
        EXPECT_TRUE(outcome.report.AllVerified()) << printed;
        EXPECT_TRUE(outcome.summary.contains(kFormatOk)) << printed;
        EXPECT_EQ(outcome.exitStatus, 0) << printed;
        EXPECT_EQ(outcome.report.lines.size(), 4);
        EXPECT_EQ(outcome.report.otherLines.size(), 1) << "the preview file";
    } else {
        EXPECT_FALSE(outcome.report.AllVerified()) << printed;
        EXPECT_FALSE(outcome.summary.contains(kFormatOk)) << printed;
        EXPECT_TRUE(outcome.summary.contains(kDoNotFormat)) << printed;
        EXPECT_EQ(outcome.exitStatus, 1) << printed;
        // One message for the lost drive, not a failure for every file that was still to come.
        EXPECT_TRUE(!outcome.report.failure.isEmpty() || !outcome.report.recordFailure.isEmpty()) << printed;
        EXPECT_LE(outcome.report.failedKeys.size(), 4);
    }
    ExpectEveryCheckedFileOnTheDisk(outcome);
}

TEST_P(ExportOnADiskStoringOtherBytes, TheChangedCopyIsCaughtOnEveryFileSystem)
{
    ASSERT_TRUE(disk_->StoreOtherBytes(true));
    const Outcome outcome = Export(PullAt::Nowhere, 0);
    const std::string printed = outcome.summary.toStdString();
    EXPECT_FALSE(outcome.summary.contains(kFormatOk)) << printed;
    EXPECT_EQ(outcome.exitStatus, 1) << printed;
    int failed = 0;
    for (const ExportLine& line : outcome.report.lines) {
        if (line.source == card_.flipped) {
            EXPECT_EQ(line.outcome, ExportOutcome::Failed) << printed;
            EXPECT_TRUE(line.error.endsWith(QStringLiteral("校验不一致"))) << line.error.toStdString();
            ++failed;
        } else {
            EXPECT_TRUE(line.verified) << line.source.toStdString() << "\n" << printed;
        }
    }
    EXPECT_EQ(failed, 1);
    ExpectEveryCheckedFileOnTheDisk(outcome);
}

const PullCase kPulls[] = {
    {"NoPull", PullAt::Nowhere, 0},
    {"WhileWriting", PullAt::Writing, 1},
    {"BeforeTheSync", PullAt::Syncing, 1},
    {"BeforeTheReadBack", PullAt::ReadingBack, 1},
    {"BeforeTheFirstName", PullAt::Naming, 1},
    {"BeforeTheSecondName", PullAt::Naming, 2},
    {"BeforeTheFirstFolderSync", PullAt::SyncingNames, 1},
    {"BeforeTheSecondFolderSync", PullAt::SyncingNames, 2},
    {"BeforeTheRecord", PullAt::SavingRecord, 1},
};

INSTANTIATE_TEST_SUITE_P(Drives, ExportOnFailingDisk,
                         testing::Combine(testing::Values(FailingDisk::Kind::Ext4, FailingDisk::Kind::Exfat, FailingDisk::Kind::Ntfs),
                                          testing::ValuesIn(kPulls)),
                         [](const testing::TestParamInfo<std::tuple<FailingDisk::Kind, PullCase>>& info) {
                             return std::string(KindName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(Drives, ExportOnADiskStoringOtherBytes,
                         testing::Values(FailingDisk::Kind::Ext4, FailingDisk::Kind::Exfat, FailingDisk::Kind::Ntfs),
                         [](const testing::TestParamInfo<FailingDisk::Kind>& info) { return std::string(KindName(info.param)); });

} // namespace
