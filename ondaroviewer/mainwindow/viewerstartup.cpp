/*
 * Turns the command line into a StructStartup and classifies paths by suffix or online prefix. The
 * functions keep no state; the two suffix strings are built once at load time.
 */
#include "viewerstartup.h"

#include "appsupport/programversion.h"

#include <QFileInfo>

namespace ViewerStartup {

const char DebugSwitch[] = "--DEBUG";
const char OnlinePrefix[] = "ONLINE:";

namespace {
const QString kDatabaseSuffix = QStringLiteral(".%1").arg(QStringLiteral("mfdb"));
const QString kMonitorSuffix = QStringLiteral(".%1").arg(QStringLiteral("mf"));
}

QString VersionText(quint32 ulPacked)
{
    return OndaroProgramVersion::Text(OndaroProgramVersion::Raised(ulPacked));
}

StructStartup Evaluate(const QStringList &lstArguments)
{
    StructStartup st;
    // Given {"app", "--DEBUG", "a.mf", "b.mf"}, four arguments are looked at. Index 0 is skipped,
    // bDebug becomes true and clstrFile is "a.mf".
    st.iArgumentCount = qMin(int(lstArguments.size()), MaxArguments);
    const QString debug = QLatin1String(DebugSwitch);
    bool bFileTaken = false;
    for (int i = 1; i < st.iArgumentCount; ++i) {
        if (lstArguments.at(i) == debug) {
            st.bDebug = true;
        } else if (!bFileTaken) {
            // Only the first such argument counts, even when it is empty.
            bFileTaken = true;
            st.clstrFile = lstArguments.at(i);
            st.bPendingOpen = !st.clstrFile.isEmpty();
        }
    }
    return st;
}

// lastIndexOf gives -1 when the suffix is absent and 0 when the path starts with it; neither
// counts. Because ".mfdb" contains ".mf", IsMonitorFile is also true for databases.
bool IsDatabase(const QString &clstrPath) { return clstrPath.lastIndexOf(kDatabaseSuffix) > 0; }

bool IsMonitorFile(const QString &clstrPath) { return clstrPath.lastIndexOf(kMonitorSuffix) > 0; }

EnumFileKind FileKind(const QString &clstrPath, bool bOnline)
{
    if (bOnline && clstrPath.startsWith(QLatin1String(OnlinePrefix)))
        return File_Online;
    if (IsDatabase(clstrPath))
        return File_Database;
    if (IsMonitorFile(clstrPath))
        return File_Monitor;
    return File_Unknown;
}

QString DatabasePathFor(const QString &clstrMonitorFile)
{
    // "/d/rec.v1.mf" has nameStart 3 and its last dot at 9, giving "/d/rec.v1.mfdb". "/d/.x" has
    // its dot at nameStart and gets "/d/.x.mfdb".
    const int nameStart = clstrMonitorFile.lastIndexOf(QLatin1Char('/')) + 1;
    const int dot = clstrMonitorFile.lastIndexOf(QLatin1Char('.'));
    QString base = clstrMonitorFile;
    if (dot > nameStart)
        base.truncate(dot);
    return base + kDatabaseSuffix;
}
}
