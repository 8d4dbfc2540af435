/*
 * Implements the two prompts. OndaroWidgetPrompt passes each call to the matching static
 * QMessageBox, QInputDialog or QFileDialog function, with the stored window as parent.
 * OndaroScriptedPrompt shows nothing: each method appends a Call to calls, and the methods that
 * return an answer then take the front entry of m_answers through next(). Tests must therefore
 * queue answers with answer() or cancel() in the exact order the code under test asks for them. A
 * missing or invalid answer makes input methods return false, questions fall back to a closing
 * button, and file methods return empty.
 */
#include "prompt.h"

#include <QFileDialog>
#include <QInputDialog>

// m_parent is a QPointer, so if the window is destroyed first, the dialogs get a null parent
// instead of a dangling one.
OndaroWidgetPrompt::OndaroWidgetPrompt(QWidget *parent) : m_parent(parent) {}

void OndaroWidgetPrompt::information(const QString &title, const QString &text)
{
    QMessageBox::information(m_parent, title, text, QMessageBox::Ok);
}

void OndaroWidgetPrompt::warning(const QString &title, const QString &text)
{
    QMessageBox::warning(m_parent, title, text, QMessageBox::Ok);
}

void OndaroWidgetPrompt::critical(const QString &title, const QString &text)
{
    QMessageBox::critical(m_parent, title, text, QMessageBox::Ok);
}

void OndaroWidgetPrompt::about(const QString &title, const QString &text)
{
    QMessageBox::about(m_parent, title, text);
}

QMessageBox::StandardButton OndaroWidgetPrompt::question(const QString &title, const QString &text,
                                                                QMessageBox::StandardButtons buttons,
                                                                QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::question(m_parent, title, text, buttons, defaultButton);
}

bool OndaroWidgetPrompt::choose(const QString &title, const QString &label, const QStringList &items,
                                       QString *chosen)
{
    bool ok = false;
    // Index 0 and editable false preselect the first item and allow only listed items; ok stays
    // false when the dialog is cancelled.
    const QString item = QInputDialog::getItem(m_parent, title, label, items, 0, false, &ok);
    // On cancel, or with a null pointer, the caller's variable keeps its old value; the other
    // input methods below follow the same rule.
    if (ok && chosen)
        *chosen = item;
    return ok;
}

bool OndaroWidgetPrompt::getInt(const QString &title, const QString &label, int preset, int minimum,
                                       int maximum, int step, int *value)
{
    bool ok = false;
    const int number = QInputDialog::getInt(m_parent, title, label, preset, minimum, maximum, step, &ok);
    if (ok && value)
        *value = number;
    return ok;
}

bool OndaroWidgetPrompt::getDouble(const QString &title, const QString &label, double preset, double minimum,
                                   double maximum, int decimals, double *value)
{
    bool ok = false;
    const double number = QInputDialog::getDouble(m_parent, title, label, preset, minimum, maximum, decimals, &ok);
    if (ok && value)
        *value = number;
    return ok;
}

bool OndaroWidgetPrompt::getText(const QString &title, const QString &label, const QString &preset,
                                        QString *value)
{
    bool ok = false;
    const QString text = QInputDialog::getText(m_parent, title, label, QLineEdit::Normal, preset, &ok);
    if (ok && value)
        *value = text;
    return ok;
}

bool OndaroWidgetPrompt::getPassword(const QString &title, const QString &label, QString *value)
{
    bool ok = false;
    // The same text dialog as getText, but with Password echo mode and an empty preset, so the
    // typed characters are masked.
    const QString text = QInputDialog::getText(m_parent, title, label, QLineEdit::Password, QString(), &ok);
    if (ok && value)
        *value = text;
    return ok;
}

QString OndaroWidgetPrompt::openFileName(const QString &caption, const QString &folder, const QString &filter)
{
    return QFileDialog::getOpenFileName(m_parent, caption, folder, filter);
}

QString OndaroWidgetPrompt::existingFolder(const QString &caption, const QString &folder)
{
    // ShowDirsOnly hides files, so only a folder can be picked.
    return QFileDialog::getExistingDirectory(m_parent, caption, folder, QFileDialog::ShowDirsOnly);
}

QStringList OndaroWidgetPrompt::openFileNames(const QString &caption, const QString &folder, const QString &filter)
{
    return QFileDialog::getOpenFileNames(m_parent, caption, folder, filter);
}

QString OndaroWidgetPrompt::saveFileName(const QString &caption, const QString &folder, const QString &filter)
{
    return QFileDialog::getSaveFileName(m_parent, caption, folder, filter);
}

QVariant OndaroScriptedPrompt::next()
{
    // takeFirst consumes the answer. An empty queue yields an invalid QVariant, exactly like a
    // queued cancel(), and remainingAnswers() lets a test check that every answer was used.
    return m_answers.isEmpty() ? QVariant() : m_answers.takeFirst();
}

