#pragma once
// The list of recently opened files of the desk programs: kept in memory most recent first,
// shown as the entries of a "Load Recent" submenu and stored as a string list in the program's
// settings. The list never looks at the file system; it only keeps, normalises and shows paths.
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QAction;
class QSettings;

// Puts a file path into the one form the lists compare: leading blanks and tabs removed,
// backslashes turned into slashes, doubled separators collapsed (a leading "//" or "\\" pair
// stays as "//"); no separator is appended. A path without any separator is left exactly as
// it is (so are an empty path and one of blanks and tabs only); trailing blanks stay.
// Folder paths take the platform's NormalizePath, which also appends the trailing slash.
void NormalizeFilePath(QString &path);

class QRecentFileList : public QObject
{
    Q_OBJECT
public:
    // Longest path kept: the platform's path limit without the terminator. Longer paths are
    // cut to this many characters.
    static constexpr int PathLimit = 4095;
    // Number of entries once CreateActions has run.
    static constexpr quint8 MaxEntries = 10;

    QRecentFileList();
    ~QRecentFileList() override;

    // Sets the maximum to 10 and brings the entry actions to exactly that many. Always true.
    bool CreateActions();
    // Adds the "Load Recent" submenu (title given) to pclMenu, fills it with the entry actions and
    // loads the list stored under "RecentFiles" in pclSettings (cleaned, at most 10). False when
    // the submenu cannot be created; the stored list is then not read.
    bool Init(QMenu *pclMenu, const QString &clstrTitle, QSettings *pclSettings);
    // Puts the path at the top (the caller's string then holds the normalised path) and, with
    // settings, stores the list under the key.
    void AddFile(QString &clstrPath, QSettings *pclSettings, const QString &clstrKey);
    // Takes the path out of the list (the caller's string is normalised the same way) and,
    // with settings, stores the list under the key even when the path was not in it.
    void RemoveFile(QString &clstrPath, QSettings *pclSettings, const QString &clstrKey);
    // Normalises every path and drops empty and repeated ones (first occurrence kept).
    void CleanList();
    // Stores the paths under the key and writes the settings out. Always true.
    bool SaveList(QSettings *pclSettings, const QString &clstrKey);
    // Shows path i in action i (file name as text, full path as data); hides the rest.
    void UpdateActions();

    QStringList paths() const { return m_lstPaths; }
    QList<QAction *> actions() const { return m_lstActions; }
    QMenu *submenu() const { return m_pclSubMenu; }
    quint8 maximum() const { return m_ucMaxFiles; }

signals:
    void RecentTriggered(const QString &clstrFileName);

public slots:
    void setEnabled(bool bEnabled);
    void setVisible(bool bVisible);
    void Raw_ActionTriggered();

private:
    void TrimToMaximum();

    QPointer<QMenu> m_pclSubMenu;
    QList<QAction *> m_lstActions;
    QStringList m_lstPaths;
    quint8 m_ucMaxFiles = 0;
};
