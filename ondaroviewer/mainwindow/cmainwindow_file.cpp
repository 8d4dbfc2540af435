// The File and Sql actions: open, create and close the result database, import monitor files
// once or follow one in real time, the recent entries and the cached time ranges.
#include "cmainwindow.h"

#include "appsupport/prompt.h"
#include "appsupport/recentfilelist.h"
#include "ondaroviewerdoc.h"
#include "viewerstartup.h"

#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>

namespace {
// Settings key of the recent list; AddRecent and RemoveFile both use it.
const char kKeyRecent[] = "RecentFiles";

// Only the pattern goes through tr(). The extension is inserted by arg(), giving "SQLite
// (*.mfdb);;All (*.*)".
QString DatabaseFilter() { return CMainWindow::tr("SQLite (*.%1);;All (*.*)").arg(QStringLiteral("mfdb")); }
QString MonitorFilter() { return CMainWindow::tr("MF (*.%1);;All (*.*)").arg(QStringLiteral("mf")); }
}

void CMainWindow::AddRecent()
{
    // Nothing is added when no file is current, so failed opens, which clear the path, stay out of
    // the list.
    if (m_clstrCurrentFile.isEmpty() || !m_pclRecentFiles)
        return;
    m_pclRecentFiles->AddFile(m_clstrCurrentFile, m_pclDoc->Settings_Get(), QLatin1String(kKeyRecent));
}

void CMainWindow::Raw_Menu_File_Connect() { Raw_Menu_File_Connect(QString()); }

void CMainWindow::Raw_Menu_File_Connect(const QString &clstrFileName)
{
    QString name = clstrFileName;
    if (name.isEmpty()) {
        // An empty name asks for one; cancelling returns with nothing changed.
        name = Prompt()->openFileName(tr("Choose SQLite database filename"), GetDefaultDirectory(), DatabaseFilter());
        if (name.isEmpty())
            return;
    }
    // A missing file is removed from the recent list, the open database is closed and the error is
    // shown.
    if (!QFileInfo::exists(name)) {
        QString stale = name;
        if (m_pclRecentFiles)
            m_pclRecentFiles->RemoveFile(stale, m_pclDoc->Settings_Get(), QLatin1String(kKeyRecent));
        Raw_Menu_File_Close();
        Prompt()->critical(tr("Error"), tr("Can not open SQL-DB: SQLite file does not exits!"));
        return;
    }
    // Closing first also stops the timer and any follow.
    Raw_Menu_File_Close();
    const QString error = m_pclDoc->Sql_Connect(name);
    // On an error the path is cleared, so the title shows no file and AddRecent adds nothing. If
    // the connection is not open, the database is closed again.
    if (!error.isEmpty()) {
        m_clstrCurrentFile.clear();
        Prompt()->critical(tr("Error"), error);
        if (!IsSqlOpen()) {
            Raw_Menu_File_Close();
            return;
        }
    } else {
        m_clstrCurrentFile = name;
    }
    setWindowFilePath(m_clstrCurrentFile);
    setWindowModified(false);
    AddRecent();
}

void CMainWindow::Raw_Menu_File_CreateLocal() { Raw_Menu_File_CreateLocal(QString()); }

void CMainWindow::Raw_Menu_File_CreateLocal(const QString &clstrFileName)
{
    QString name = clstrFileName;
    if (name.isEmpty()) {
        name = Prompt()->saveFileName(tr("Choose SQLite database filename"), GetDefaultDirectory(), DatabaseFilter());
        if (name.isEmpty())
            return;
    }
    // An existing file is deleted only after an explicit Yes; Abort is the default answer.
    if (QFileInfo::exists(name)) {
        if (Prompt()->question(tr("Error"), tr("SQLite DB exists already!\nDo you want delete it?"),
                               QMessageBox::Yes | QMessageBox::Abort, QMessageBox::Abort) != QMessageBox::Yes)
            return;
        if (!QFile::remove(name)) {
            Prompt()->critical(tr("Error"), tr("Can not delete SQLite file!\n<%1>").arg(name));
            return;
        }
    }
    // A running follow stops before a new database is made.
    if (m_pclDoc->RealTime_IsActive()) {
        m_pclDoc->RealTime_Stop();
        m_pclTimer->stop();
    }
    const QString error = m_pclDoc->Sql_CreateLocal(name);
    if (!error.isEmpty()) {
        m_clstrCurrentFile.clear();
        Prompt()->critical(tr("Error"), error);
    } else {
        m_clstrCurrentFile = name;
    }
    setWindowFilePath(m_clstrCurrentFile);
    // Marked modified after every attempt, unlike Connect.
    setWindowModified(true);
    AddRecent();
}

