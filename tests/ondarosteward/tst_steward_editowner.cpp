// An edit of a location's settings belongs to the location it was fetched from: the steward's
// real window drives two real control programs (127.0.0.1 and 127.0.0.2), each running the real
// recorder on a simulated receiver. Entry 2 reaches the first location and its settings are open
// in the editor when the entry is removed and the second location takes its number; the
// editor's end uploads nothing there and tells the operator where the edited file is.
#include <QtTest>
#include <QtWidgets>
#include <memory>
#include <vector>

#include "appsupport/prompt.h"
#include "helper_controlserver.h"
#include "qmodeldevices.h"
#include "qondarostewarddoc.h"
#include "qwidget/qondarostewardmainwindow.h"
#include "qwidget/qtreeviewdevice.h"
#include "qwidget/qwidgetcontrol.h"
#include "qwidget/qwidgetdevice.h"
#include "screenshot.h"
#include "testenv.h"

namespace {
struct Location {
    const char *address;
    const char *folder;
    QByteArray name;
    QByteArray serial;
};
const Location kLocations[] = {
    {"127.0.0.1", "first", "Erstort", "00000051"},
    {"127.0.0.2", "second", "Zweitort", "00000052"},
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &data, bool executable = false)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        return false;
    f.close();
    return !executable || f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The scripted prompt that also shows each question and warning as the operator would see it,
// for the screenshots.
class ShowingPrompt : public OndaroScriptedPrompt
{
public:
    QString shotPrefix;
    int shots = 0;
    void warning(const QString &title, const QString &text) override
    {
        show(QMessageBox::Warning, title, text, QMessageBox::Ok);
        OndaroScriptedPrompt::warning(title, text);
    }
    QMessageBox::StandardButton question(const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override
    {
        show(QMessageBox::Question, title, text, buttons);
        return OndaroScriptedPrompt::question(title, text, buttons, defaultButton);
    }

private:
    void show(QMessageBox::Icon icon, const QString &title, const QString &text, QMessageBox::StandardButtons buttons)
    {
        if (shotPrefix.isEmpty())
            return;
        QMessageBox box(icon, title, text, buttons);
        box.show();
        TestEnv::saveScreenshot(&box, QStringLiteral("%1_%2").arg(shotPrefix).arg(++shots));
        box.close();
    }
};
} // namespace

class TstStewardEditOwner : public QObject
{
    Q_OBJECT
    std::vector<std::unique_ptr<CtrlTest::Server>> m_servers;
    QMap<QString, quint16> m_ports; // the product uses one port; here each address has its server's
    QByteArray m_settings[2];       // each location's own settings
    ShowingPrompt m_prompt;

    QString serverFile(int i) const { return m_servers[size_t(i)]->cfg + QStringLiteral("/ondarolocation.ini"); }

