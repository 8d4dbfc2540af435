// The events the event configuration dialog produces work in the recorder's evaluator: each type
// is entered in the dialog, the test gives it an event job (the dialog's records carry none) and
// evaluates a small spectrum with it.
#include <QtTest>

#include "../common_files/helper_event.h"
#include "appsupport/prompt.h"
#include "helper_eventdlg.h"

using namespace EventDlg;
using D = QDlgEventCfg;

class TstEventDlgEvaluate : public QObject
{
    Q_OBJECT
private slots:
    void evaluate_data();
    void evaluate();
};

void TstEventDlgEvaluate::evaluate_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<bool>("hit");

    // The harness's trace: 100 bins of 1 kHz from 100 MHz at -90 dB, a carrier of -40 dB over
    // 100.040 to 100.045 MHz. Events fire when the level leaves the configured range.
    QTest::newRow("noise_hit") << 0 << QStringList{ "26=-80", "28=0" } << true;
    QTest::newRow("noise_quiet") << 0 << QStringList{ "26=-95", "28=-85" } << false;
    QTest::newRow("power_hit") << 1 << QStringList{ "14=100040000", "16=100045000", "26=-60", "28=-50" } << true;
    QTest::newRow("power_quiet") << 1 << QStringList{ "14=100040000", "16=100045000", "26=-45", "28=-30" } << false;
    QTest::newRow("snr_hit") << 2
                             << QStringList{ "14=100020000", "16=100065000", "21=100042500", "23=5000", "26=60",
                                             "28=100" }
                             << true;
    QTest::newRow("snr_quiet") << 2
                               << QStringList{ "14=100020000", "16=100065000", "21=100042500", "23=5000", "26=40",
                                               "28=100" }
                               << false;
    QTest::newRow("peaks_hit") << 3 << QStringList{ "34=10", "36=1000" } << true;
    QTest::newRow("peaks_quiet") << 3 << QStringList{ "34=10", "36=10000" } << false;
}

void TstEventDlgEvaluate::evaluate()
{
    QFETCH(int, type);
    QFETCH(QStringList, edits);
    QFETCH(bool, hit);

    OndaroScriptedPrompt prompt;
    QDlgEventCfg d;
    d.SetPrompt(&prompt);
    d.stRecordCfg = RecordCfg(EventTraceStart, EventTraceStop, 100); // 1 kHz bins
    d.stAssignRecord = AssignRecord();
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    Pick(d, D::Ctl_Type, type);
    Apply(d, edits);
    QCOMPARE(Control<QLabel>(d, D::Ctl_Error)->isVisible(), false);
    Click(d, D::Ctl_Ok);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(prompt.calls.isEmpty());
    QCOMPARE(d.clEventList.size(), 1);

    // The event job, as the configuration program would assign it.
    StructEventList e = d.clEventList.at(0);
    e.State = 1;
    e.EventCfg.EventCfgNr = 109;
    e.AssignEvent.Version = 1;
    e.AssignEvent.AssignEventNr = 9;
    e.AssignEvent.LocationNr = 4;
    e.AssignEvent.EventCfgNr = 109;
    e.AssignEvent.SdrNr = 55;
    e.AssignEvent.AssignRecordNr = 77;
    e.AssignEvent.StartCmdType = EventStartCmd_Every;
    QCOMPARE(COndaroEvent::CheckEventAssignment(e.AssignEvent), QString());

    EventHarness h;
    h.Set({ e });
    QCOMPARE(h.ev.StateCount(), 1);
    for (int i = 0; i < 3; ++i)
        h.Measure(EventT0 + i);
    QCOMPARE(!h.reports.isEmpty(), hit);
    for (const EventReport &r : qAsConst(h.reports)) {
        QCOMPARE(r.Event.EventType, uint32_t(0x30 + type));
        QCOMPARE(r.Event.EventCfgNr, 109u);
        QCOMPARE(r.Event.AssignEventNr, 9u);
    }
}

QTEST_MAIN(TstEventDlgEvaluate)
#include "tst_eventdlg_evaluate.moc"