void CMainWindow::Raw_Menu_File_Close()
{
    // The timer stops before the follow ends, so no tick blinks a title that is being reset.
    m_pclTimer->stop();
    if (m_pclDoc->RealTime_IsActive())
        m_pclDoc->RealTime_Stop();
    m_pclDoc->Sql_Close();
    m_clstrCurrentFile.clear();
    setWindowFilePath(m_clstrCurrentFile);
    setWindowModified(false);
}

bool CMainWindow::EnsureDatabaseFor(const QString &clstrMonitorFile)
{
    if (IsSqlOpen())
        return true;
    if (Prompt()->question(tr("Error"), tr("No SQL-DB open!\nDo you want create local one?"),
                           QMessageBox::Yes | QMessageBox::Abort, QMessageBox::Abort) != QMessageBox::Yes)
        return false;
    // The database path comes from the monitor file's name. CreateLocal may still ask whether to
    // delete an existing file; a No leaves no database and returns false.
    Raw_Menu_File_CreateLocal(ViewerStartup::DatabasePathFor(clstrMonitorFile));
    if (!IsSqlOpen()) {
        m_clstrCurrentFile.clear();
        return false;
    }
    return true;
}

QProgressDialog *CMainWindow::CreateProgress(const QString &clstrLabel, bool bAutoClose,
                                             QList<QMetaObject::Connection> *plstLinks)
{
    // Range 0..10000, and the dialog appears only after 300 ms. With bAutoClose it closes and
    // resets on its own when the value reaches the maximum.
    auto *progress = new QProgressDialog(clstrLabel, tr("Stop"), 0, 10000, this);
    progress->setObjectName(QStringLiteral("ProgressDialog_Import"));
    progress->setAutoClose(bAutoClose);
    progress->setAutoReset(bAutoClose);
    progress->setMinimumDuration(300);
    *plstLinks << connect(m_pclDoc, &COndaroViewerDoc::LoadFile_Progress_SetValue, progress, &QProgressDialog::setValue)
               << connect(m_pclDoc, &COndaroViewerDoc::LoadFile_Progress_End, progress, &QProgressDialog::cancel)
               << connect(progress, &QProgressDialog::canceled, m_pclDoc, &COndaroViewerDoc::LoadFile_Progress_Canceled);
    return progress;
}

void CMainWindow::EndProgress(QProgressDialog *pclProgress, const QList<QMetaObject::Connection> &lstLinks)
{
    // The links are cut before the dialog is cancelled and deleted, so no further document signal
    // reaches it.
    for (const QMetaObject::Connection &link : lstLinks)
        disconnect(link);
    pclProgress->cancel();
    delete pclProgress;
}

void CMainWindow::Raw_Menu_File_Import() { Raw_Menu_File_Import(QString()); }

