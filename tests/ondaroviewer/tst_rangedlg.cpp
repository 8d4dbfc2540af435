// The measurement range dialog, driven offscreen with mouse and keys. The test runs in a time
// zone half an hour off UTC, so that a slip into local time shows in every time compared.
#include <QtTest>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>

#include "appsupport/prompt.h"
#include "ondaroviewer/qdialog/cdlgmeasurementtoolrange.h"
#include "screenshot.h"

using R = CDlgMeasurementTool_Range;

namespace {
// Parses the fixed "yyyy-MM-dd hh:mm:ss" form and then sets the spec to UTC, keeping the
// wall-clock fields. So "12:00:00" means 12:00 UTC, not 12:00 in the process's +05:30 zone. Text
// that does not parse gives an invalid QDateTime.
QDateTime Utc(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    t.setTimeSpec(Qt::UTC);
    return t;
}

// Fetches the widget in a slot and casts it to T. A null slot or a widget of another class stops
// the whole run with qFatal, so a test never dereferences a null control.
template<class T> T *Control(R &d, int slot)
{
    T *w = qobject_cast<T *>(d.Raw_Control(slot));
    if (!w)
        qFatal("slot %d holds no control of the expected class", slot);
    return w;
}

void Click(R &d, int slot)
{
    // QTest::mouseClick with no position clicks the widget's centre. Casting to QWidget lets any
    // control in a slot be clicked.
    QTest::mouseClick(Control<QWidget>(d, slot), Qt::LeftButton);
}

void TypeInto(QWidget *w, const QString &text)
{
    // The click gives the control focus, and Ctrl+A selects its whole text, so the typed text
    // replaces the old value instead of being added to it.
    QTest::mouseClick(w, Qt::LeftButton);
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w, text);
}

// Types the digits of every section from the first one on; a full section moves to the next.
void TypeSections(QWidget *w, const QString &digits)
{
    auto *edit = qobject_cast<QDateTimeEdit *>(w);
    if (!edit)
        qFatal("no date-time control");
    edit->setFocus();
    // Starting at section 0 with that section selected makes the first typed digit overwrite the
    // year (or the hour in a time edit), whatever section the cursor was in before.
    edit->setCurrentSectionIndex(0);
    edit->setSelectedSection(edit->sectionAt(0));
    QTest::keyClicks(edit, digits);
}

// The spectrum tool's use: a location with data from 08:00 to 18:00, a record range on an E4000
// tuner above 2^31 Hz, a marked band.
struct Fixture
{
    // The band passed in equals the selected band, which formShowsTheCallersValues relies on to
    // see "Selected" take the focus. Mode 1 shows both the Start and Stop fields. Location 4 is
    // the one update() treats as the dialog's own.
    Fixture()
    {
        d.SetPrompt(&prompt);
        d.clTitle = QStringLiteral("Spectrum Power Min/Max/Avg over time");
        d.clDescription = QStringLiteral("Make coloured Spectrum with min, max and average values");
        d.clDataBegin = Utc("2026-03-02 08:00:00");
        d.clDataEnd = Utc("2026-03-02 18:00:00");
        d.ullRecordFreqStart = 2100000000ull;
        d.ullRecordFreqStop = 2200000000ull;
        d.ullSelectedFreqStart = 2150000000ull;
        d.ullSelectedFreqStop = 2160000000ull;
        d.ullFreqStart = d.ullSelectedFreqStart;
        d.ullFreqStop = d.ullSelectedFreqStop;
        d.lFrequencyMode = 1;
        d.clTimeRange = QTime(0, 5, 0);
        d.clStartTime = Utc("2026-03-02 12:00:00");
        d.ulLocationNr = 4;
    }
    // Returns false if the window is never exposed, so QVERIFY fails the test instead of letting
    // it drive an unpainted dialog.
    bool Open()
    {
        d.show();
        return QTest::qWaitForWindowExposed(&d);
    }
    // Reads the start-time control's current value. clStartTime changes only when the dialog is
    // accepted.
    QDateTime Start() { return Control<QDateTimeEdit>(d, R::Ctl_StartTime)->dateTime(); }
    // Declared before d, so it is destroyed after the dialog that holds a pointer to it.
    OndaroScriptedPrompt prompt;
    R d;
};
} // namespace

class TstRangeDlg : public QObject
{
    Q_OBJECT
private slots:
    void formShowsTheCallersValues();
    void presets_data();
    void presets();
    void startSteps_data();
    void startSteps();
    void start_data();
    void start();
    void cancelLeavesTheFields_data();
    void cancelLeavesTheFields();
    void update_data();
    void update();
    void shortSpanPulledInside();
    void stepAndRangeButtons();
};

