#pragma once
// The locks of the monitor files a viewer is storing into a result database right now, one lock
// file per file beside the database. A file's row is committed long before its end when it is
// followed; another viewer that meets such a row tells by the lock whether its writer still
// stores it (the lock is held by a running program) or is gone and left a part behind (no lock,
// or the lock of a program that has ended), which it may replace.
#include <QString>
#include <cstdint>
#include <map>
#include <memory>

class QLockFile;

class CFileStoreLocks
{
public:
    enum EnumTake {
        Take_Ok,      // held by this object (now or before)
        Take_Busy,    // held by another running program (or another object of this one)
        Take_Failed,  // the lock file could not be made (permissions, ...)
        Take_Remote,  // held by a program on another computer (BusyHost), running or not
    };

    CFileStoreLocks();
    ~CFileStoreLocks();
    CFileStoreLocks(const CFileStoreLocks &) = delete;
    CFileStoreLocks &operator=(const CFileStoreLocks &) = delete;

    // The database the locks belong to; lets go of every lock held for the one before. An empty
    // name or SQLite's in-memory database needs no locks: every take succeeds.
    void SetDatabase(const QString &clstrDatabase);
    // The lock file of one monitor file (by its id) in one database: beside the database's own
    // file, whatever path it was opened by.
    static QString LockPath(const QString &clstrDatabase, uint64_t ullFileId);
    QString LockPath(uint64_t ullFileId) const { return LockPath(clstrDatabase, ullFileId); }

    // Takes the lock of the file without waiting. A lock left by a program that has ended is
    // taken over.
    EnumTake Take(uint64_t ullFileId);
    // The computer named in the lock of the last Take_Remote.
    QString BusyHost() const { return clstrBusyHost; }
    bool Holds(uint64_t ullFileId) const { return clHeld.count(ullFileId) != 0; }
    // Lets go of the lock and removes its file.
    void Release(uint64_t ullFileId);
    void ReleaseAll();

private:
    QString clstrDatabase;
    bool bNoLocks = true;
    QString clstrBusyHost;
    // The locks held, by file id; a null lock for a database that needs none.
    std::map<uint64_t, std::unique_ptr<QLockFile>> clHeld;
};
