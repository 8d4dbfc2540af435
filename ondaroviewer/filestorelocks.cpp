#include "filestorelocks.h"

#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>

CFileStoreLocks::CFileStoreLocks() = default;

CFileStoreLocks::~CFileStoreLocks() { ReleaseAll(); }

void CFileStoreLocks::SetDatabase(const QString &clstrNewDatabase)
{
    ReleaseAll();
    clstrDatabase = clstrNewDatabase;
    bNoLocks = clstrDatabase.isEmpty() || clstrDatabase == QLatin1String(":memory:");
}

QString CFileStoreLocks::LockPath(const QString &clstrDatabase, uint64_t ullFileId)
{
    // The real file: two viewers that opened it by a link or a relative path meet at one lock.
    const QFileInfo clInfo(clstrDatabase);
    QString clstrFile = clInfo.canonicalFilePath();
    if (clstrFile.isEmpty())
        clstrFile = clInfo.absoluteFilePath();
    return clstrFile + QStringLiteral("-file-%1.lock").arg(ullFileId);
}

CFileStoreLocks::EnumTake CFileStoreLocks::Take(uint64_t ullFileId)
{
    if (Holds(ullFileId))
        return Take_Ok;
    if (bNoLocks) {
        clHeld[ullFileId] = nullptr;
        return Take_Ok;
    }
    std::unique_ptr<QLockFile> pclLock(new QLockFile(LockPath(ullFileId)));
    // A file is followed for hours: a lock counts as left behind only when the program that made
    // it has ended, never by its age.
    pclLock->setStaleLockTime(0);
    if (pclLock->tryLock(0)) {
        clHeld[ullFileId] = std::move(pclLock);
        return Take_Ok;
    }
    if (pclLock->error() != QLockFile::LockFailedError)
        return Take_Failed;
    // Made on another computer (a database on a share): whether that program still runs cannot
    // be told from here.
    qint64 llPid = 0;
    QString clstrHost, clstrApp;
    if (pclLock->getLockInfo(&llPid, &clstrHost, &clstrApp) && !clstrHost.isEmpty()
        && clstrHost != QSysInfo::machineHostName()) {
        clstrBusyHost = clstrHost;
        return Take_Remote;
    }
    return Take_Busy;
}

void CFileStoreLocks::Release(uint64_t ullFileId)
{
    const auto it = clHeld.find(ullFileId);
    if (it == clHeld.end())
        return;
    if (it->second)
        it->second->unlock();
    clHeld.erase(it);
}

void CFileStoreLocks::ReleaseAll()
{
    for (auto &stEntry : clHeld)
        if (stEntry.second)
            stEntry.second->unlock();
    clHeld.clear();
}
