#pragma once
// Every program's message boxes, input dialogs and file dialogs go through this one interface,
// so that tests and unattended runs can drive them and never block on a modal window.
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;

class OndaroPrompt
{
public:
    virtual ~OndaroPrompt() = default;

    // Message boxes with the single button Ok.
    virtual void information(const QString &title, const QString &text) = 0;
    virtual void warning(const QString &title, const QString &text) = 0;
    virtual void critical(const QString &title, const QString &text) = 0;
    // A program's About box (the window icon beside the text, button Ok). Prompts that know no
    // About box show it as an information box.
    virtual void about(const QString &title, const QString &text) { information(title, text); }
    // A question box; returns the button pressed (the escape answer when closed).
    virtual QMessageBox::StandardButton question(const QString &title, const QString &text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) = 0;
    // A modal list, first item preselected, no free text. False on cancel.
    virtual bool choose(const QString &title, const QString &label, const QStringList &items, QString *chosen) = 0;
    // An integer field with bounds and step. False on cancel.
    virtual bool getInt(const QString &title, const QString &label, int preset, int minimum, int maximum,
                        int step, int *value) = 0;
    // A decimal field with bounds and a number of decimals. False on cancel. Prompts that know
    // no such field cancel.
    virtual bool getDouble(const QString &title, const QString &label, double preset, double minimum, double maximum,
                           int decimals, double *value)
    {
        Q_UNUSED(title) Q_UNUSED(label) Q_UNUSED(preset) Q_UNUSED(minimum) Q_UNUSED(maximum) Q_UNUSED(decimals)
        Q_UNUSED(value)
        return false;
    }
    // A single-line text field with a preset. False on cancel.
    virtual bool getText(const QString &title, const QString &label, const QString &preset, QString *value) = 0;
    // Like getText, for a secret: the typed characters are not shown and there is no preset.
    virtual bool getPassword(const QString &title, const QString &label, QString *value) = 0;
    // One existing file; empty when none was chosen.
    virtual QString openFileName(const QString &caption, const QString &folder, const QString &filter) = 0;
    // One existing folder; empty when none was chosen.
    virtual QString existingFolder(const QString &caption, const QString &folder) = 0;
    // Several existing files; empty when none was chosen.
    virtual QStringList openFileNames(const QString &caption, const QString &folder, const QString &filter) = 0;
    // A file name to write (it need not exist); empty when none was chosen.
    virtual QString saveFileName(const QString &caption, const QString &folder, const QString &filter) = 0;
};

// The real dialogs, modal to the given window.
class OndaroWidgetPrompt : public OndaroPrompt
{
public:
    explicit OndaroWidgetPrompt(QWidget *parent = nullptr);

    void information(const QString &title, const QString &text) override;
    void warning(const QString &title, const QString &text) override;
    void critical(const QString &title, const QString &text) override;
    void about(const QString &title, const QString &text) override;
    QMessageBox::StandardButton question(const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override;
    bool choose(const QString &title, const QString &label, const QStringList &items, QString *chosen) override;
    bool getInt(const QString &title, const QString &label, int preset, int minimum, int maximum, int step,
                int *value) override;
    bool getDouble(const QString &title, const QString &label, double preset, double minimum, double maximum,
                   int decimals, double *value) override;
    bool getText(const QString &title, const QString &label, const QString &preset, QString *value) override;
    bool getPassword(const QString &title, const QString &label, QString *value) override;
    QString openFileName(const QString &caption, const QString &folder, const QString &filter) override;
    QString existingFolder(const QString &caption, const QString &folder) override;
    QStringList openFileNames(const QString &caption, const QString &folder, const QString &filter) override;
    QString saveFileName(const QString &caption, const QString &folder, const QString &filter) override;

private:
    QPointer<QWidget> m_parent;
};

// Answers from a script, for tests and unattended runs. Every call is recorded; message boxes
// take no answer. Questions take a QMessageBox::StandardButton (as int), choices, texts, files
// and folders a QString (a file list a QStringList), integer prompts an int, decimal prompts a double; an invalid QVariant (or an empty script)
// cancels.
class OndaroScriptedPrompt : public OndaroPrompt
{
public:
    struct Call {
        QString kind;  // "information", "warning", "critical", "about", "question", "choose", "int", "double", "text", "password", "file", "files", "save", "folder"
        QString title;
        QString text;  // the message, label or caption
        QVariant preset; // preset value, item list, start folder
    };

    OndaroScriptedPrompt &answer(const QVariant &value)
    {
        m_answers.append(value);
        return *this;
    }
    OndaroScriptedPrompt &cancel() { return answer(QVariant()); }

    QList<Call> calls;
    int remainingAnswers() const { return m_answers.size(); }

    void information(const QString &title, const QString &text) override;
    void warning(const QString &title, const QString &text) override;
    void critical(const QString &title, const QString &text) override;
    void about(const QString &title, const QString &text) override;
    QMessageBox::StandardButton question(const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override;
    bool choose(const QString &title, const QString &label, const QStringList &items, QString *chosen) override;
    bool getInt(const QString &title, const QString &label, int preset, int minimum, int maximum, int step,
                int *value) override;
    bool getDouble(const QString &title, const QString &label, double preset, double minimum, double maximum,
                   int decimals, double *value) override;
    bool getText(const QString &title, const QString &label, const QString &preset, QString *value) override;
    bool getPassword(const QString &title, const QString &label, QString *value) override;
    QString openFileName(const QString &caption, const QString &folder, const QString &filter) override;
    QString existingFolder(const QString &caption, const QString &folder) override;
    QStringList openFileNames(const QString &caption, const QString &folder, const QString &filter) override;
    QString saveFileName(const QString &caption, const QString &folder, const QString &filter) override;

private:
    QVariant next();
    QList<QVariant> m_answers;
};
