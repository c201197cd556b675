#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>

// A private copy of a database made for one read. The running browser keeps its file open and
// SQLite would write beside whatever it opens, so the readers open a copy instead: the file
// together with its "-wal" and "-journal" companions (the newest visits of a database in WAL mode
// live only there), in a folder made for the read with mode 0700. Nothing is ever written beside
// the source; a name that already exists is never written over, and only what was created is
// removed.
class TWorkingCopy {
public:
    TWorkingCopy() = default;
    TWorkingCopy(const TWorkingCopy &) = delete;
    TWorkingCopy &operator=(const TWorkingCopy &) = delete;
    ~TWorkingCopy();

    // Tries the targets in turn and stops at the first copy made: a private folder inside
    // ATempFolder; a private folder inside AFallbackFolder (the readers pass CacheFolder(), never
    // the program's folder or an examined profile). A target without room for the copy is passed
    // over. False when no copy was made (or ASource is not a regular file); a source above
    // SizeLimit() is not copied at all and SkipReason() says so.
    bool Make(const QString &ASource, const QString &ATempFolder, const QString &AFallbackFolder);
    // Why the last Make refused the source outright (too large), else empty: such a source is
    // skipped, not read in place.
    QString SkipReason() const { return FSkipReason; }

    // The largest source copied, with its companions: NEVARO_MAX_COPY_MB when set, else 2 GiB.
    static qint64 SizeLimit();
    // Removes the private folders in AFolder that processes no longer running left behind (a
    // killed scan): only folders of this user, named as Make names them, holding the owner's
    // process id. Returns how many went.
    static int RemoveStale(const QString &AFolder);
    // A private folder (0700) under $XDG_CACHE_HOME for copies that the temporary folder cannot
    // take; empty when it cannot be made.
    static QString CacheFolder();
    // The working database, empty when no copy was made.
    QString FileName() const { return FFile; }
    // Removes the copy, whatever SQLite made beside it, and the private folder.
    void Remove();

    // Copies a regular file to a new file; false, and nothing left behind, when ATarget exists
    // or cannot be created or written. A source that fails to read midway keeps what was copied.
    static bool CopyToNewFile(const QString &ASource, const QString &ATarget);
    // ".bak" in place of the extension of the file name, or added when it has none: where older
    // versions put a working copy when the temporary folder could not take it.
    static QString BackupName(const QString &AFilename);
    // Removes the working copy an older version left beside ASource (BackupName, and the companions
    // SQLite kept beside it) when a killed read left it there, and only when it is surely one: a
    // regular file of this user, not a link, no larger than ASource, that begins as an SQLite
    // database with ASource's page size; anything else may be the user's own and stays. True
    // when it was removed.
    static bool RemoveOldBackup(const QString &ASource);

private:
    bool MakeInPrivateFolder(const QString &ASource, const QString &AParent);
    bool CopyWithCompanions(const QString &ASource, const QString &ATarget);

    QString FFile;
    QString FSkipReason;
    QString FFolder;       // the private folder made for the copy, or empty
    QStringList FOwned;    // the names that were free when the copy was made
};

// A database read where it is, without a copy, when that reads what a copy would: no other
// process has it locked (a running browser holds its lock), its "-wal" and "-journal" hold nothing
// (visits that only SQLite applying them in a copy gives, or a transaction to undo), and it has
// not changed for a few seconds. It is opened read-only and immutable, so nothing is written to it
// or beside it; a write during the read shows in its times or size (the quiet seconds keep a
// coarse clock from hiding one), and the read is then made again through a copy.
class TQuietSource {
public:
    // Takes the source's state now; false when it is not to be read in place.
    bool Take(const QString &ASource);
    // Whether the source is still as Take found it.
    bool Unchanged() const;

private:
    struct TState {
        qint64 Size = -1, Modified = 0, Changed = 0;
        bool operator==(const TState &) const = default;
    };
    static TState StateOf(const QString &AFile);
    QString FSource;
    TState FState;
};
