#pragma once
// Drives the event configuration dialog offscreen with real mouse and key input.
#include <QtTest>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>

#include "common_widgets/qdlgeventcfg.h"

namespace EventDlg {

// A spectrum record configuration: start and stop in Hz, the number of power values.
inline StructRecordCfg RecordCfg(uint64_t ullStart, uint64_t ullStop, uint16_t usPowerValues)
{
    StructRecordCfg c;
    std::memset(static_cast<void *>(&c), 0, sizeof c);
    c.Version = 1;
    c.RecordCfgNr = 31;
    std::strcpy(c.RecordCfgName, "Band 99-102");
    c.RecordCfgType = RecordType_Spectrum;
    c.Spectrum.StartFreq = ullStart;
    c.Spectrum.StopFreq = ullStop;
    c.Spectrum.PowerValues = usPowerValues;
    return c;
}

inline StructAssignRecord AssignRecord()
{
    StructAssignRecord a;
    std::memset(static_cast<void *>(&a), 0, sizeof a);
    a.Version = 1;
    a.AssignRecordNr = 77;
    a.LocationNr = 4;
    a.RecordCfgNr = 31;
    a.SdrNr = 55;
    return a;
}

inline StructEventList Entry(uint8_t ucType, const char *pcName)
{
    StructEventList e;
    std::memset(static_cast<void *>(&e), 0, sizeof e);
    e.State = 1;
    e.EventCfg.Version = 1;
    e.EventCfg.EventCfgNr = 900;
    std::strncpy(e.EventCfg.EventCfgName, pcName, sizeof e.EventCfg.EventCfgName - 1);
    e.EventCfg.EventCfgType = ucType;
    return e;
}

template<class T> T *Control(QDlgEventCfg &d, int slot)
{
    T *w = qobject_cast<T *>(d.Raw_Control(slot));
    if (!w)
        qFatal("slot %d holds no control of the expected class", slot);
    return w;
}

inline void Click(QDlgEventCfg &d, int slot)
{
    QTest::mouseClick(Control<QWidget>(d, slot), Qt::LeftButton);
}

// Replaces the text of a spin box, line edit or editable combo box by typing it.
inline void Type(QDlgEventCfg &d, int slot, const QString &text)
{
    QWidget *w = Control<QWidget>(d, slot);
    if (auto *c = qobject_cast<QComboBox *>(w))
        w = c->lineEdit();
    QTest::mouseClick(w, Qt::LeftButton);
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Delete);
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80)
            QTest::keyClick(w, ch.toLatin1());
        else // typed text beyond ASCII has no key code of its own
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    if (w != Control<QWidget>(d, slot))
        QTest::keyClick(w, Qt::Key_Delete); // drops what the combo box completed inline
}

// Picks an item of a non-editable combo box with the keyboard.
inline void Pick(QDlgEventCfg &d, int slot, int index)
{
    auto *c = Control<QComboBox>(d, slot);
    c->setFocus();
    QTest::keyClick(c, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(c, Qt::Key_Down);
}

inline void ClickRow(QDlgEventCfg &d, int row)
{
    auto *list = Control<QListWidget>(d, QDlgEventCfg::Ctl_List);
    const QRect r = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
}

// Edits "slot=text" (typed), "radio=11|12" (clicked), "step=slot:index" (picked).
inline void Apply(QDlgEventCfg &d, const QStringList &edits)
{
    for (const QString &edit : edits) {
        const QString key = edit.section(QLatin1Char('='), 0, 0);
        const QString value = edit.section(QLatin1Char('='), 1);
        if (key == QLatin1String("radio"))
            Click(d, value.toInt());
        else if (key == QLatin1String("step"))
            Pick(d, value.section(QLatin1Char(':'), 0, 0).toInt(), value.section(QLatin1Char(':'), 1).toInt());
        else
            Type(d, key.toInt(), value);
    }
}

inline QString ErrorText(QDlgEventCfg &d)
{
    auto *l = Control<QLabel>(d, QDlgEventCfg::Ctl_Error);
    return l->isVisible() ? l->text() : QString();
}

} // namespace EventDlg