void TstRangeDlg::formShowsTheCallersValues()
{
    Fixture f;
    QVERIFY(f.Open());
    QCOMPARE(f.d.windowTitle(), f.d.clTitle);
    auto *start = Control<QDoubleSpinBox>(f.d, R::Ctl_Start);
    auto *stop = Control<QDoubleSpinBox>(f.d, R::Ctl_Stop);
    // The maximum is the record stop, 2200000000, which is above the 2147483647 limit of a signed
    // 32-bit int.
    QCOMPARE(start->maximum(), 2200000000.0);
    QCOMPARE(start->value(), 2150000000.0);
    QCOMPARE(stop->value(), 2160000000.0);
    QCOMPARE(start->singleStep(), 1000.0);
    QCOMPARE(Control<QComboBox>(f.d, R::Ctl_Step)->currentText(), QStringLiteral("1000"));
    auto *edit = Control<QDateTimeEdit>(f.d, R::Ctl_StartTime);
    QCOMPARE(edit->timeSpec(), Qt::UTC);
    QCOMPARE(edit->text(), QStringLiteral("2026-03-02 12:00:00"));
    QCOMPARE(edit->minimumDateTime(), f.d.clDataBegin);
    QCOMPARE(edit->maximumDateTime(), f.d.clDataEnd);
    QCOMPARE(Control<QTimeEdit>(f.d, R::Ctl_Range)->time(), QTime(0, 5, 0));
    // the selection equals the preset band: "Selected" takes the focus
    QTRY_COMPARE(QApplication::focusWidget(), f.d.Raw_Control(R::Ctl_Selected));
    TestEnv::saveScreenshot(&f.d, QStringLiteral("rangedlg"));

    // A zero selected start disables "Selected", and a null QTime is shown as 00:00:00. Focus then
    // falls to "Record range".
    Fixture g;
    g.d.ullSelectedFreqStart = 0;
    g.d.clTimeRange = QTime();
    QVERIFY(g.Open());
    QVERIFY(!g.d.Raw_Control(R::Ctl_Selected)->isEnabled());
    QCOMPARE(Control<QTimeEdit>(g.d, R::Ctl_Range)->time(), QTime(0, 0, 0));
    QTRY_COMPARE(QApplication::focusWidget(), g.d.Raw_Control(R::Ctl_RecordRange));
}

void TstRangeDlg::presets_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<QTime>("window");
    // The "24h" preset is expected as 23:59, since a QTime cannot hold 24:00.
    const QTime windows[] = { { 0, 1 }, { 0, 5 }, { 0, 10 }, { 0, 30 }, { 1, 0 }, { 6, 0 }, { 12, 0 }, { 23, 59 } };
    const char *names[] = { "1m", "5m", "10m", "30m", "1h", "6h", "12h", "24h" };
    // Eight presets sit in consecutive slots from Ctl_Preset1m, so row i clicks Ctl_Preset1m + i.
    for (int i = 0; i < 8; ++i)
        QTest::newRow(names[i]) << int(R::Ctl_Preset1m) + i << windows[i];
}

void TstRangeDlg::presets()
{
    QFETCH(int, slot);
    QFETCH(QTime, window);
    Fixture f;
    QVERIFY(f.Open());
    Click(f.d, slot);
    QCOMPARE(Control<QTimeEdit>(f.d, R::Ctl_Range)->time(), window);
}

void TstRangeDlg::startSteps_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("to");
    // Each row is cut to the data span of 08:00 to 18:00. Going back one day from 12:00 would give
    // 2026-03-01 12:00, so it stops at 08:00. In fwd_30m, 17:45 plus 30 minutes is 18:15, which is
    // cut to 18:00.
    QTest::newRow("back_1d_limited") << "2026-03-02 12:00:00" << int(R::Ctl_Back1d) << "2026-03-02 08:00:00";
    QTest::newRow("back_1h") << "2026-03-02 12:00:00" << R::Ctl_Back1d + 1 << "2026-03-02 11:00:00";
    QTest::newRow("back_10m") << "2026-03-02 12:00:00" << R::Ctl_Back1d + 3 << "2026-03-02 11:50:00";
    QTest::newRow("fwd_1m") << "2026-03-02 12:00:00" << R::Ctl_Back1d + 5 << "2026-03-02 12:01:00";
    QTest::newRow("fwd_30m") << "2026-03-02 17:45:00" << R::Ctl_Back1d + 7 << "2026-03-02 18:00:00";
    QTest::newRow("fwd_1d_limited") << "2026-03-02 09:00:00" << R::Ctl_Back1d + 9 << "2026-03-02 18:00:00";
}

