#pragma once
// The prompt of an unattended run: every box becomes a log line (information to the info log,
// the rest to the critical log), every question is answered with Abort, every dialog is
// cancelled. It counts the error boxes and questions so the run can tell it went wrong.
#include "appsupport/prompt.h"

class ConfigLogPrompt : public OndaroPrompt
{
public:
    int errors() const { return m_iErrors; }
    // Starts the count afresh: what was reported before (the window's construction) is no
    // failure of the run that follows.
    void resetErrors() { m_iErrors = 0; }

    void information(const QString &title, const QString &text) override;
    void warning(const QString &title, const QString &text) override;
    void critical(const QString &title, const QString &text) override;
    QMessageBox::StandardButton question(const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override;
    bool choose(const QString &title, const QString &label, const QStringList &items, QString *chosen) override;
    bool getInt(const QString &title, const QString &label, int preset, int minimum, int maximum, int step,
                int *value) override;
    bool getText(const QString &title, const QString &label, const QString &preset, QString *value) override;
    bool getPassword(const QString &title, const QString &label, QString *value) override;
    QString openFileName(const QString &caption, const QString &folder, const QString &filter) override;
    QString existingFolder(const QString &caption, const QString &folder) override;
    QStringList openFileNames(const QString &caption, const QString &folder, const QString &filter) override;
    QString saveFileName(const QString &caption, const QString &folder, const QString &filter) override;

private:
    void refused(const QString &kind, const QString &title, const QString &text);
    int m_iErrors = 0;
};