void CMainWindow::Raw_Menu_File_Import(const QString &clstrFileName)
{
    QStringList files;
    if (!clstrFileName.isEmpty())
        files << clstrFileName;
    else
        files = Prompt()->openFileNames(tr("Choose monitor filename(s)"), GetDefaultDirectory(), MonitorFilter());
    if (files.isEmpty())
        return;
    // Only the first file's name decides the database that may be created.
    if (!EnsureDatabaseFor(files.first()))
        return;

    QList<QMetaObject::Connection> links;
    QProgressDialog *progress = CreateProgress(tr("Import progress"), false, &links);
    // open() does not block, so Import_Files runs while the dialog shows and its value moves
    // through the document's signals.
    progress->setWindowModality(Qt::WindowModal);
    progress->open();

    bool imported = false;
    const QString report = m_pclDoc->Import_Files(files, imported);
    if (imported)
        Prompt()->information(tr("Info"), tr("%1").arg(report));
    else if (!report.isEmpty() && !report.startsWith(COndaroViewerDoc::tr("Imported follow data:\n")))
        // Refused as a whole (a real-time import runs, no memory): nothing was read, and no
        // per-file box said why.
        Prompt()->critical(tr("Error"), report);
    // The progress dialog ends only after the result box has been answered.
    EndProgress(progress, links);

    if (imported) {
        setWindowFilePath(m_clstrCurrentFile);
        setWindowModified(true);
    }
    // Called in every case; it adds the database path, not the monitor file.
    AddRecent();
}

void CMainWindow::Raw_Menu_File_RealTimeImport() { Raw_Menu_File_RealTimeImport(QString()); }

void CMainWindow::Raw_Menu_File_RealTimeImport(const QString &clstrFileName)
{
    QString name = clstrFileName;
    if (name.isEmpty()) {
        name = Prompt()->openFileName(tr("Choose monitor filename(s)"), GetDefaultDirectory(), MonitorFilter());
        if (name.isEmpty())
            return;
    }
    if (!EnsureDatabaseFor(name))
        return;

    QList<QMetaObject::Connection> links;
    QProgressDialog *progress = CreateProgress(tr("Realtime import progress"), true, &links);
    bool started = false;
    // started reports whether the follow began; text is shown only when it did not.
    const QString text = m_pclDoc->RealTime_Start(name, started);
    if (started) {
        // Closes by itself when the import has caught up, when the import ends, or on "Stop".
        progress->setValue(0);
        // exec() blocks only while the follow is still active; a follow that has already ended
        // skips the dialog.
        if (m_pclDoc->RealTime_IsActive())
            progress->exec();
    } else {
        Prompt()->information(tr("Info"), text);
    }
    EndProgress(progress, links);

    if (started) {
        setWindowFilePath(m_clstrCurrentFile);
        setWindowModified(true);
        // The timer runs only for a follow that began, and stops in Raw_Timer_RealTime once the
        // follow ends.
        m_pclTimer->start();
    }
    AddRecent();
}

void CMainWindow::Raw_Menu_File_RealTimeStop()
{
    m_pclTimer->stop();
    // The mark is set only when a follow was actually stopped.
    if (m_pclDoc->RealTime_IsActive()) {
        m_pclDoc->RealTime_Stop();
        setWindowModified(true);
    }
}

void CMainWindow::Raw_Menu_File_RecentTriggered(const QString &clstrFileName)
{
    if (clstrFileName.isEmpty())
        return;
    // The kind decides the action: databases are connected, monitor files imported once.
    if (ViewerStartup::IsDatabase(clstrFileName)) {
        Raw_Menu_File_Connect(clstrFileName);
    } else if (ViewerStartup::IsMonitorFile(clstrFileName)) {
        Raw_Menu_File_Import(clstrFileName);
    } else {
        Prompt()->critical(tr("Error"), tr("Do not know how to load file (%1)!").arg(clstrFileName));
        // Closed as by the menu, so that the title no longer names the database.
        Raw_Menu_File_Close();
    }
}

void CMainWindow::Raw_Menu_Sql_RegenerateCache()
{
    if (!IsSqlOpen()) {
        // A question box with Abort as its only button serves as the message.
        Prompt()->question(tr("Error"), tr("No SQL-DB open!"), QMessageBox::Abort, QMessageBox::Abort);
        return;
    }
    bool ok = false;
    const QString text = m_pclDoc->Sql_RegenerateCache(ok);
    // text is shown only when the regeneration failed.
    if (!ok)
        Prompt()->information(tr("Info"), text);
}