// A step is never refused, only limited to the data span.
void TstRangeDlg::startSteps()
{
    QFETCH(QString, from);
    QFETCH(int, slot);
    QFETCH(QString, to);
    Fixture f;
    f.d.clStartTime = Utc(from);
    QVERIFY(f.Open());
    Click(f.d, slot);
    QCOMPARE(f.Start(), Utc(to));
}

void TstRangeDlg::start_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("equalAllowed");
    QTest::addColumn<QString>("startText");
    QTest::addColumn<QString>("stopText");
    QTest::addColumn<int>("preset"); // window preset slot, -1 = 00:00:00 typed
    QTest::addColumn<QString>("error");
    QTest::addColumn<quint64>("freqStart");
    QTest::addColumn<quint64>("freqStop");

    QTest::newRow("band") << 1 << false << "2120000000" << "2180000000" << int(R::Ctl_Preset1m) + 4 << QString()
                          << quint64(2120000000) << quint64(2180000000);
    // Start above stop is accepted and stored in ascending order, 2110000000 to 2190000000.
    QTest::newRow("swapped") << 1 << false << "2190000000" << "2110000000" << int(R::Ctl_Preset1m) << QString()
                             << quint64(2110000000) << quint64(2190000000);
    QTest::newRow("equal_refused") << 1 << false << "2150000000" << "2150000000" << int(R::Ctl_Preset1m)
                                   << QString("Equal frequency!") << quint64(0) << quint64(0);
    QTest::newRow("equal_allowed") << 1 << true << "2150000000" << "2150000000" << int(R::Ctl_Preset1m) << QString()
                                   << quint64(2150000000) << quint64(2150000000);
    QTest::newRow("range_null") << 1 << false << "2120000000" << "2180000000" << -1 << QString("Range is null!")
                                << quint64(0) << quint64(0);
    // In mode 0 no frequency is typed, and both stored frequencies come back as 0, not the
    // fixture's band.
    QTest::newRow("no_frequency") << 0 << false << QString() << QString() << int(R::Ctl_Preset1m) + 7 << QString()
                                  << quint64(0) << quint64(0);
    // Mode 2 shows only Start. Its value is stored as ullFreqStop while ullFreqStart is 0.
    QTest::newRow("centre") << 2 << false << "2170000000" << QString() << int(R::Ctl_Preset1m) << QString()
                            << quint64(0) << quint64(2170000000);
}

// "Start": the checks in order; a refusal shows one error box and keeps the dialog open.
void TstRangeDlg::start()
{
    QFETCH(int, mode);
    QFETCH(bool, equalAllowed);
    QFETCH(QString, startText);
    QFETCH(QString, stopText);
    QFETCH(int, preset);
    QFETCH(QString, error);
    QFETCH(quint64, freqStart);
    QFETCH(quint64, freqStop);

    Fixture f;
    f.d.lFrequencyMode = mode;
    f.d.bEqualFrequencyAllowed = equalAllowed;
    QVERIFY(f.Open());
    // Mode 0 hides both fields, mode 1 shows both, and mode 2 shows only Start.
    QCOMPARE(f.d.Raw_Control(R::Ctl_Start)->isVisible(), mode != 0);
    QCOMPARE(f.d.Raw_Control(R::Ctl_Stop)->isVisible(), mode == 1);
    if (!startText.isEmpty())
        TypeInto(f.d.Raw_Control(R::Ctl_Start), startText);
    if (!stopText.isEmpty())
        TypeInto(f.d.Raw_Control(R::Ctl_Stop), stopText);
    if (preset >= 0) {
        Click(f.d, preset);
    } else {
        auto *range = Control<QTimeEdit>(f.d, R::Ctl_Range);
        // Six zero digits fill the hh, mm and ss sections, giving the null range that the
        // range_null row expects to be refused.
        TypeSections(range, QStringLiteral("000000"));
        QCOMPARE(range->time(), QTime(0, 0, 0));
    }
    // The digits fill yyyy MM dd hh mm ss as 2026 03 02 16 20 30, which is 16:20:30 UTC and lies
    // inside the 08:00 to 18:00 span.
    TypeSections(f.d.Raw_Control(R::Ctl_StartTime), QStringLiteral("20260302162030"));
    Click(f.d, R::Ctl_Ok);

    if (!error.isEmpty()) {
        QCOMPARE(f.prompt.calls.size(), 1);
        QCOMPARE(f.prompt.calls.at(0).kind, QStringLiteral("critical"));
        QCOMPARE(f.prompt.calls.at(0).title, QStringLiteral("Error"));
        QCOMPARE(f.prompt.calls.at(0).text, error);
        QVERIFY(f.d.isVisible());
        // On refusal clStartTime keeps the fixture's 12:00, even though the control now shows
        // 16:20:30.
        QCOMPARE(f.d.clStartTime, Utc("2026-03-02 12:00:00"));
        return;
    }
    QVERIFY(f.prompt.calls.isEmpty());
    QCOMPARE(f.d.result(), int(QDialog::Accepted));
    QCOMPARE(f.d.ullFreqStart, freqStart);
    QCOMPARE(f.d.ullFreqStop, freqStop);
    QCOMPARE(f.d.clStartTime, Utc("2026-03-02 16:20:30"));
    // Epoch seconds pin the instant without depending on the spec. 20514 days × 86400 + 58830 s =
    // 1772468430. Reading the time as local +05:30 would give a value 19800 s smaller.
    QCOMPARE(f.d.clStartTime.toSecsSinceEpoch(), qint64(1772468430));
    QCOMPARE(f.d.clTimeRange, Control<QTimeEdit>(f.d, R::Ctl_Range)->time());
}