    static bool idle(const QOndaroStewardDoc *doc)
    {
        for (const StructDeviceInstance *d : doc->Devices())
            if (d->ucActiveCommand || d->usRequestFlags || d->pclImport || (d->pclClient && d->pclClient->isJobRunning()))
                return false;
        return true;
    }
    static int rowOf(QOndaroStewardMainWindow *w, uint nr)
    {
        QStandardItemModel *m = w->Doc()->Model();
        for (int row = 0; row < m->rowCount(); ++row)
            if (QModelDevices::DeviceNrOf(m->item(row, 0)) == nr)
                return row;
        return -1;
    }
    static void select(QOndaroStewardMainWindow *w, uint nr)
    {
        const int row = rowOf(w, nr);
        QVERIFY(row >= 0);
        const QRect r = w->DeviceView()->visualRect(w->Doc()->Model()->index(row, 0));
        QTest::mouseClick(w->DeviceView()->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(w->Doc()->SelectedDevice(), nr);
    }
    static void clickTool(QOndaroStewardMainWindow *w, int tool)
    {
        QAction *action = w->DevicePanel()->ToolAction(tool);
        QWidget *button = action->associatedWidgets().value(1);
        if (button && button->isVisible())
            QTest::mouseClick(button, Qt::LeftButton);
        else // in the tool bar's extension on a narrow screen
            action->trigger();
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(CtrlTest::makeCertificates(&error), qPrintable(error));
        for (const Location &l : kLocations) {
            auto s = std::make_unique<CtrlTest::Server>(QLatin1String(l.folder));
            QProcess creator;
            const QString users = s->root + QStringLiteral("/users.ini");
            creator.start(TestEnv::binDir() + "/OndaroUserCreator", {"-r", "-p", "rootpw", "-f", users});
            QVERIFY(creator.waitForFinished(30000) && creator.exitCode() == 0);
            s->userFile = readFile(users);
            QVERIFY(s->useRealRecorder());
            s->env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(ONDARO_SIM_DIR));
            s->env.insert(QStringLiteral("ONDARO_SIM_DEVICES"), QStringLiteral("1"));
            s->env.insert(QStringLiteral("ONDARO_SIM_SERIAL"), QString::fromLatin1(l.serial));
            s->env.insert(QStringLiteral("ONDARO_SIM_TONES"), QStringLiteral("100500000:-20"));
            QByteArray &settings = m_settings[m_servers.size()];
            settings = "LocationName=" + l.name + "\n[Sdr]\nSearchTimeOut=30\nSearchInterval=2\n[Record]\nRecordPath="
                       + s->root.toUtf8() + "/results\nBaseFileName=rec\nMaxAge=0\nMinDiskSpace=0\n";
            QVERIFY(writeFile(s->cfg + QStringLiteral("/ondarolocation.ini"), settings));
            QVERIFY2(s->start(&error), qPrintable(error));
            m_ports.insert(QLatin1String(l.address), quint16(s->port));
            m_servers.push_back(std::move(s));
        }
        for (int i = 0; i < 2; ++i)
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_servers[size_t(i)]->cfg + "/generate.velcfg").size() > 0, 90000);
    }

    void cleanupTestCase()
    {
        for (const auto &s : m_servers)
            QVERIFY(s->stop());
        m_servers.clear();
    }

    // How entry 2 is given to the second location ("none": it is not), and when: while its
    // settings are open in the editor, or after the Yes to their upload while the upload waits
    // for the import of a device configuration fetched before.
    void editBelongsToItsLocation_data()
    {
        QTest::addColumn<QString>("replace");
        QTest::addColumn<bool>("afterYes");
        QTest::newRow("kept") << "none" << false;
        QTest::newRow("load of both locations") << "load" << false;
        QTest::newRow("delete and add") << "delete" << false;
        QTest::newRow("address edited") << "edit" << false;
        QTest::newRow("address edited after yes") << "edit" << true;
    }
    void editBelongsToItsLocation()
    {
        QFETCH(QString, replace);
        QFETCH(bool, afterYes);
        const bool disowned = replace != QLatin1String("none");
        const QString tag = replace + (afterYes ? QStringLiteral("_after_yes") : QString());
        QTemporaryDir tmp(TestEnv::root() + "/row-XXXXXX");
        QVERIFY(tmp.isValid());
        const QString opened = tmp.path() + "/opened", release = tmp.path() + "/release";
        // The operator's editor: says which file it opened, waits until the test lets it go on
        // (ten minutes at most), then saves a change.
        const QString editor = tmp.path() + "/editor.sh";
        QVERIFY(writeFile(editor,
                          "#!/bin/sh\necho \"$1\" > '" + opened.toUtf8() + ".part' && mv '" + opened.toUtf8() + ".part' '"
                              + opened.toUtf8() + "'\ni=0\nwhile [ ! -e '" + release.toUtf8()
                              + "' ] && [ $i -lt 6000 ]; do sleep 0.1; i=$((i+1)); done\necho '; edited' >> \"$1\"\n",
                          true));
        const QString ini = tmp.path() + "/steward.ini";
        {
            QSettings s(ini, QSettings::IniFormat);
            s.setValue(QLatin1String(QOndaroStewardDoc::kRootPasswordKey), "rootpw");
            s.setValue("AutoUpdateStatus", 0);
            s.setValue("TextEditor", editor);
        }
        const QString both = tmp.path() + "/both.ini";
        {
            QSettings s(both, QSettings::IniFormat);
            s.setValue("DeviceListCount", 2);
            s.setValue("DeviceList_0", kLocations[0].address);
            s.setValue("DeviceList_1", kLocations[1].address);
        }
        // Each row begins with the locations' own settings.
        for (int i = 0; i < 2; ++i)
            QVERIFY(writeFile(serverFile(i), m_settings[i]));
        const QByteArray firstBefore = m_settings[0], secondBefore = m_settings[1];

        m_prompt = ShowingPrompt();
        const QMap<QString, quint16> ports = m_ports;
        QOndaroStewardMainWindow w(&m_prompt, ini, [ports](QOndaroClient *c) {
            c->setServerPort(ports.value(c->host()));
            c->setRootCertificate(CtrlTest::caFile());
            c->setRecordDeviceCommonName(QStringLiteral("Ondaro Client"));
        });
        QOndaroStewardDoc *doc = w.Doc();
        doc->SetWorkBase(tmp.path() + "/work");
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Entries 1 and 2 both reach the first location.
        for (int i = 0; i < 2; ++i) {
            m_prompt.answer(QString::fromLatin1(kLocations[0].address));
            clickTool(&w, QWidgetDevice::Tool_New);
        }
        QCOMPARE(doc->Devices().size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(idle(doc), 180000);
        select(&w, 2);
        clickTool(&w, QWidgetDevice::Tool_Update);
        QTRY_VERIFY_WITH_TIMEOUT(idle(doc), 180000);
        QCOMPARE(doc->GetDevice(2)->clstrName, QString::fromLatin1(kLocations[0].name));

        // Entry 2's settings are opened through the control panel.
        select(&w, 2);
        w.ControlPanel()->MenuAction(QWidgetControl::Action_EditBaseCfg)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(opened), 180000);
        const QString edited = QString::fromUtf8(readFile(opened)).trimmed();
        QCOMPARE(edited, doc->GetDevice(2)->clstrTempPath + "/ondarolocation.ini");
        QCOMPARE(readFile(edited), firstBefore);
        TestEnv::saveScreenshot(&w, "steward_editowner_open_" + tag);

        const auto giveNumber2ToTheSecondLocation = [&] {
            if (replace == QLatin1String("load")) {
                m_prompt.answer(both);
                w.MenuAction(QStringLiteral("Load settings..."))->trigger();
            } else if (replace == QLatin1String("delete")) {
                select(&w, 2);
                m_prompt.answer(int(QMessageBox::Yes));
                clickTool(&w, QWidgetDevice::Tool_Delete);
                m_prompt.answer(QString::fromLatin1(kLocations[1].address));
                clickTool(&w, QWidgetDevice::Tool_New);
            } else if (replace == QLatin1String("edit")) {
                select(&w, 2);
                m_prompt.answer(QString::fromLatin1(kLocations[1].address));
                clickTool(&w, QWidgetDevice::Tool_Edit);
            }
            QCOMPARE(m_prompt.remainingAnswers(), 0);
            QCOMPARE(doc->Devices().size(), 2);
            QCOMPARE(doc->GetDevice(2)->clstrAddress, QString::fromLatin1(kLocations[1].address));
        };
        if (disowned && !afterYes) {
            giveNumber2ToTheSecondLocation();
            if (QTest::currentTestFailed())
                return;
            // The second location now holds number 2 and is reached there.
            QTRY_VERIFY_WITH_TIMEOUT(idle(doc), 180000);
            QCOMPARE(doc->GetDevice(2)->clstrName, QString::fromLatin1(kLocations[1].name));
            // Its settings are not fetched into the file the open editor holds.
            const int before = m_prompt.calls.size();
            select(&w, 2);
            w.ControlPanel()->MenuAction(QWidgetControl::Action_EditBaseCfg)->trigger();
            QCOMPARE(m_prompt.calls.size(), before + 1);
            QCOMPARE(m_prompt.calls.last().kind, QString("critical"));
            QVERIFY2(m_prompt.calls.last().text.contains("still open in the editor"), qPrintable(m_prompt.calls.last().text));
            QTRY_VERIFY_WITH_TIMEOUT(idle(doc), 180000);
            QCOMPARE(readFile(edited), firstBefore);
        }
        const QString importing = tmp.path() + "/importing", imported = tmp.path() + "/imported";
        if (afterYes) {
            // The configuration program takes its time with what Force new device information
            // fetched for entry 2: meanwhile entry 2 runs no job.
            const QString config = tmp.path() + "/config.sh";
            QVERIFY(writeFile(config,
                              "#!/bin/sh\n: > '" + importing.toUtf8() + "'\ni=0\nwhile [ ! -e '" + imported.toUtf8()
                                  + "' ] && [ $i -lt 6000 ]; do sleep 0.1; i=$((i+1)); done\nexit 0\n",
                              true));
            QCOMPARE(doc->CreateSqlDb(tmp.path() + "/steward.veldb"), QString());
            doc->SetConfigProgram(config);
            doc->SetImportTimeout(900000);
            select(&w, 2);
            w.ControlPanel()->MenuAction(QWidgetControl::Action_ForceDeviceInfo)->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(importing) && doc->GetDevice(2)->pclImport, 180000);
        }

        // The editor saves and ends; the operator answers Yes to an upload.
        m_prompt.calls.clear();
        m_prompt.shotPrefix = "steward_editowner_end_" + tag;
        m_prompt.answer(int(QMessageBox::Yes));
        QVERIFY(writeFile(release, "go"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_prompt.calls.isEmpty(), 180000);
        if (afterYes) {
            // The upload waits for the import; entry 2 is given another address meanwhile.
            QCOMPARE(m_prompt.calls.last().kind, QString("question"));
            QVERIFY(doc->GetDevice(2)->pclImport);
            giveNumber2ToTheSecondLocation();
            QVERIFY(writeFile(imported, "done"));
            if (QTest::currentTestFailed())
                return;
        }
        // What the steward told about the edit (the address asked by the Edit tool aside).
        const auto toldAboutEdit = [this] {
            QList<OndaroScriptedPrompt::Call> told;
            for (const OndaroScriptedPrompt::Call &c : qAsConst(m_prompt.calls))
                if (c.kind != QLatin1String("text"))
                    told << c;
            return told;
        };
        QTRY_VERIFY_WITH_TIMEOUT(idle(doc), 180000);
        // Nothing of the first location's settings reached the second.
        QCOMPARE(readFile(serverFile(1)), secondBefore);
        QTRY_VERIFY_WITH_TIMEOUT(toldAboutEdit().size() == (afterYes ? 2 : 1), 180000);
        QStringList kinds;
        QString kept; // where the warning says the edited file stays
        for (const OndaroScriptedPrompt::Call &c : toldAboutEdit()) {
            kinds << c.kind;
            QCOMPARE(c.title, QString("Change basic config..."));
            if (c.kind == QLatin1String("question")) {
                QCOMPARE(c.text, QString("Location 127.0.0.1 (entry 2)\n\nDo you want upload the changed configuration?\n"
                                         "After that you need to restart the Ondaro,\nand/or 'Force new device information'."));
            } else {
                QVERIFY2(c.text.contains("127.0.0.1 (entry 2) were not uploaded"), qPrintable(c.text));
                kept = c.text.mid(c.text.lastIndexOf('\n') + 1);
            }
        }
        const QStringList expected = !disowned ? QStringList{"question"}
                                     : afterYes ? QStringList{"question", "warning"}
                                                : QStringList{"warning"};
        QCOMPARE(kinds, expected);
        QCOMPARE(m_prompt.remainingAnswers(), disowned && !afterYes ? 1 : 0);
        if (disowned) {
            // The edited file stays where the operator was told, under a name of its own beside
            // the work file, and the first location keeps its settings.
            QVERIFY2(kept != edited && QFileInfo(kept).path() == QFileInfo(edited).path(), qPrintable(kept));
            QCOMPARE(readFile(kept), firstBefore + "; edited\n");
            QVERIFY(!QFile::exists(edited));
            QCOMPARE(readFile(serverFile(0)), firstBefore);
            QCOMPARE(doc->GetDevice(2)->clstrName, QString::fromLatin1(kLocations[1].name));
            // The next edit of entry 2 fetches the second location's settings into the work file;
            // the kept file stays as it was (the editor is left open, the window's end ends it).
            QFile::remove(release);
            QFile::remove(opened);
            select(&w, 2);
            w.ControlPanel()->MenuAction(QWidgetControl::Action_EditBaseCfg)->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(opened), 180000);
            QCOMPARE(readFile(edited), secondBefore);
            QCOMPARE(readFile(kept), firstBefore + "; edited\n");
        } else {
            QCOMPARE(readFile(serverFile(0)), firstBefore + "; edited\n");
        }
        TestEnv::saveScreenshot(&w, "steward_editowner_after_" + tag);
    }
};

QTEST_MAIN(TstStewardEditOwner)
#include "tst_steward_editowner.moc"
