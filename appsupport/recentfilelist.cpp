/*
 * Implements the recent-file list. Every path that enters the list goes through storedForm, so the
 * same file written two ways compares equal as a string. AddFile and RemoveFile change m_lstPaths,
 * then run CleanList, TrimToMaximum and UpdateActions in that order, so the actions always mirror
 * the trimmed list. Settings are written only when a QSettings is passed. The maximum is 0 until
 * CreateActions runs, which is why AddFile and RemoveFile create the actions first.
 */
#include "recentfilelist.h"

#include "platform/normalizepath.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

namespace {
const QString kRecentFilesKey = QStringLiteral("RecentFiles");

bool isSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

// Cut to the path limit and normalised: the form every stored path has.
QString storedForm(const QString &clstrPath)
{
    // The path is cut before it is normalised, so normalising can only shorten it further.
    QString path = clstrPath.left(QRecentFileList::PathLimit);
    NormalizeFilePath(path);
    return path;
}
}

void NormalizeFilePath(QString &path)
{
    // A bare file name has nothing to normalise; it keeps even its leading blanks.
    if (!path.contains(QLatin1Char('/')) && !path.contains(QLatin1Char('\\')))
        return;
    // The path holds a separator here, so it is not empty. For example, "a\b" becomes "a/b/" and
    // is chopped to "a/b", while "a/b/" keeps its slash.
    const bool endsWithSeparator = isSeparator(path.at(path.size() - 1));
    NormalizePath(path); // the folder form: the same rules plus one trailing slash
    if (!endsWithSeparator && path.endsWith(QLatin1Char('/')))
        path.chop(1);
}

QRecentFileList::QRecentFileList() : QObject(nullptr) {}

QRecentFileList::~QRecentFileList() = default; // the actions are children and go with the list

bool QRecentFileList::CreateActions()
{
    m_ucMaxFiles = MaxEntries;
    while (m_lstActions.size() > m_ucMaxFiles) {
        QAction *action = m_lstActions.takeLast();
        if (!action)
            break;
        disconnect(action, &QAction::triggered, this, &QRecentFileList::Raw_ActionTriggered);
        delete action;
    }
    // The paths are trimmed before the actions grow, so no path is left beyond the last action.
    TrimToMaximum();
    while (m_lstActions.size() < m_ucMaxFiles) {
        auto *action = new QAction(this);
        action->setVisible(false);
        connect(action, &QAction::triggered, this, &QRecentFileList::Raw_ActionTriggered);
        m_lstActions.append(action);
    }
    UpdateActions();
    return true;
}

bool QRecentFileList::Init(QMenu *pclMenu, const QString &clstrTitle, QSettings *pclSettings)
{
    m_ucMaxFiles = MaxEntries;
    CreateActions();
    if (pclMenu) {
        QMenu *submenu = pclMenu->addMenu(clstrTitle);
        if (!submenu)
            return false;
        m_pclSubMenu = submenu;
        for (QAction *action : qAsConst(m_lstActions))
            submenu->addAction(action);
    }
    if (pclSettings) {
        // The list is always read from "RecentFiles", whatever key later AddFile calls store
        // under.
        m_lstPaths = pclSettings->value(kRecentFilesKey).toStringList();
        CleanList();
        TrimToMaximum();
    }
    UpdateActions();
    return true;
}

void QRecentFileList::AddFile(QString &clstrPath, QSettings *pclSettings, const QString &clstrKey)
{
    if (m_ucMaxFiles == 0)
        CreateActions();
    clstrPath = storedForm(clstrPath);
    // Removing before prepending moves an existing entry to the top instead of duplicating it.
    m_lstPaths.removeAll(clstrPath);
    m_lstPaths.prepend(clstrPath);
    CleanList();
    TrimToMaximum();
    UpdateActions();
    if (pclSettings)
        SaveList(pclSettings, clstrKey);
}

void QRecentFileList::RemoveFile(QString &clstrPath, QSettings *pclSettings, const QString &clstrKey)
{
    if (m_ucMaxFiles == 0)
        CreateActions();
    clstrPath = storedForm(clstrPath);
    m_lstPaths.removeAll(clstrPath);
    CleanList();
    TrimToMaximum();
    UpdateActions();
    if (pclSettings)
        SaveList(pclSettings, clstrKey);
}

void QRecentFileList::CleanList()
{
    QStringList cleaned;
    for (const QString &stored : qAsConst(m_lstPaths)) {
        // Only empty strings are dropped. A path of blanks has no separator, so NormalizeFilePath
        // leaves it unchanged and it is kept.
        if (stored.left(PathLimit).isEmpty())
            continue;
        cleaned.append(storedForm(stored));
    }
    cleaned.removeDuplicates(); // keeps the first occurrence, compares case-sensitively
    m_lstPaths = cleaned;
}

bool QRecentFileList::SaveList(QSettings *pclSettings, const QString &clstrKey)
{
    // pclSettings is dereferenced without a check, so callers must pass one.
    pclSettings->setValue(clstrKey, m_lstPaths);
    pclSettings->sync();
    return true;
}

void QRecentFileList::UpdateActions()
{
    int i = 0;
    // With 3 paths and 10 actions, actions 0 to 2 show the paths and actions 3 to 9 are hidden.
    for (; i < m_lstActions.size() && i < m_lstPaths.size(); ++i) {
        QAction *action = m_lstActions.at(i);
        action->setText(QFileInfo(m_lstPaths.at(i)).fileName());
        action->setData(m_lstPaths.at(i));
        action->setVisible(true);
    }
    for (; i < m_lstActions.size(); ++i)
        m_lstActions.at(i)->setVisible(false);
}

void QRecentFileList::setEnabled(bool bEnabled)
{
    if (m_pclSubMenu)
        m_pclSubMenu->setEnabled(bEnabled);
}

void QRecentFileList::setVisible(bool bVisible)
{
    if (m_pclSubMenu)
        m_pclSubMenu->menuAction()->setVisible(bVisible);
}

void QRecentFileList::Raw_ActionTriggered()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    QString path = action->data().toString();
    if (path.isEmpty())
        return;
    // Moves to the top in memory only; the window stores the list when its open succeeds.
    AddFile(path, nullptr, kRecentFilesKey);
    // AddFile wrote the normalised form back into path, so listeners receive the stored form.
    emit RecentTriggered(path);
}

void QRecentFileList::TrimToMaximum()
{
    // With a maximum of 0 this empties the list.
    while (m_lstPaths.size() > m_ucMaxFiles)
        m_lstPaths.removeLast();
}