void OndaroScriptedPrompt::information(const QString &title, const QString &text)
{
    // Message boxes only record the call and consume no answer, so queued answers stay for the
    // next question or input.
    calls.append({QStringLiteral("information"), title, text, QVariant()});
}

void OndaroScriptedPrompt::warning(const QString &title, const QString &text)
{
    calls.append({QStringLiteral("warning"), title, text, QVariant()});
}

void OndaroScriptedPrompt::critical(const QString &title, const QString &text)
{
    calls.append({QStringLiteral("critical"), title, text, QVariant()});
}

void OndaroScriptedPrompt::about(const QString &title, const QString &text)
{
    calls.append({QStringLiteral("about"), title, text, QVariant()});
}

QMessageBox::StandardButton OndaroScriptedPrompt::question(const QString &title, const QString &text,
                                                                  QMessageBox::StandardButtons buttons,
                                                                  QMessageBox::StandardButton defaultButton)
{
    // The recorded preset is the default button as an int, so a test can check which button the
    // code proposed.
    calls.append({QStringLiteral("question"), title, text, int(defaultButton)});
    const QVariant a = next();
    // Without an answer the box acts as if closed: Cancel if offered, else Abort, else NoButton.
    // For example, Yes|No gives NoButton.
    if (!a.isValid())
        return buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel
             : buttons.testFlag(QMessageBox::Abort)  ? QMessageBox::Abort
                                                     : QMessageBox::NoButton;
    // The int is cast without checking it against the offered buttons, so a script can answer with
    // a button the box would not show.
    return static_cast<QMessageBox::StandardButton>(a.toInt());
}

bool OndaroScriptedPrompt::choose(const QString &title, const QString &label, const QStringList &items,
                                         QString *chosen)
{
    // The item list is recorded as the preset, and the answer is not checked against it.
    calls.append({QStringLiteral("choose"), title, label, items});
    const QVariant a = next();
    if (!a.isValid())
        return false;
    if (chosen)
        *chosen = a.toString();
    return true;
}

bool OndaroScriptedPrompt::getInt(const QString &title, const QString &label, int preset, int minimum,
                                         int maximum, int step, int *value)
{
    Q_UNUSED(step)
    calls.append({QStringLiteral("int"), title, label, preset});
    const QVariant a = next();
    if (!a.isValid())
        return false;
    if (value)
        *value = qBound(minimum, a.toInt(), maximum);
    return true;
}

bool OndaroScriptedPrompt::getDouble(const QString &title, const QString &label, double preset, double minimum,
                                     double maximum, int decimals, double *value)
{
    Q_UNUSED(decimals)
    calls.append({QStringLiteral("double"), title, label, preset});
    const QVariant a = next();
    if (!a.isValid())
        return false;
    if (value)
        *value = qBound(minimum, a.toDouble(), maximum);
    return true;
}

bool OndaroScriptedPrompt::getText(const QString &title, const QString &label, const QString &preset,
                                          QString *value)
{
    calls.append({QStringLiteral("text"), title, label, preset});
    const QVariant a = next();
    if (!a.isValid())
        return false;
    if (value)
        *value = a.toString();
    return true;
}

bool OndaroScriptedPrompt::getPassword(const QString &title, const QString &label, QString *value)
{
    calls.append({QStringLiteral("password"), title, label, QString()});
    const QVariant a = next();
    if (!a.isValid())
        return false;
    if (value)
        *value = a.toString();
    return true;
}

QString OndaroScriptedPrompt::openFileName(const QString &caption, const QString &folder, const QString &filter)
{
    Q_UNUSED(filter)
    calls.append({QStringLiteral("file"), QString(), caption, folder});
    // An invalid answer converts to an empty string, which callers read as "no file chosen".
    return next().toString();
}

QString OndaroScriptedPrompt::existingFolder(const QString &caption, const QString &folder)
{
    calls.append({QStringLiteral("folder"), QString(), caption, folder});
    return next().toString();
}

QStringList OndaroScriptedPrompt::openFileNames(const QString &caption, const QString &folder, const QString &filter)
{
    Q_UNUSED(filter)
    calls.append({QStringLiteral("files"), QString(), caption, folder});
    const QVariant a = next();
    // A QStringList answer is returned as is. A single string becomes a one-entry list, so "a.txt"
    // gives {"a.txt"}. An empty string or a missing answer gives an empty list.
    return a.type() == QVariant::StringList ? a.toStringList()
                                            : (a.toString().isEmpty() ? QStringList() : QStringList{a.toString()});
}

QString OndaroScriptedPrompt::saveFileName(const QString &caption, const QString &folder, const QString &filter)
{
    Q_UNUSED(filter)
    calls.append({QStringLiteral("save"), QString(), caption, folder});
    return next().toString();
}
