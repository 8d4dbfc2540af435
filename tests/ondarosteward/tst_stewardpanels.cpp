// The steward's device list (model and tree), device list panel and device control panel,
// offscreen with real clicks, against a document whose locations do not answer (nothing
// listens on their port): every job ends with "No connection".
#include <QtTest>
#include <QtWidgets>
#include <memory>

#include "appsupport/prompt.h"
#include "helper_controlserver.h"
#include "qmodeldevices.h"
#include "qondarostewarddoc.h"
#include "qwidget/qondarostewardmainwindow.h"
#include "qwidget/qtreeviewdevice.h"
#include "qwidget/qwidgetcontrol.h"
#include "qwidget/qwidgetdevice.h"
#include "recordcfgbuilder.h"
#include "screenshot.h"
#include "testenv.h"

namespace {
// Port given to every client the window creates (see open). Since nothing listens there, each job
// the tests start ends in "No connection", which lets waitIdle see the devices go quiet.
constexpr quint16 kDeadPort = 9;

// Reads an item's background as a colour, giving an invalid QColor when no brush is set, so "no
// background" compares equal to QColor() in the checks below.
QColor background(const QStandardItem *it) { return it->background().style() == Qt::NoBrush ? QColor() : it->background().color(); }
} // namespace

// Each test opens a fresh main window over a settings file it writes itself, drives it by clicks
// or direct slot calls, and answers dialogs through the scripted prompt, whose recorded calls are
// compared afterwards.
class TstStewardPanels : public QObject
{
    Q_OBJECT
    OndaroScriptedPrompt m_prompt;
    // Path of the INI file under the test root, set once in initTestCase and rewritten by every
    // open.
    QString m_ini;
    // Owned window; doc() and model() go through it, so their pointers are valid only while it is
    // set.
    std::unique_ptr<QOndaroStewardMainWindow> m_window;

    QOndaroStewardDoc *doc() const { return m_window->Doc(); }
    QModelDevices *model() const { return doc()->Model(); }

