#pragma once
// Saves what a test drew or showed as PNG under build/screenshots/, so a person can look at it.
#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

namespace TestEnv {
inline QString screenshotDir()
{
    QString build = QString::fromLocal8Bit(qgetenv("ONDARO_BUILD_DIR"));
    if (build.isEmpty())
        build = QDir::currentPath();
    const QString dir = build + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// name without suffix, e.g. "viewer_spectrum"; returns the file written (empty on failure).
inline QString saveScreenshot(const QImage &image, const QString &name)
{
    const QString file = screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    return image.save(file, "PNG") ? file : QString();
}

inline QString saveScreenshot(QWidget *widget, const QString &name)
{
    return saveScreenshot(widget->grab().toImage(), name);
}
}
