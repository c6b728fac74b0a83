#pragma once
// Rows in memory for the export without a window, and a fixture that makes a card of them in a
// temporary folder with an export folder beside it.
#include "catalogue/CatalogueListModel.h"
#include "catalogue/ExportTask.h"

#include "JpegFixtures.h"
#include "TestFiles.h"

#include <QDir>
#include <QHash>
#include <gtest/gtest.h>

// Rows in memory, for the export without a window.
class RowsHost : public ExportHost {
public:
    QList<ExportRowFacts> rows;
    ExportSettings settings;
    QHash<QString, QStringList> statuses; // as the list's status column would show them
    std::function<void(const QString& key)> beforeRow; // runs as the export asks for a row
    int placePolls = 0;                                 // PlacesComing says yes this many times

    QStringList TakeRows() override
    {
        QStringList keys;
        for (const ExportRowFacts& row : rows)
            keys << row.key;
        return keys;
    }
    std::optional<ExportRowFacts> Row(const QString& key, bool) override
    {
        if (beforeRow)
            beforeRow(key);
        for (const ExportRowFacts& row : rows)
            if (row.key == key)
                return row;
        return std::nullopt;
    }
    ExportSettings Settings() override { return settings; }
    void SetProgress(const QString& key, const ExportProgress& progress) override
    {
        const QString text = CatalogueListModel::StatusText(progress);
        statuses[key] << text;
        if (onStatus)
            onStatus(key, text);
    }
    std::function<void(const QString& key, const QString& text)> onStatus;
    bool PlacesComing() override { return placePolls-- > 0; }
    QStringList Cards() override { return cards; }
    QStringList cards; // the card's folder (the rows' files lie below it)
};

class RunExportTest : public testing::Test {
protected:
    void SetUp() override
    {
        host.settings = {ExportSettings::NewFiles, folder.path() + "out", "日期/城市", "遂宁市/船山区/灵泉街道"};
        host.cards = {folder.path() + "card/"};
        QDir().mkpath(folder.path() + "out");
    }
    void AddRow(const QString& name, const QByteArray& content, const QString& shotTime, const QString& place = "成都市 武侯区 玉林街道")
    {
        const QString path = folder.path() + "card/" + QString::number(host.rows.size()) + "/" + name;
        ASSERT_TRUE(WriteBytes(path, content));
        const MediaKind kind = name.endsWith(".MOV") ? MediaKind::Video : MediaKind::Photo;
        const PlaceState state = place == "..." ? PlaceState::Pending : PlaceState::Web;
        host.rows << ExportRowFacts{name + shotTime, path, name, kind, place, state, ShotTimeFromText(shotTime),
                                    QString::number(host.rows.size()) + "/" + name};
    }
    QStringList Outcomes(const ExportReport& report)
    {
        QStringList lines;
        for (const ExportLine& line : report.lines)
            lines << QStringLiteral("%1 %2").arg(int(line.outcome)).arg(line.target.mid(folder.path().size()));
        return lines;
    }

    TempFolder folder;
    RowsHost host;
};

