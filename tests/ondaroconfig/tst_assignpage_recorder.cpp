// An operator's way through the pages on a real configuration database: the location's device
// configuration imported, a record configuration made in the record dialog, a record job assigned
// on the assignment page, an event configuration made in the event dialog and an event job
// assigned on it, the location exported from the record job page, and the exported file run by
// the real recorder on the simulated receiver.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <memory>

#include "appsupport/prompt.h"
#include "common_files/codec.h"
#include "common_widgets/qdlgeventcfg.h"
#include "helper_configdoc.h"
#include "helper_recorder.h"
#include "qdialog/qdlgrecordcfg.h"
#include "qmodelconfiglists.h"
#include "qondaroconfigdoc.h"
#include "qwidget/qtreeviewconfiglists.h"
#include "qwidget/qwidgetassignconfig.h"
#include "qwidget/qwidgetconfiglists.h"
#include "screenshot.h"
#include "systemsignalling.h"

using namespace CfgTest;
using namespace RecordCfgBuilder;
using P = QWidgetAssignConfig;

namespace {
// Environment for both recorder runs in this test, the --generate run and the final run. The
// dynamic loader's search path is set to the simulator directory, and the two ONDARO_SIM variables
// are passed on to whatever reads them there.
QStringList simEnv()
{
    return {"LD_LIBRARY_PATH=" + QStringLiteral(ONDARO_SIM_DIR), "ONDARO_SIM_DEVICES=1",
            "ONDARO_SIM_TONES=392500000:-20"};
}

// The driver reads its settings beside the program: one user channel of 2.4 MHz at 2343.75 Hz.
std::unique_ptr<RecorderCase> recorderWithUserChannel(const QString &name)
{
    // The case is built around the RTL-SDR driver. Its program path, folder and files are used
    // later through c->program, c->dir, c->devcfg and c->reccfg.
    auto c = std::make_unique<RecorderCase>(name, QStringLiteral(ONDARO_RTLSDR_DRIVER));
    // QFile::copy does not overwrite an existing file, so the old program is removed first;
    // otherwise a copy left from an earlier run would stay in place.
    QFile::remove(c->program);
    QFile::copy(TestEnv::binDir() + "/OndaroRecord", c->program);
    // Whatever permissions the copy got, the owner's execute bit is added so the case can start
    // the program.
    QFile::setPermissions(c->program, QFile::permissions(c->program) | QFileDevice::ExeOwner);
    QFile ini(c->dir + "/prog/OndaroDriver_RtlSdr.ini");
    // If the open fails, nothing is written and no error is reported here.
    if (ini.open(QIODevice::WriteOnly))
        ini.write("[FFT]\nUser_0\\Option=0\nUser_0\\Bandwidth=2400000\nUser_0\\SampleRate=2400000\n"
                  "User_0\\Resolution_0=2343.75\nUser_0\\Resolution_1=0\n");
    // Ownership of the case goes to the caller.
    return c;
}

// Depth-first search in pre-order. Each row's column 0 is compared under ConfigListKeyRole before
// its children are searched, so the first match found that way wins. An invalid index comes back
// when no row carries the key.
QModelIndex findKey(const QAbstractItemModel *m, quint64 key, const QModelIndex &parent = QModelIndex())
{
    for (int r = 0; r < m->rowCount(parent); ++r) {
        const QModelIndex i = m->index(r, 0, parent);
        if (i.data(ConfigListKeyRole).toULongLong() == key)
            return i;
        const QModelIndex deeper = findKey(m, key, i);
        if (deeper.isValid())
            return deeper;
    }
    return QModelIndex();
}

// A mouse click on the row of a page's tree, as the operator picks it.
bool clickRow(QWidgetConfigListPage &page, quint64 key)
{
    QTreeView *tree = page.TreeView();
    // Rows under a collapsed parent have no visual rectangle, so the tree is expanded before
    // searching and clicking.
    tree->expandAll();
    const QModelIndex i = findKey(tree->model(), key);
    if (!i.isValid())
        return false;
    // Scrolling keeps the row inside the viewport, so the click point at its centre lands on it.
    tree->scrollTo(i);
    // The click goes through the view's own mouse handling, as the operator's would, rather than
    // setting the current index directly. Any selection handler of the page therefore runs as it
    // does in use.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(i).center());
    // The click only counts when the view made exactly that index current; a click that landed
    // elsewhere returns false.
    return tree->currentIndex() == i;
}

// Exact, case-sensitive match on the action's displayed text, first match in the bar's order;
// nullptr when no action has that text.
QAction *action(QToolBar &bar, const QString &text)
{
    for (QAction *a : bar.actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Types into a field as an operator: click, select all, type, Tab.
void typeInto(QWidget *w, const QString &text)
{
    // The click 10 pixels from the left edge at mid-height gives the field focus.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, w->height() / 2));
    // Ctrl+A selects the text already in the field, so the typed text replaces it instead of being
    // appended.
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w, text);
    // Tab moves focus on, as an operator leaves a field before filling the next one.
    QTest::keyClick(w, Qt::Key_Tab);
}

// Counts newline bytes, so a last line without a newline is not counted. A missing or unreadable
// file counts as 0, which lets the wait further down keep polling until the command has written.
int lineCount(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
}
}

class TstAssignPageRecorder : public QObject
{
    Q_OBJECT
private slots:
    // One slot for the whole path, because each step needs the keys made by the one before: the
    // record configuration for the record job, the record job for the event configuration and
    // event job, and both jobs for the export the recorder runs.
    void operatorToRecorder()
    {
        auto c = recorderWithUserChannel(QStringLiteral("assign"));
        // The --generate run must exit with 0 before c->devcfg is imported below.
        QCOMPARE(c->run(simEnv(), {"--generate"}), 0);
        const QString db = path("assign.veldb");
        // Removed so CreateSqlDb starts from nothing; creating over an existing configuration
        // database fails with "table already exists".
        QFile::remove(db);
        // The scripted prompt takes every prompt of the document and its pages. Its calls list is
        // checked later and its answer gives the export file name.
        OndaroScriptedPrompt prompt;
        QOndaroConfigDoc doc;
        doc.SetPrompt(&prompt);
        // An empty message means the database was created.
        QCOMPARE(doc.CreateSqlDb(db), QString());
        bool end = false;
        // LoadFile reports through end whether the import ran to its end; afterwards exactly one
        // receiver binding must be stored.
        doc.LoadFile({c->devcfg}, &end);
        QVERIFY(end);
        QCOMPARE(doc.List_DeviceSdr()->size(), 1);
        // Copied out of the list; its DeviceSdrNr is the key clicked on the receiver page later.
        const StructSqlDeviceSdrItem binding = doc.List_DeviceSdr()->first();

        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        // All pages share the one document and prompt, so a row added on one page is seen by the
        // others and by the assignment page.
        auto *sdrPage = new QWidgetDeviceSdr(&doc, &prompt);
        auto *recordPage = new QWidgetRecordCfg(&doc, &prompt);
        auto *eventPage = new QWidgetEventCfg(&doc, &prompt);
        auto *jobPage = new QWidgetAssigendRecord(&doc, &prompt);
        auto *assign = new QWidgetAssignConfig(&doc, &prompt);
        QToolBar recordBar, eventBar, jobBar;
        // Each page puts its actions on its own toolbar, where action() finds them by text.
        recordPage->SetToolBar(&recordBar, 1);
        eventPage->SetToolBar(&eventBar, 1);
        jobPage->SetToolBar(&jobBar, 1);
        for (QWidget *w : {static_cast<QWidget *>(sdrPage), static_cast<QWidget *>(recordPage),
                           static_cast<QWidget *>(eventPage), static_cast<QWidget *>(jobPage)})
            layout->addWidget(w);
        // The assignment page gets stretch 2, so it takes a double share of the window's width.
        layout->addWidget(assign, 2);
        window.resize(1500, 800);
        window.show();
        // Mouse clicks and visual rectangles need a shown, laid-out window, so the test waits
        // until it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // "New" on the record configuration page: the dialog's plan of 390 to 395 MHz at 2.343 kHz.
        bool dialogSeen = false;
        // A zero-time single shot runs once the event loop turns, which happens inside the modal
        // dialog opened by trigger() below. The lambda therefore finds the dialog as the active
        // modal widget. With no modal dialog it returns, dialogSeen stays false and the check
        // after trigger fails.
        QTimer::singleShot(0, this, [&] {
            auto *d = qobject_cast<QDlgRecordCfg *>(QApplication::activeModalWidget());
            if (!d)
                return;
            dialogSeen = true;
            auto *resolution = qobject_cast<QComboBox *>(d->Raw_Control(QDlgRecordCfg::Ctl_Resolution));
            // MatchStartsWith finds the entry whose text begins with 2.343kHz. Home followed by
            // index Down keys selects it through the keyboard; an index of 3, for example, gives
            // Home and three Downs. A missing entry gives -1, so no Down is pressed.
            const int index = resolution->findText(QStringLiteral("2.343kHz"), Qt::MatchStartsWith);
            resolution->setFocus();
            QTest::keyClick(resolution, Qt::Key_Home);
            for (int i = 0; i < index; ++i)
                QTest::keyClick(resolution, Qt::Key_Down);
            QWidget *name = d->Raw_Control(QDlgRecordCfg::Ctl_Name);
            name->setFocus();
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(name, QStringLiteral("Band 390"));
            // OK closes the dialog, so exec ends and trigger() returns to the checks below.
            QTest::mouseClick(qobject_cast<QPushButton *>(d->Raw_Control(QDlgRecordCfg::Ctl_Ok)), Qt::LeftButton);
        });
        action(recordBar, "New")->trigger();
        QVERIFY(dialogSeen);
        // Exactly one record configuration is stored, under the typed name.
        QCOMPARE(doc.List_RecordCfg()->size(), 1);
        const StructSqlRecordCfgItem record = doc.List_RecordCfg()->first();
        QCOMPARE(record.RecordCfgName, QString("Band 390"));

        // The record job: receiver and record configuration picked in their lists.
        QVERIFY(clickRow(*sdrPage, binding.DeviceSdrNr));
        QVERIFY(clickRow(*recordPage, record.RecordCfgNr));
        auto *desc = qobject_cast<QTextEdit *>(assign->Control(P::Ctl_Description));
        const QString text = desc->toPlainText();
        QVERIFY2(text.contains("Location : Testplatz") || text.contains("Location : "), qPrintable(text));
        QVERIFY2(text.contains("Job                : Run continuously in a loop\n"
                               "Job priority       : 0 (higher value means higher priority)\n"),
                 qPrintable(text));
        auto *button = qobject_cast<QPushButton *>(assign->Control(P::Ctl_Assign));
        // The button must be visible to be clicked; on failure the description is printed to show
        // what the page made of the selection.
        QVERIFY2(!button->isHidden(), qPrintable(text));
        TestEnv::saveScreenshot(&window, "assignpage_recorder_recordjob");
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(doc.List_AssignRecord()->size(), 1);
        // The job's key is what the job page is clicked on from here on.
        const quint32 job = doc.List_AssignRecord()->first().AssignRecordNr;

        // "New" on the event configuration page, the record job picked: a power level event of
        // 392.49 to 392.51 MHz made in the event dialog.
        QVERIFY(clickRow(*jobPage, job));
        bool eventDialogSeen = false;
        // Set to zero so that a dialog that never appeared leaves values the range checks refuse.
        quint64 dialogRangeStart = 0, dialogRangeStop = 0;
        QTimer::singleShot(0, this, [&] {
            auto *d = qobject_cast<QDlgEventCfg *>(QApplication::activeModalWidget());
            if (!d)
                return;
            eventDialogSeen = true;
            // Read before any field is edited, so they hold the range the dialog opened with.
            dialogRangeStart = d->ullSelectedFreqStart;
            dialogRangeStop = d->ullSelectedFreqStop;
            auto *type = qobject_cast<QComboBox *>(d->Raw_Control(QDlgEventCfg::Ctl_Type));
            // Same keyboard choice as for the resolution: Home, then index Down presses select
            // "Power level".
            const int index = type->findText(QStringLiteral("Power level"));
            type->setFocus();
            QTest::keyClick(type, Qt::Key_Home);
            for (int i = 0; i < index; ++i)
                QTest::keyClick(type, Qt::Key_Down);
            typeInto(d->Raw_Control(QDlgEventCfg::Ctl_Name), QStringLiteral("Tone"));
            typeInto(d->Raw_Control(QDlgEventCfg::Ctl_Start), QStringLiteral("392490000"));
            typeInto(d->Raw_Control(QDlgEventCfg::Ctl_Stop), QStringLiteral("392510000"));
            typeInto(d->Raw_Control(QDlgEventCfg::Ctl_LevelStart), QStringLiteral("-127"));
            typeInto(d->Raw_Control(QDlgEventCfg::Ctl_LevelEnd), QStringLiteral("-80"));
            TestEnv::saveScreenshot(d, "assignpage_recorder_eventdialog");
            QTest::mouseClick(qobject_cast<QPushButton *>(d->Raw_Control(QDlgEventCfg::Ctl_Ok)), Qt::LeftButton);
            // If the dialog is still visible after OK, it is rejected so exec returns. The missing
            // row then fails the count check below rather than leaving the test waiting.
            if (d->isVisible())
                d->reject(); // refused: the checks below tell
        });
        // Cleared so the zero-count check below only sees prompts raised while the event
        // configuration was made.
        prompt.calls.clear();
        action(eventBar, "New")->trigger();
        QVERIFY(eventDialogSeen);
        QCOMPARE(dialogRangeStart, quint64(390000000));
        QVERIFY(dialogRangeStop > 395000000);
        QCOMPARE(doc.List_EventCfg()->size(), 1);
        const StructSqlEventCfgItem eventRow = doc.List_EventCfg()->first();
        QCOMPARE(eventRow.EventCfgName, QString("Tone"));
        const quint32 eventCfg = eventRow.EventCfgNr;
        {
            auto stored = std::make_unique<StructMonitorRecord>();
            // The stored settings blob is decoded back into a record, to check that it holds what
            // was typed, not only the name column.
            Codec_Decode_Record(*stored, reinterpret_cast<const uint8_t *>(eventRow.EventCfgettings.constData()),
                                uint32_t(eventRow.EventCfgettings.size()));
            QCOMPARE(int(stored->RecordKind), int(MonitorRecord_EventCfg));
            const StructEventCfg &e = stored->EventCfg;
            QCOMPARE(int(e.EventCfgType), int(EventType_Power));
            QCOMPARE(e.Level.StartFreq, quint64(392490000));
            QCOMPARE(e.Level.StopFreq, quint64(392510000));
            QCOMPARE(e.Level.LowerLimit, -127);
            QCOMPARE(e.Level.UpperLimit, -80);
            // No duration was typed in the dialog, so the stored 100 comes from the dialog itself.
            QCOMPARE(e.Level.MinDuration, 100u);
        }
        // Making the event configuration raised no prompt at all.
        QCOMPARE(prompt.calls.size(), 0);

        // The event job on that record job.
        QVERIFY(clickRow(*jobPage, job));
        QVERIFY(clickRow(*eventPage, eventCfg));
        const QString commandFile = c->dir + "/command.log";
        auto *command = qobject_cast<QLineEdit *>(assign->Control(P::Ctl_Command));
        command->setFocus();
        // The command appends a line "fired" to command.log inside the case folder each time it
        // runs; the recorder run below counts those lines.
        QTest::keyClicks(command, "/bin/sh -c \"echo fired >> '" + commandFile + "'\"");
        QVERIFY2(desc->toPlainText().contains("Monitor the <power level> from 392.49MHz to 392.51MHz\n"
                                              "The acceptable range goes up to -80dB.\n"),
                 qPrintable(desc->toPlainText()));
        // The description ends the command part with a line of 53 dashes.
        QVERIFY2(desc->toPlainText().contains("Execute command every time an event occurs.\n" + QString(53, '-')),
                 qPrintable(desc->toPlainText()));
        QVERIFY(!button->isHidden());
        TestEnv::saveScreenshot(&window, "assignpage_recorder_eventjob");
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(doc.List_AssignEvent()->size(), 1);

        // Exported from the record job page: the location is that of the job, the file is asked for.
        QVERIFY(clickRow(*jobPage, job));
        // Removed so that the existence check proves the export wrote the file.
        QFile::remove(c->reccfg);
        prompt.calls.clear();
        // The scripted answer is the file name the export asks for.
        prompt.answer(c->reccfg);
        action(jobBar, "Export to File")->trigger();
        QVERIFY(QFile::exists(c->reccfg));
        // Any prompt is allowed during the export, apart from a critical one.
        for (const auto &call : prompt.calls)
            QVERIFY2(call.kind != "critical", qPrintable(call.text));

        QProcess p;
        // Same environment as the --generate run, now running the exported file.
        c->start(p, simEnv());
        QVERIFY(p.state() == QProcess::Running);
        // Waits up to 60 s for two lines in command.log, so the event job fired the command at
        // least twice.
        QTRY_VERIFY_WITH_TIMEOUT(lineCount(commandFile) >= 2, 60000);
        // Setting the named event queue asks the recorder to end. It must finish within 30 s and
        // exit with 0.
        QVERIFY(QSystemSignalling::SetEventQ(QStringLiteral("OndaroRecord_Quit")));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        int measurements = 0;
        // Every measurement in the results must come from the record configuration made in the
        // dialog, and there must be at least two.
        for (const QList<StructMonitorRecord> &records : c->readResults())
            for (const StructMonitorRecord &r : records)
                if (r.RecordKind == MonitorRecord_Measurement) {
                    ++measurements;
                    QCOMPARE(r.Measurement.RecordCfgNr, record.RecordCfgNr);
                }
        QVERIFY(measurements >= 2);
    }
};

QTEST_MAIN(TstAssignPageRecorder)
#include "tst_assignpage_recorder.moc"
