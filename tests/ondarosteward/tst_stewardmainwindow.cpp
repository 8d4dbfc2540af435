// The steward's window: the device tree shows the locations and their state; the tools act on
// the selected location through the document. The Settings menu, the root certificate, the
// triggers from other programs, and the program's start-up (hand-over to a running steward).
#include <QtTest>
#include <QtWidgets>

#include "appsupport/prompt.h"
#include "helper_controlserver.h"
#include "qmodeldevices.h"
#include "qondarostewarddoc.h"
#include "qwidget/qondarostewardmainwindow.h"
#include "qwidget/qtreeviewdevice.h"
#include "qwidget/qwidgetcontrol.h"
#include "qwidget/qwidgetdevice.h"
#include "screenshot.h"
#include "signalling/systemsignalling.h"
#include "stewardhelpers.h"
#include "stewardstartup.h"
#include "testenv.h"
#include <memory>

class TstStewardMainWindow : public QObject
{
    Q_OBJECT
    OndaroScriptedPrompt m_prompt;

    // A window over no location, with its own settings file.
    std::unique_ptr<QOndaroStewardMainWindow> window(const QString &name)
    {
        const QString ini = TestEnv::root() + "/" + name + ".ini";
        QFile::remove(ini);
        QSettings(ini, QSettings::IniFormat).setValue(QLatin1String(QOndaroStewardDoc::kRootPasswordKey), "pw");
        m_prompt = OndaroScriptedPrompt();
        return std::make_unique<QOndaroStewardMainWindow>(&m_prompt, ini, [](QOndaroClient *c) {
            c->setServerPort(9);
            c->setRootCertificate(CtrlTest::caFile());
        });
    }
    static void trigger(QOndaroStewardMainWindow *w, const char *text)
    {
        QAction *a = w->MenuAction(QLatin1String(text));
        QVERIFY2(a, text);
        a->trigger();
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(CtrlTest::makeCertificates(&error), qPrintable(error));
    }

    void treeShowsFailedLocations()
    {
        const QString ini = TestEnv::root() + "/steward.ini";
        {
            QSettings s(ini, QSettings::IniFormat);
            s.setValue(QLatin1String(QOndaroStewardDoc::kRootPasswordKey), "pw");
            s.setValue("DeviceListCount", 2);
            s.setValue("DeviceList_0", "127.0.0.1");
            s.setValue("DeviceList_1", "127.0.0.1");
        }
        OndaroScriptedPrompt prompt;
        QOndaroStewardMainWindow w(&prompt, ini, [](QOndaroClient *c) {
            c->setServerPort(9); // nothing listens there
            c->setRootCertificate(CtrlTest::caFile());
        });
        QAbstractItemModelTester tester(w.Doc()->Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.DeviceView()->model()->rowCount(), 2);
        QStandardItemModel *m = w.Doc()->Model();
        const int status = QModelDevices::Column_Status;
        QTRY_VERIFY_WITH_TIMEOUT(m->item(0, status)->text() == "No connection" && m->item(1, status)->text() == "No connection",
                                 90000);
        // Select the second location with the mouse and ask for its status: it fails the same way.
        const QRect r = w.DeviceView()->visualRect(m->index(1, 0));
        QTest::mouseClick(w.DeviceView()->viewport(), Qt::LeftButton, {}, r.center());
        const uint selected = QModelDevices::DeviceNrOf(m->item(1, 0));
        QCOMPARE(w.Doc()->SelectedDevice(), selected);
        QCOMPARE(w.ControlPanel()->DeviceNr(), selected);
        auto *bar = w.DevicePanel()->ToolAction(QWidgetDevice::Tool_Status)->associatedWidgets().value(1);
        QVERIFY(bar);
        QTest::mouseClick(bar, Qt::LeftButton);
        QVERIFY(w.Doc()->GetDevice(selected)->ucActiveCommand != 0);
        QTRY_VERIFY_WITH_TIMEOUT(w.Doc()->GetDevice(selected)->ucActiveCommand == 0
                                         && m->item(1, status)->text() == "No connection",
                                 90000);
        TestEnv::saveScreenshot(&w, "steward_mainwindow_failed");
        QVERIFY(prompt.calls.isEmpty());
    }