void TstRangeDlg::cancelLeavesTheFields_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("cancel") << false;
    QTest::newRow("escape") << true;
}

// The typed start of 2110000000 and the 6h preset (slot +5) must both be discarded by Cancel and
// by Escape alike.
void TstRangeDlg::cancelLeavesTheFields()
{
    QFETCH(bool, escape);
    Fixture f;
    QVERIFY(f.Open());
    TypeInto(f.d.Raw_Control(R::Ctl_Start), QStringLiteral("2110000000"));
    Click(f.d, R::Ctl_Preset1m + 5);
    if (escape)
        QTest::keyClick(&f.d, Qt::Key_Escape);
    else
        Click(f.d, R::Ctl_Cancel);
    QCOMPARE(f.d.result(), int(QDialog::Rejected));
    QCOMPARE(f.d.ullFreqStart, quint64(2150000000));
    QCOMPARE(f.d.clTimeRange, QTime(0, 5, 0));
    QCOMPARE(f.d.clStartTime, Utc("2026-03-02 12:00:00"));
}

void TstRangeDlg::update_data()
{
    QTest::addColumn<uint>("location");
    QTest::addColumn<bool>("applied");
    QTest::newRow("own_location") << 4u << true;
    QTest::newRow("other_location") << 5u << false;
}

// The real-time import's update sets the start control's range to exactly the new span, and the
// control pulls its value inside; updates of another location leave the dialog alone.
void TstRangeDlg::update()
{
    QFETCH(uint, location);
    QFETCH(bool, applied);
    Fixture f;
    QVERIFY(f.Open());
    const QDateTime begin = Utc("2026-03-02 12:30:00");
    const QDateTime end = Utc("2026-03-02 19:15:00");
    // The span is passed as epoch seconds. Location 4 matches the fixture's ulLocationNr, while 5
    // must be ignored.
    f.d.Update_NewLocation_Time(location, begin.toSecsSinceEpoch(), end.toSecsSinceEpoch());
    auto *edit = Control<QDateTimeEdit>(f.d, R::Ctl_StartTime);
    QCOMPARE(edit->minimumDateTime(), applied ? begin : Utc("2026-03-02 08:00:00"));
    QCOMPARE(edit->maximumDateTime(), applied ? end : Utc("2026-03-02 18:00:00"));
    // The old start of 12:00 lies before the new begin of 12:30, so the control pulls it up to
    // 12:30.
    QCOMPARE(f.Start(), applied ? begin : Utc("2026-03-02 12:00:00"));
    QCOMPARE(f.d.clDataBegin, applied ? begin : Utc("2026-03-02 08:00:00"));
    // One day forward is cut to the current maximum: 19:15 after the update, or the old 18:00 when
    // it was ignored.
    Click(f.d, R::Ctl_Back1d + 9);
    QCOMPARE(f.Start(), applied ? end : Utc("2026-03-02 18:00:00"));

    // before the first show only the fields change
    Fixture g;
    g.d.Update_NewLocation_Time(location, begin.toSecsSinceEpoch(), end.toSecsSinceEpoch());
    QCOMPARE(g.d.clDataEnd, applied ? end : Utc("2026-03-02 18:00:00"));
    // Before the first show the slot holds no control. Raw_Control is used here because Control
    // would stop the run on null.
    QVERIFY(!g.d.Raw_Control(R::Ctl_StartTime));
}

