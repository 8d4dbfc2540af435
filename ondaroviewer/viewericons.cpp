/*
 * Loads a numbered PNG icon from the program's resources, registering those resources once on
 * first use; a missing or unreadable file gives a null icon.
 */
#include "viewericons.h"

#include <QFile>
#include <QPixmap>

static void initViewerIcons() { Q_INIT_RESOURCE(viewericons); }

QIcon ViewerIcon(int lNumber)
{
    static const bool bInit = (initViewerIcons(), true);
    Q_UNUSED(bInit)
    const QString clstrPath = QStringLiteral(":/ondaroviewer/icons/%1.png").arg(lNumber);
    if (!QFile::exists(clstrPath))
        return QIcon();
    const QPixmap clPixmap(clstrPath);
    return clPixmap.isNull() ? QIcon() : QIcon(clPixmap);
}
