#pragma once
// Every file on a card, as the export must account for it before it may say the card can be
// formatted: the files the list shows (photos and videos) with those that travel with them (a
// video's flight log, a photo's RAW twin), and every other file (RAW photos shot alone, the
// camera's preview and sound files, anything hidden).

#include <QList>
#include <QString>
#include <ctime>

struct CardFile {
    QString path;   // the whole path
    QString onCard; // below the card's folder, "/" between folders
    // Known when the walk had to look at the file anyway (-1 otherwise: the caller looks when it
    // needs them; most files never need it).
    qint64 size = -1;
    time_t modified = 0; // seconds
    // A file the scan lists, or one that travels with a listed file: exported with its row.
    bool listed = false;
};

// Every regular file below root, hidden ones included, in path order. Left out: links (a link
// is no file of the card's own), and the system's index folders and the wastebaskets on the
// card ("System Volume Information", ".Spotlight-V100", ".fseventsd", ".Trashes", ".Trash-*",
// "$RECYCLE.BIN"), which hold nothing the user means to keep.
QList<CardFile> FilesOnCard(const QString& root);
