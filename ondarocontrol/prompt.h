#pragma once
// The control program's message boxes and input dialogs go through this one interface, so that
// the wizard and the window can be driven by tests and never block on a modal window there.
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;

class OndaroControlPrompt
{
public:
    virtual ~OndaroControlPrompt() = default;

    // Message boxes with the single button Ok.
    virtual void information(const QString &title, const QString &text) = 0;
    virtual void warning(const QString &title, const QString &text) = 0;
    virtual void critical(const QString &title, const QString &text) = 0;
    // A question box; returns the button pressed (the escape answer when closed).
    virtual QMessageBox::StandardButton question(const QString &title, const QString &text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) = 0;
    // A modal list, first item preselected, no free text. False on cancel.
    virtual bool choose(const QString &title, const QString &label, const QStringList &items, QString *chosen) = 0;
    // An integer field with bounds and step. False on cancel.
    virtual bool getInt(const QString &title, const QString &label, int preset, int minimum, int maximum,
                        int step, int *value) = 0;
    // A single-line text field with a preset. False on cancel.
    virtual bool getText(const QString &title, const QString &label, const QString &preset, QString *value) = 0;
    // Like getText, for a secret: the typed characters are not shown and there is no preset.
    virtual bool getPassword(const QString &title, const QString &label, QString *value) = 0;
    // One existing file; empty when none was chosen.
    virtual QString openFileName(const QString &caption, const QString &folder, const QString &filter) = 0;
    // One existing folder; empty when none was chosen.
    virtual QString existingFolder(const QString &caption, const QString &folder) = 0;
};

// The real dialogs, modal to the given window.
class OndaroControlWidgetPrompt : public OndaroControlPrompt
{
public:
    explicit OndaroControlWidgetPrompt(QWidget *parent = nullptr);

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

private:
    QPointer<QWidget> m_parent;
};

// Answers from a script, for tests and unattended runs. Every call is recorded; message boxes
// take no answer. Questions take a QMessageBox::StandardButton (as int), choices, texts, files
// and folders a QString, integer prompts an int; an invalid QVariant (or an empty script)
// cancels.
class OndaroControlScriptedPrompt : public OndaroControlPrompt
{
public:
    struct Call {
        QString kind;  // "information", "warning", "critical", "question", "choose", "int", "text", "password", "file", "folder"
        QString title;
        QString text;  // the message, label or caption
        QVariant preset; // preset value, item list, start folder
    };

    OndaroControlScriptedPrompt &answer(const QVariant &value)
    {
        m_answers.append(value);
        return *this;
    }
    OndaroControlScriptedPrompt &cancel() { return answer(QVariant()); }

    QList<Call> calls;
    int remainingAnswers() const { return m_answers.size(); }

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

private:
    QVariant next();
    QList<QVariant> m_answers;
};