// 40 minutes of data across an hour boundary: any start from 10:00:00 to 11:59:59 may be
// entered; leaving the control pulls it into 10:30 to 11:10. An update narrows at once.
void TstRangeDlg::shortSpanPulledInside()
{
    Fixture f;
    f.d.clDataBegin = Utc("2026-03-02 10:30:00");
    f.d.clDataEnd = Utc("2026-03-02 11:10:00");
    f.d.clStartTime = Utc("2026-03-02 10:45:00");
    QVERIFY(f.Open());
    auto *edit = Control<QDateTimeEdit>(f.d, R::Ctl_StartTime);
    // The control's bounds are widened to whole hours: 10:30 drops to 10:00, and 11:10 rises to
    // 11:59:59.
    QCOMPARE(edit->minimumDateTime(), Utc("2026-03-02 10:00:00"));
    QCOMPARE(edit->maximumDateTime(), Utc("2026-03-02 11:59:59"));
    QTimer *check = nullptr;
    // The check timer is found by its 3000 ms single-shot settings among the dialog's child
    // timers.
    for (QTimer *t : f.d.findChildren<QTimer *>())
        if (t->interval() == 3000 && t->isSingleShot())
            check = t;
    QVERIFY(check);
    QVERIFY(!check->isActive());
    // 10:10 lies outside the data span but inside the widened bounds, so the control accepts it as
    // typed.
    TypeSections(edit, QStringLiteral("20260302101000"));
    QCOMPARE(f.Start(), Utc("2026-03-02 10:10:00"));
    QVERIFY(check->isActive()); // the check runs 3 s after the last change
    Click(f.d, R::Ctl_Preset1m); // focus leaves the control: editing finished
    // When focus leaves, 10:10 is pulled up to the data begin of 10:30, and the pending check is
    // cancelled.
    QCOMPARE(f.Start(), Utc("2026-03-02 10:30:00"));
    QVERIFY(!check->isActive());
    TypeSections(edit, QStringLiteral("20260302115000"));
    f.d.Raw_CheckDateTime(); // what the check timer runs 3 s after the last change
    // 11:50 lies past the data end, so the check pulls it down to 11:10.
    QCOMPARE(f.Start(), Utc("2026-03-02 11:10:00"));

    f.d.Update_NewLocation_Time(4, Utc("2026-03-02 10:40:00").toSecsSinceEpoch(),
                                Utc("2026-03-02 11:05:00").toSecsSinceEpoch());
    QCOMPARE(edit->minimumDateTime(), Utc("2026-03-02 10:40:00"));
    QCOMPARE(edit->maximumDateTime(), Utc("2026-03-02 11:05:00"));
    // After the update the bounds are exactly the new span, with no hour widening, so 11:10 is
    // pulled down to the new end of 11:05.
    QCOMPARE(f.Start(), Utc("2026-03-02 11:05:00"));
}

void TstRangeDlg::stepAndRangeButtons()
{
    Fixture f;
    QVERIFY(f.Open());
    auto *combo = Control<QComboBox>(f.d, R::Ctl_Step);
    combo->setFocus();
    // Home selects the combo's first entry, which sets the single step of both frequency fields.
    QTest::keyClick(combo, Qt::Key_Home); // 25000
    QCOMPARE(Control<QDoubleSpinBox>(f.d, R::Ctl_Start)->singleStep(), 25000.0);
    QCOMPARE(Control<QDoubleSpinBox>(f.d, R::Ctl_Stop)->singleStep(), 25000.0);
    QTest::keyClick(f.d.Raw_Control(R::Ctl_Start), Qt::Key_Up);
    // One Up press adds one step: 2150000000 + 25000 = 2150025000.
    QCOMPARE(Control<QDoubleSpinBox>(f.d, R::Ctl_Start)->value(), 2150025000.0);
    Click(f.d, R::Ctl_RecordRange);
    Click(f.d, R::Ctl_Ok);
    // "Record range" overrides the edited start, so Ok stores the whole record band of 2100000000
    // to 2200000000.
    QCOMPARE(f.d.ullFreqStart, quint64(2100000000));
    QCOMPARE(f.d.ullFreqStop, quint64(2200000000));
}

int main(int argc, char **argv)
{
    // The zone is set before the QApplication exists and before any time conversion runs in the
    // process.
    qputenv("TZ", "Asia/Kolkata"); // UTC+05:30
    QApplication app(argc, argv);
    TstRangeDlg t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_rangedlg.moc"
