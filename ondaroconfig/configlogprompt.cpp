/*
 * Answers every prompt of an unattended run from the log instead of a window: boxes become lines
 * with their title and text, questions are logged together with their answer, and any choice,
 * input or file dialog is refused through refused(). Every call except information() raises the
 * error count, so a run that needed an answer or reported a warning counts as failed.
 */
#include "configlogprompt.h"

#include <QDebug>

void ConfigLogPrompt::information(const QString &title, const QString &text)
{
    qInfo().noquote() << title + QStringLiteral(": ") + text;
}

void ConfigLogPrompt::warning(const QString &title, const QString &text)
{
    ++m_iErrors;
    qCritical().noquote() << title + QStringLiteral(": ") + text;
}

void ConfigLogPrompt::critical(const QString &title, const QString &text)
{
    ++m_iErrors;
    qCritical().noquote() << title + QStringLiteral(": ") + text;
}

QMessageBox::StandardButton ConfigLogPrompt::question(const QString &title, const QString &text,
                                                      QMessageBox::StandardButtons, QMessageBox::StandardButton)
{
    ++m_iErrors;
    qCritical().noquote() << title + QStringLiteral(": ") + text + QStringLiteral(" -> Abort");
    // Abort regardless of the buttons offered and the default, so the caller takes its refusing
    // branch.
    return QMessageBox::Abort;
}

void ConfigLogPrompt::refused(const QString &kind, const QString &title, const QString &text)
{
    ++m_iErrors;
    // Example: choose("Location", "Name") logs "Choice 'Location' (Name) not possible without
    // GUI".
    qCritical().noquote() << QStringLiteral("%1 '%2' (%3) not possible without GUI").arg(kind, title, text);
}

bool ConfigLogPrompt::choose(const QString &title, const QString &label, const QStringList &, QString *)
{
    refused(QStringLiteral("Choice"), title, label);
    // Returns false as for a cancelled input; *chosen is not written.
    return false;
}

bool ConfigLogPrompt::getInt(const QString &title, const QString &label, int, int, int, int, int *)
{
    refused(QStringLiteral("Input"), title, label);
    return false;
}

bool ConfigLogPrompt::getText(const QString &title, const QString &label, const QString &, QString *)
{
    refused(QStringLiteral("Input"), title, label);
    return false;
}

bool ConfigLogPrompt::getPassword(const QString &title, const QString &label, QString *)
{
    refused(QStringLiteral("Input"), title, label);
    return false;
}

QString ConfigLogPrompt::openFileName(const QString &caption, const QString &folder, const QString &)
{
    // The folder takes the label's place in the log line; the empty name reads as a cancelled
    // dialog.
    refused(QStringLiteral("File dialog"), caption, folder);
    return QString();
}

QString ConfigLogPrompt::existingFolder(const QString &caption, const QString &folder)
{
    refused(QStringLiteral("Folder dialog"), caption, folder);
    return QString();
}

QStringList ConfigLogPrompt::openFileNames(const QString &caption, const QString &folder, const QString &)
{
    refused(QStringLiteral("File dialog"), caption, folder);
    return QStringList();
}

QString ConfigLogPrompt::saveFileName(const QString &caption, const QString &folder, const QString &)
{
    refused(QStringLiteral("File dialog"), caption, folder);
    return QString();
}