    // A window over locations with these addresses.
    void open(const QStringList &addresses)
    {
        // Destroys the previous window before its settings file is removed and rewritten.
        m_window.reset();
        QFile::remove(m_ini);
        {
            // The QSettings lives in its own block so it is destroyed, and its values flushed to
            // disk, before the window reads the file.
            QSettings s(m_ini, QSettings::IniFormat);
            s.setValue(QLatin1String(QOndaroStewardDoc::kRootPasswordKey), "pw");
            // The device list is stored as a count plus numbered keys, e.g. two addresses give
            // DeviceListCount=2, DeviceList_0 and DeviceList_1.
            s.setValue("DeviceListCount", addresses.size());
            for (int i = 0; i < addresses.size(); ++i)
                s.setValue(QString("DeviceList_%1").arg(i), addresses[i]);
        }
        // A fresh prompt for each window, so answers queued and calls recorded by an earlier test
        // do not carry over.
        m_prompt = OndaroScriptedPrompt();
        // The callback is applied to each client the window creates: the dead port, and the test
        // CA certificate made in initTestCase.
        m_window = std::make_unique<QOndaroStewardMainWindow>(&m_prompt, m_ini, [](QOndaroClient *c) {
            c->setServerPort(kDeadPort);
            c->setRootCertificate(CtrlTest::caFile());
        });
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Waits for whatever jobs the new window started to end before the test acts.
        waitIdle();
    }
    void waitIdle()
    {
        // A device counts as busy while it has an active command, pending request flags, or a
        // client with a running job; all three must be clear on every device.
        auto busy = [this] {
            for (const StructDeviceInstance *x : doc()->Devices())
                if (x->ucActiveCommand || x->usRequestFlags || (x->pclClient && x->pclClient->isJobRunning()))
                    return true;
            return false;
        };
        // Long timeout, as each job must first fail to connect before it clears.
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 90000);
    }
    // Clicks a row of the device tree.
    void clickRow(int row)
    {
        QTreeViewDevice *view = m_window->DeviceView();
        // Clicking the centre of the row's first cell goes through the view's normal mouse
        // handling, so the row is selected as a user would select it.
        const QRect r = view->visualRect(model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    }
    void clickTool(int tool)
    {
        QAction *action = m_window->DevicePanel()->ToolAction(tool);
        QWidget *button = nullptr;
        // Takes the last QToolButton among the action's widgets, skipping any other widget the
        // action is attached to.
        for (QWidget *w : action->associatedWidgets())
            if (qobject_cast<QToolButton *>(w))
                button = w;
        QVERIFY(button);
        // A hidden button cannot receive a click, so the action is triggered directly instead.
        if (!button->isVisible()) { // in the tool bar's overflow
            action->trigger();
            return;
        }
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Addresses in the document's device order, used to check what "New" appended.
    QStringList addresses() const
    {
        QStringList out;
        for (const StructDeviceInstance *d : doc()->Devices())
            out << d->clstrAddress;
        return out;
    }

private slots:
    void initTestCase()
    {
        QString error;
        // Certificates are made once for all tests; the caFile handed to clients in open relies on
        // them.
        QVERIFY2(CtrlTest::makeCertificates(&error), qPrintable(error));
        m_ini = TestEnv::root() + "/steward.ini";
    }
    // Destroys the window while the application still exists.
    void cleanupTestCase() { m_window.reset(); }

    // Each row gives a raw status string, the word expected in the status column, the message left
    // over, and the expected colours; an invalid back means no brush, an invalid fore means the
    // palette's text colour.
    void statusColours_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QColor>("back");
        QTest::addColumn<QColor>("fore");
        const QColor none, text; // text: the palette's text colour
        // The last tag wins: "<Running><Stopped>Recorder ends" shows Stopped with the cyan
        // colours, and both tags are removed from the message.
        QTest::newRow("two tags") << "<Running><Stopped>Recorder ends" << "Stopped" << "Recorder ends"
                                  << QColor(Qt::cyan) << QColor(Qt::black);
        // A tag may sit anywhere: "Job <Running>done" gives the word Running and the message "Job
        // done".
        QTest::newRow("tag in the middle") << "Job <Running>done" << "Running" << "Job done" << QColor(Qt::green)
                                           << QColor(Qt::black);
        // A message starting with "Error" changes the colours: Running goes from green to yellow,
        // Stopped to dark red with white text.
        QTest::newRow("running with error") << "<Running>Error: disk" << "Running" << "Error: disk"
                                            << QColor(Qt::yellow) << QColor(Qt::black);
        QTest::newRow("stopped with error") << "<Stopped>Error: crashed" << "Stopped" << "Error: crashed"
                                            << QColor(Qt::darkRed) << QColor(Qt::white);
        QTest::newRow("failed") << "<Failed>Server error" << "Failed" << "Server error" << QColor(Qt::darkRed)
                                << QColor(Qt::white);
        QTest::newRow("no connection") << "<No connection>refused" << "No connection" << "refused"
                                       << QColor(Qt::lightGray) << QColor(Qt::black);
        QTest::newRow("disconnected") << "<Disconnected>bye" << "Disconnected" << "bye" << QColor(Qt::darkGray)
                                      << QColor(Qt::white);
        QTest::newRow("internal error") << "<Internal error>No temp path!" << "Internal error" << "No temp path!"
                                        << QColor(Qt::red) << QColor(Qt::black);
        // Words match case-sensitively: "running" is shown but gets no colour.
        QTest::newRow("word case") << "<running>x" << "running" << "x" << none << text;
        QTest::newRow("no tag") << "plain text" << "" << "plain text" << none << text;
        QTest::newRow("tag only") << "<Running>" << "Running" << "" << QColor(Qt::green) << QColor(Qt::black);
        // A '>' before the '<' is not read as a tag, so the whole text stays as the message.
        QTest::newRow("closing first") << "a>b<c>" << "" << "a>b<c>" << none << text;
    }

    void statusColours()
    {
        QFETCH(QString, status);
        QFETCH(QString, word);
        QFETCH(QString, message);
        QFETCH(QColor, back);
        QFETCH(QColor, fore);
        // The palette is only known at run time, so an invalid fore from the data is resolved
        // here.
        if (!fore.isValid())
            fore = QGuiApplication::palette().color(QPalette::Text);
        // Reuses the window across data rows while it still has exactly one device, since opening
        // waits for its jobs.
        if (!m_window || doc()->Devices().size() != 1)
            open({"127.0.0.1"});
        StructDeviceInstance *d = doc()->Devices().first();
        // A different status is set first, so each data row's status is applied as a change from
        // the same known state rather than on top of the previous row's.
        d->clstrStatus = QStringLiteral("<Connecting>something else");
        model()->UpdateDevice(d);
        d->clstrStatus = status;
        model()->UpdateDevice(d);
        // The row is looked up by device number, since sorting can place a device on any row.
        QStandardItem *name = model()->FindDevice(d->ulDeviceNr);
        QVERIFY(name);
        const int row = name->row();
        QCOMPARE(model()->item(row, QModelDevices::Column_Status)->text(), word);
        QCOMPARE(model()->item(row, QModelDevices::Column_Message)->text(), message);
        // Both the status and the message cell must carry the same colours.
        for (int c : {int(QModelDevices::Column_Status), int(QModelDevices::Column_Message)}) {
            QCOMPARE(background(model()->item(row, c)), back);
            QCOMPARE(model()->item(row, c)->foreground().color(), fore);
        }
    }

    // Rows sorted by name after a rebuild, the "Edit location" mark, search marks, selection by number.
    void treeSortSearchAndSelection()
    {
        open({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
        // Checks the model's consistency on every change the test causes, reporting failures
        // through QtTest.
        QAbstractItemModelTester tester(model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QStringList names{"Zulu", "Edit location 2", "Alpha"};
        // Names are set directly in the document; the model only sees them after UpdateFullList
        // rebuilds it.
        for (int i = 0; i < 3; ++i)
            doc()->Devices()[i]->clstrName = names[i];
        model()->UpdateFullList();
        QStringList shown;
        for (int r = 0; r < model()->rowCount(); ++r)
            shown << model()->item(r, 0)->text();
        // Sorted by name: Zulu (device 1), Edit location 2 (device 2) and Alpha (device 3) come
        // out as Alpha, Edit location 2, Zulu.
        QCOMPARE(shown, (QStringList{"Alpha", "Edit location 2", "Zulu"}));
        QStandardItem *edit = model()->FindDevice(2);
        // A name starting "Edit location" marks the row yellow.
        QCOMPARE(background(edit), QColor(Qt::yellow));

        // An unchanged row asks for no resize but keeps its name colour.
        QSignalSpy resize(model(), &QModelDevices::resizeColumnToContents);
        // Device 2 has not changed since the rebuild, so no resizeColumnToContents is emitted.
        model()->UpdateDevice(doc()->GetDevice(2));
        QCOMPARE(resize.count(), 0);
        QCOMPARE(background(edit), QColor(Qt::yellow));

        auto *search = m_window->findChild<QLineEdit *>("deviceSearch");
        QVERIFY(search);
        // The search also matches addresses: each address contains "10.0.0.", so all three rows
        // turn dark blue.
        QTest::keyClicks(search, "10.0.0.");
        for (int nr = 1; nr <= 3; ++nr)
            QCOMPARE(background(model()->FindDevice(nr)), QColor(Qt::darkBlue));
        search->clear();
        // "ZUL" still finds Zulu, so the name match ignores case; the marked row gets white text.
        QTest::keyClicks(search, "ZUL");
        QCOMPARE(background(model()->FindDevice(1)), QColor(Qt::darkBlue));
        QCOMPARE(model()->FindDevice(1)->foreground().color(), QColor(Qt::white));
        QCOMPARE(background(edit), QColor()); // the search replaced the mark
        TestEnv::saveScreenshot(m_window->Dock(0), "steward_device_list_search");
        search->clear();
        // Clearing the search removes the marks and restores the palette text colour, but the
        // yellow mark returns only with the next UpdateDevice of device 2.
        QCOMPARE(background(model()->FindDevice(1)), QColor());
        QCOMPARE(model()->FindDevice(1)->foreground().color(), QGuiApplication::palette().color(QPalette::Text));
        model()->UpdateDevice(doc()->GetDevice(2));
        QCOMPARE(background(edit), QColor(Qt::yellow));

        QTreeViewDevice *view = m_window->DeviceView();
        // SetSelection takes a device number, not a row; an unknown number such as 99 clears the
        // selection and leaves the panel with no device.
        view->SetSelection(3);
        QCOMPARE(m_window->DevicePanel()->GetSelectedDevice(), doc()->GetDevice(3));
        view->SetSelection(99);
        QVERIFY(!view->selectionModel()->hasSelection());
        QVERIFY(!m_window->DevicePanel()->GetSelectedDevice());
    }

    void deviceTools()
    {
        open({"10.0.0.1", "10.0.0.2"});
        // "New": cancelled, empty, then an address with a port, taken without the spaces around it.
        m_prompt.cancel();
        clickTool(QWidgetDevice::Tool_New);
        m_prompt.answer(QString());
        clickTool(QWidgetDevice::Tool_New);
        m_prompt.answer(QString(" 10.0.0.9:50400"));
        clickTool(QWidgetDevice::Tool_New);
        // Only the third "New" adds a device: cancel and an empty answer add nothing, and the
        // leading space is dropped.
        QCOMPARE(addresses(), (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.9:50400"}));
        QCOMPARE(m_prompt.calls.size(), 3);
        QCOMPARE(m_prompt.calls[0].title, QString("Set IP address"));
        QCOMPARE(m_prompt.calls[0].text, QString("Set the IP address, and if needed the port seperated by ':'."));
        QCOMPARE(m_prompt.calls[0].preset.toString(), QString());

        // Without a selection the single-device tools do nothing.
        waitIdle();
        m_window->DeviceView()->selectionModel()->clear();
        const int calls = m_prompt.calls.size();
        clickTool(QWidgetDevice::Tool_Edit);
        clickTool(QWidgetDevice::Tool_Delete);
        clickTool(QWidgetDevice::Tool_Status);
        // An unchanged call count shows Edit and Delete asked nothing; the loop shows Status
        // started nothing.
        QCOMPARE(m_prompt.calls.size(), calls);
        for (const StructDeviceInstance *d : doc()->Devices())
            QVERIFY(!d->ucActiveCommand && !d->usRequestFlags);

        // "Edit" starts from the selected device's address.
        waitIdle();
        const int row = model()->FindDevice(2)->row();
        // The click sets the document's selected device through the view's selection.
        clickRow(row);
        QCOMPARE(doc()->SelectedDevice(), 2u);
        m_prompt.answer(QString("10.0.0.22"));
        clickTool(QWidgetDevice::Tool_Edit);
        // The prompt is preset with the old address, and the answer replaces it.
        QCOMPARE(m_prompt.calls.last().preset.toString(), QString("10.0.0.2"));
        QCOMPARE(doc()->GetDevice(2)->clstrAddress, QString("10.0.0.22"));

        // "Delete" asks about the address of a device without a name; No keeps it.
        waitIdle();
        // Device 2 still has no name, so the question below names it by its new address.
        m_window->DeviceView()->SetSelection(2);
        m_prompt.answer(int(QMessageBox::No));
        clickTool(QWidgetDevice::Tool_Delete);
        QCOMPARE(m_prompt.calls.last().kind, QString("question"));
        QCOMPARE(m_prompt.calls.last().text, QString("Do you want delete the device '10.0.0.22'?"));
        // "No" keeps all three devices.
        QCOMPARE(doc()->Devices().size(), 3);
        m_prompt.answer(int(QMessageBox::Yes));
        clickTool(QWidgetDevice::Tool_Delete);
        QVERIFY(!doc()->GetDevice(2));
        // The model drops the deleted device's row along with it.
        QCOMPARE(model()->rowCount(), 2);

        // "Status all" needs no selection and asks every device.
        waitIdle();
        m_window->DeviceView()->selectionModel()->clear();
        clickTool(QWidgetDevice::Tool_StatusAll);
        for (const StructDeviceInstance *d : doc()->Devices())
            QVERIFY(d->ucActiveCommand == DeviceCommand_Status || (d->usRequestFlags & DeviceRequest_Status));
        waitIdle();
        // The last prompt is still the delete question, so the failed status jobs ended without
        // opening an error box.
        QCOMPARE(m_prompt.calls.last().kind, QString("question")); // no error box
        TestEnv::saveScreenshot(m_window.get(), "steward_device_tools");
    }

    void controlPanel()
    {
        open({"10.0.0.1"});
        QWidgetControl *panel = m_window->ControlPanel();
        // Nothing selected: everything disabled, no text.
        panel->Slot_clear();
        // Checks every control index from 0 through Control_Text.
        for (int c = 0; c <= QWidgetControl::Control_Text; ++c)
            QVERIFY(!panel->Control(c)->isEnabled());
        QVERIFY(panel->TextArea()->toPlainText().isEmpty());
        TestEnv::saveScreenshot(panel, "steward_control_none");

        // The device selected in the tree, whose state was never read.
        m_window->DeviceView()->selectionModel()->clearCurrentIndex();
        clickRow(0);
        QCOMPARE(panel->DeviceNr(), 1u);
        StructDeviceInstance *d = doc()->GetDevice(1);
        QVERIFY(d->pclClient);
        QCOMPARE(panel->Button(QWidgetControl::Control_StartStop)->text(), QString("Start/Stop Ondaro"));
        // Without a known run state the button keeps its generic text and stays disabled.
        QVERIFY(!panel->Button(QWidgetControl::Control_StartStop)->isEnabled());
        QVERIFY(!panel->Button(QWidgetControl::Control_ConfigProgram)->isEnabled());
        QVERIFY(panel->TextArea()->toPlainText().startsWith("Device information\n\nIP address     : 10.0.0.1\n"));

        // Its files fetched, its recorder running.
        using namespace RecordCfgBuilder;
        // Builds the two files the panel reads from the device's temp path: generate.velcfg with a
        // header and one SDR, and record.velcfg adding one spectrum job assigned to that SDR.
        File device;
        device.Header = header("Harbour");
        device.Sdrs << sdr("RtlSdr", "00000001");
        File jobs = device;
        jobs.RecordCfgs << spectrum(1, "FM band", 99000000, 101000000, 500, 2000, 250);
        jobs.AssignRecords << assignRecord(1, device.Header.LocationNr, 1, device.Sdrs[0].SdrNr, 1, 3);
        // write returns an empty string when it succeeds.
        QCOMPARE(write(d->clstrTempPath + "/generate.velcfg", device), QString());
        QCOMPARE(write(d->clstrTempPath + "/record.velcfg", jobs), QString());
        // Feeds a run status to the client as if read from the device, with no network involved.
        d->pclClient->Raw_parseRunStatus("<Running>Recording");
        panel->Slot_Device_Control_Update(0); // a device is shown: 0 changes nothing
        QCOMPARE(panel->Button(QWidgetControl::Control_StartStop)->text(), QString("Start/Stop Ondaro"));
        panel->Slot_Device_Control_Update(77); // any other number refreshes
        QCOMPARE(panel->Button(QWidgetControl::Control_StartStop)->text(), QString("Stop Ondaro"));
        QVERIFY(panel->Button(QWidgetControl::Control_StartStop)->isEnabled());
        QVERIFY(panel->Button(QWidgetControl::Control_ConfigProgram)->isEnabled());
        QVERIFY(!panel->MenuAction(QWidgetControl::Action_Export)->isEnabled()); // no export
        QVERIFY(panel->MenuAction(QWidgetControl::Action_Reboot)->isEnabled());
        QVERIFY(panel->TextArea()->toPlainText().contains("Device location: 'Harbour'"));
        TestEnv::saveScreenshot(panel, "steward_control_running");

        // Reboot of a running device asks; Abort sends nothing but the menu button shows the entry.
        m_prompt.answer(int(QMessageBox::Abort));
        panel->MenuAction(QWidgetControl::Action_Reboot)->trigger();
        QCOMPARE(m_prompt.calls.last().title, QString("Rebooting..."));
        QCOMPARE(m_prompt.calls.last().text, QString("Reboot device will interrupt record..."));
        // The menu button takes the text of the last triggered entry even when the prompt aborts
        // it.
        QCOMPARE(panel->Button(QWidgetControl::Control_Menu)->text(), QString("Reboot device"));
        QVERIFY(!d->ucActiveCommand && !d->usRequestFlags);

        // Stop of a running device.
        QTest::mouseClick(panel->Button(QWidgetControl::Control_StartStop), Qt::LeftButton);
        // The click on a running device issues Stop, either at once or as a pending request.
        QVERIFY(d->ucActiveCommand == DeviceCommand_Stop || (d->usRequestFlags & DeviceRequest_Stop));
        waitIdle();

        // A stopped device starts; a device without a run state is not asked before a reboot.
        d->pclClient->Raw_parseRunStatus("<Stopped>Idle");
        panel->Slot_Device_Control_Update(1);
        QCOMPARE(panel->Button(QWidgetControl::Control_StartStop)->text(), QString("Start Ondaro"));
        QTest::mouseClick(panel->Button(QWidgetControl::Control_StartStop), Qt::LeftButton);
        QVERIFY(d->ucActiveCommand == DeviceCommand_Start || (d->usRequestFlags & DeviceRequest_Start));
        waitIdle();
        // Sets Stopped again after the start job, so the device-info entry below runs without a
        // prompt.
        d->pclClient->Raw_parseRunStatus("<Stopped>Idle");
        const int calls = m_prompt.calls.size();
        panel->MenuAction(QWidgetControl::Action_ForceDeviceInfo)->trigger();
        QCOMPARE(m_prompt.calls.size(), calls);
        QCOMPARE(panel->Button(QWidgetControl::Control_Menu)->text(), QString("Force new device information"));
        QVERIFY(d->ucActiveCommand == DeviceCommand_ForceDeviceInfo || (d->usRequestFlags & DeviceRequest_ForceDeviceInfo));
        waitIdle();

        // "Synchronise Device" with the button: refused while no configuration database is
        // open (it would stop the recorder and have nothing to upload), run with one.
        const int beforeSync = m_prompt.calls.size();
        QTest::mouseClick(panel->Button(QWidgetControl::Control_Sync), Qt::LeftButton);
        QVERIFY(!(d->ucActiveCommand == DeviceCommand_Sync || (d->usRequestFlags & DeviceRequest_Sync)));
        QCOMPARE(m_prompt.calls.size(), beforeSync + 1);
        QVERIFY(m_prompt.calls.last().text.startsWith("No configuration database open!"));
        // The path holds a space.
        const QString db = TestEnv::root() + "/panel sync.veldb";
        QFile::remove(db);
        // CreateSqlDb returns an empty string when it succeeds; after that the same click starts
        // Sync.
        QCOMPARE(doc()->CreateSqlDb(db), QString());
        QTest::mouseClick(panel->Button(QWidgetControl::Control_Sync), Qt::LeftButton);
        QVERIFY(d->ucActiveCommand == DeviceCommand_Sync || (d->usRequestFlags & DeviceRequest_Sync));
        waitIdle();

        // A deleted device: the next command disables the panel without a message.
        const int before = m_prompt.calls.size();
        // The panel still shows device 1; after it is deleted, the click finds no device, disables
        // the panel and shows nothing.
        QCOMPARE(doc()->DeleteDevice(1), QString());
        QTest::mouseClick(panel->Button(QWidgetControl::Control_Sync), Qt::LeftButton);
        QVERIFY(!panel->Button(QWidgetControl::Control_Sync)->isEnabled());
        QCOMPARE(m_prompt.calls.size(), before);
    }

    // The configuration program is started detached with the database as an argument.
    void configProgramButton()
    {
        open({"10.0.0.1"});
        const QString marker = TestEnv::root() + "/config-args.txt";
        const QString script = TestEnv::root() + "/fake-config.sh";
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The fake editor is a shell script writing each argument on its own line to the marker
        // file, so the test reads exactly what it was started with.
        f.write(QString("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(marker).toUtf8());
        f.close();
        // Owner-executable, so the script can be started as a program.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A space in the path checks that the database reaches the program as a single argument.
        const QString db = TestEnv::root() + "/panel db.veldb";
        QFile::remove(db);
        QCOMPARE(doc()->CreateSqlDb(db), QString());
        doc()->SetConfigProgram(script);
        m_window->ControlPanel()->Raw_Button_Editor();
        // The program runs detached, so the test polls the marker file instead of waiting for an
        // exit.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker).size() > 0, 20000);
        QFile out(marker);
        QVERIFY(out.open(QIODevice::ReadOnly));
        // Exactly one argument: "--sqlite=" followed by the database path.
        QCOMPARE(QString::fromUtf8(out.readAll()), "--sqlite=" + db + "\n");
        // A path with no file behind it makes the start fail, which must show a critical box.
        doc()->SetConfigProgram(TestEnv::root() + "/missing-program");
        m_window->ControlPanel()->Raw_Button_Editor();
        QCOMPARE(m_prompt.calls.last().kind, QString("critical"));
        QCOMPARE(m_prompt.calls.last().text, QString("Can not start configuration editor!"));
    }
};

// Builds the application object and runs each private slot as a test; the moc include provides the
// Q_OBJECT code for a class defined in a .cpp file.
QTEST_MAIN(TstStewardPanels)
#include "tst_stewardpanels.moc"