    void pollPeriodAndParallelJobs_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("period");
        QTest::addColumn<bool>("stored");
        QTest::newRow("raised to 30") << 10 << 30 << true;
        QTest::newRow("off") << 0 << 0 << true;
        QTest::newRow("unchanged") << 300 << 300 << false;
        QTest::newRow("an hour") << 3600 << 3600 << true;
    }
    void pollPeriodAndParallelJobs()
    {
        QFETCH(int, answer);
        QFETCH(int, period);
        QFETCH(bool, stored);
        auto w = window("poll");
        QSettings *s = w->Doc()->Settings();
        s->remove("AutoUpdateStatus");
        m_prompt.answer(answer);
        trigger(w.get(), "Auto Update Status...");
        QCOMPARE(m_prompt.calls.last().title, QString("Auto update status poll time"));
        QCOMPARE(m_prompt.calls.last().preset.toInt(), 300);
        QCOMPARE(w->Doc()->AutoUpdateStatus, period);
        QCOMPARE(s->contains("AutoUpdateStatus"), stored);
        if (stored)
            QCOMPARE(s->value("AutoUpdateStatus").toInt(), period);

        m_prompt.answer(20);
        trigger(w.get(), "Max Mass Request...");
        QCOMPARE(w->Doc()->MaxClientRequest, 20);
        QCOMPARE(s->value("MaxClientRequest").toInt(), 20);
        m_prompt.cancel();
        trigger(w.get(), "Max Mass Request...");
        QCOMPARE(w->Doc()->MaxClientRequest, 20);
    }

    void textEditor()
    {
        auto w = window("editor");
        QOndaroStewardDoc *d = w->Doc();
        // Typed by hand, with arguments; an empty text is the default editor.
        m_prompt.answer(QString("Set manuall")).answer(QString("kate --block"));
        trigger(w.get(), "Set Editor...");
        QCOMPARE(d->TextEditor, QString("kate --block"));
        QCOMPARE(d->Settings()->value("TextEditor").toString(), QString("kate --block"));
        QCOMPARE(m_prompt.calls[0].text, QString("Current: '%1'.\nHow to choose new text editor:")
                                             .arg(QFileInfo(SplitCommandLine(DefaultTextEditor()).value(0)).fileName()));
        m_prompt.answer(QString("Set manuall")).answer(QString());
        trigger(w.get(), "Set Editor...");
        QCOMPARE(d->TextEditor, DefaultTextEditor());
        // Chosen in the file dialog: only a program is taken.
        const QString text = TestEnv::root() + "/notes.txt";
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        m_prompt.answer(QString("Choose with dialoge")).answer(text);
        trigger(w.get(), "Set Editor...");
        QCOMPARE(m_prompt.calls.last().kind, QString("critical"));
        QCOMPARE(d->TextEditor, DefaultTextEditor());
        const QString program = QStandardPaths::findExecutable("sh");
        m_prompt.answer(QString("Choose with dialoge")).answer(program);
        trigger(w.get(), "Set Editor...");
        QCOMPARE(d->TextEditor, program);
    }

    void settingsFiles()
    {
        const QString file = TestEnv::root() + "/exported settings.ini";
        QFile::remove(file);
        {
            auto w = window("settings-a");
            QCOMPARE(w->Doc()->AddOrChangeDevice(0, "10.1.1.1"), QString());
            QCOMPARE(w->Doc()->AddOrChangeDevice(0, "10.1.1.2:50400"), QString());
            m_prompt.answer(file);
            trigger(w.get(), "Save settings...");
            QCOMPARE(m_prompt.calls.last().text, QString("Save settings file"));
            QCOMPARE(w->Doc()->Settings()->value("Settings_Path").toString(), file);
        }
        QSettings saved(file, QSettings::IniFormat);
        QCOMPARE(saved.value("DeviceListCount").toInt(), 2);
        QCOMPARE(saved.value("DeviceList_1").toString(), QString("10.1.1.2:50400"));
        QVERIFY(!saved.value("geometry").toByteArray().isEmpty());
        QVERIFY(!saved.contains(QLatin1String(QOndaroStewardDoc::kRootPasswordKey)));

        auto w = window("settings-b");
        QVERIFY(w->Doc()->Devices().isEmpty());
        m_prompt.answer(file);
        trigger(w.get(), "Load settings...");
        QCOMPARE(m_prompt.calls.last().text, QString("Open settings file"));
        QCOMPARE(w->Doc()->Devices().size(), 2);
        QCOMPARE(w->Doc()->Model()->rowCount(), 2);
        // A file without a device list: the error is shown, the layout is still taken.
        const QString empty = TestEnv::root() + "/empty.ini";
        QSettings(empty, QSettings::IniFormat).setValue("x", 1);
        m_prompt.answer(empty);
        trigger(w.get(), "Load settings...");
        QCOMPARE(m_prompt.calls.last().title, QString("File Error"));
        QVERIFY(m_prompt.calls.last().text.startsWith("Can not load settings!\n"));
    }

    void rootCertificate()
    {
        auto w = window("cert");
        const QString folder = TestEnv::root() + "/program";
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        w->SetProgramFolder(folder);
        const QString target = folder + "/cert/rootCertificate.crt";
        trigger(w.get(), "Show 'root certificate'...");
        QCOMPARE(m_prompt.calls.last().text, "<" + target + ">:\n\nRoot certificate does not exists!");
        // Installed where none was: the folder is made.
        m_prompt.answer(CtrlTest::caFile());
        trigger(w.get(), "Set 'root certificate'...");
        QCOMPARE(m_prompt.calls.last().text, QString("New certificate successfully copied, please restart program."));
        QVERIFY(QFile::exists(target));
        // Replacing asks; Cancel keeps the old one, Yes keeps it as backup.
        const QString other = TestEnv::root() + "/other.crt";
        QFile::remove(other);
        QVERIFY(QFile::copy(CtrlTest::caFile(), other));
        m_prompt.answer(other).answer(int(QMessageBox::Cancel));
        trigger(w.get(), "Set 'root certificate'...");
        QVERIFY(!QFile::exists(target + ".bak"));
        m_prompt.answer(other).answer(int(QMessageBox::Yes));
        trigger(w.get(), "Set 'root certificate'...");
        QVERIFY(QFile::exists(target + ".bak"));
        QVERIFY(QFile::exists(target));
        trigger(w.get(), "Show 'root certificate'...");
        const QString report = m_prompt.calls.last().text;
        QVERIFY2(report.startsWith("<" + target + ">:\n\n---------------------------------------\nOrganization: "),
                 qPrintable(report));
        QVERIFY2(report.contains("\nExpiry Date: ") && !report.contains("expired"), qPrintable(report));
        m_prompt.answer(TestEnv::root() + "/missing.crt");
        trigger(w.get(), "Set 'root certificate'...");
        QCOMPARE(m_prompt.calls.last().title, QString("File Error"));
        // A source that cannot be read (here a folder): the copy fails and the installed
        // certificate is put back, so a trusted root stays.
        QFile installed(target);
        QVERIFY(installed.open(QIODevice::ReadOnly));
        const QByteArray before = installed.readAll();
        installed.close();
        const QString unreadable = TestEnv::root() + "/unreadable.crt";
        QDir().mkpath(unreadable);
        m_prompt.answer(unreadable).answer(int(QMessageBox::Yes));
        trigger(w.get(), "Set 'root certificate'...");
        QCOMPARE(m_prompt.calls.last().title, QString("File Error"));
        QVERIFY2(m_prompt.calls.last().text.startsWith("Can not copy new root certifcate!"),
                 qPrintable(m_prompt.calls.last().text));
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QCOMPARE(installed.readAll(), before);
    }

    // Other programs reach the window through the two trigger names.
    void triggers()
    {
        auto w = window("triggers");
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QSignalSpy reloads(w->ReloadTimer(), &QTimer::timeout);
        for (int i = 0; i < 10; ++i)
            QVERIFY(QSystemSignalling::SetEventQ(QLatin1String(StewardStartup::Trigger_ReloadSql)));
        QTRY_COMPARE_WITH_TIMEOUT(reloads.count(), 1, 20000);
        QTest::qWait(1500);
        QCOMPARE(reloads.count(), 1);
        w->hide();
        QVERIFY(QSystemSignalling::SetEventQ(QLatin1String(StewardStartup::Trigger_Show)));
        QTRY_VERIFY_WITH_TIMEOUT(w->isVisible(), 20000);
        TestEnv::saveScreenshot(w.get(), "steward_mainwindow_empty");
    }

    void startArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<QString>("database");
        QTest::newRow("none") << QStringList{"OndaroSteward"} << false << QString();
        QTest::newRow("database") << QStringList{"OndaroSteward", "a.veldb"} << false << "a.veldb";
        QTest::newRow("debug first") << QStringList{"OndaroSteward", "--DEBUG", "a.veldb"} << true << "a.veldb";
        QTest::newRow("lower case") << QStringList{"OndaroSteward", "--debug"} << false << "--debug";
        QTest::newRow("fifth ignored") << QStringList{"p", "--DEBUG", "--DEBUG", "--DEBUG", "--DEBUG", "b.veldb"} << true
                                       << QString();
        QTest::newRow("debug fourth") << QStringList{"p", "x.veldb", "y", "z", "--DEBUG"} << true << "x.veldb";
    }
    void startArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, debug);
        QFETCH(QString, database);
        const StewardStartup::StructStartup st = StewardStartup::Evaluate(arguments);
        QCOMPARE(st.bDebug, debug);
        QCOMPARE(st.clstrStartDatabase, database);
    }

    // A second start finds the running steward's lock, asks it to show itself and ends with 0.
    void secondStartHandsOver()
    {
        QLockFile lock(StewardStartup::LockFile());
        QVERIFY(lock.tryLock(0));
        QSystemSignalling running;
        QVERIFY(running.CreateEventQ(QLatin1String(StewardStartup::Trigger_Show)));
        QSignalSpy shown(&running, &QSystemSignalling::Signal_Trigger);
        QProcess second;
        second.start(TestEnv::binDir() + "/OndaroSteward", {"--DEBUG", "some.veldb"});
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.readAllStandardError().contains("Debug console open:"));
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 20000);
        QCOMPARE(shown.first().first().toString(), QString(StewardStartup::Trigger_Show));
    }
    void databaseFiles()
    {
        auto w = window("files");
        const QString db = TestEnv::root() + "/menu.veldb";
        QFile::remove(db);
        // Connecting a file that is not there changes nothing.
        m_prompt.answer(db);
        trigger(w.get(), "Connect SQL-DB...");
        QCOMPARE(m_prompt.calls.last().text, QString("Can not open SQL-DB: SQLite file does not exits!"));
        QVERIFY(!w->Doc()->HasSqlDb());
        // Created, then offered again: Abort leaves the file as it was.
        m_prompt.answer(db);
        trigger(w.get(), "Create local SQL-DB...");
        QVERIFY(w->Doc()->HasSqlDb());
        QCOMPARE(w->Doc()->SqlConnect, db);
        QCOMPARE(w->windowFilePath(), db);
        w->Doc()->CloseSqlDb();
        QFile f(db);
        QVERIFY(f.open(QIODevice::Append));
        f.write("tail");
        f.close();
        const QByteArray before = [&] { QFile r(db); r.open(QIODevice::ReadOnly); return r.readAll(); }();
        m_prompt.answer(db).answer(int(QMessageBox::Abort));
        trigger(w.get(), "Create local SQL-DB...");
        QCOMPARE(m_prompt.calls.last().text, QString("SQLite DB exists already!\nDo you want delete it?"));
        const QByteArray after = [&] { QFile r(db); r.open(QIODevice::ReadOnly); return r.readAll(); }();
        QCOMPARE(after, before);
        // The stored database is connected when the window is shown.
        auto again = window("files");
        again->Doc()->SqlConnect = db;
        QFile::remove(db);
        QCOMPARE(again->Doc()->CreateSqlDb(db), QString());
        again->Doc()->CloseSqlDb();
        again->show();
        QVERIFY(QTest::qWaitForWindowExposed(again.get()));
        QVERIFY(again->Doc()->HasSqlDb());
        // A start database named on the command line wins at the first show.
        auto third = window("files");
        const QString other = TestEnv::root() + "/start.veldb";
        QFile::remove(other);
        QCOMPARE(third->Doc()->CreateSqlDb(other), QString());
        third->Doc()->CloseSqlDb();
        third->Doc()->SqlConnect = db;
        third->SetStartDatabase(other);
        again.reset();
        third->show();
        QVERIFY(QTest::qWaitForWindowExposed(third.get()));
        QCOMPARE(third->Doc()->SqlConnect, other);
    }
    // A language change rebuilds docks, panels and menus; the document and its devices stay.
    void rebuildAfterLanguageChange()
    {
        auto w = window("language");
        QCOMPARE(w->Doc()->AddOrChangeDevice(0, "10.2.2.2"), QString());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QPointer<QWidgetControl> oldPanel = w->ControlPanel();
        w->Raw_SlotNewTranslation();
        QVERIFY(!oldPanel);
        QVERIFY(w->ControlPanel() && w->MenuAction("Quit") && w->MenuAction("Set Editor..."));
        QCOMPARE(w->DeviceView()->model()->rowCount(), 1);
        QTRY_VERIFY(w->ControlPanel()->isVisible());
        w->DeviceView()->selectionModel()->clearCurrentIndex();
        const QRect r = w->DeviceView()->visualRect(w->Doc()->Model()->index(0, 0));
        QTest::mouseClick(w->DeviceView()->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(w->ControlPanel()->DeviceNr(), w->Doc()->Devices().first()->ulDeviceNr);
        QVERIFY(w->ControlPanel()->TextArea()->toPlainText().contains("IP address     : 10.2.2.2"));
    }
};

QTEST_MAIN(TstStewardMainWindow)
#include "tst_stewardmainwindow.moc"
