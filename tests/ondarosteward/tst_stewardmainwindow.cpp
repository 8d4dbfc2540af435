// The steward's window: the device tree shows the locations and their state; the tools act on
// the selected location through the document. The Settings menu, the root certificate, the
// triggers from other programs, and the program's start-up (hand-over to a running steward).
#include <QtTest>
#include <QtWidgets>

#include "appsupport/prompt.h"
#include "helper_controlserver.h"
#include "helper_settingsfile.h"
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
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using SettingsFileTest::fileBytes;
using SettingsFileTest::listKeys;
using SettingsFileTest::savedKeys;

namespace {
// While it lives, no file this program writes grows beyond a few bytes, or the bytes given (as
// on a full disk or an exhausted quota, also for root); the signal such a write raises is ignored.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes = 8)
    {
        m_ok = ::getrlimit(RLIMIT_FSIZE, &m_before) == 0;
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_before;
        small.rlim_cur = bytes;
        m_ok = m_ok && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_before{};
    void (*m_signal)(int) = SIG_DFL;
    bool m_ok = false;
};

// A settings file as it is on the disk, under a name of its own: a store of the file's own name
// in this program gives what another store of that name holds unwritten.
QString diskCopy(const QString &name)
{
    static int copies = 0;
    const QString copy = TestEnv::root() + QString("/disk-copy-%1.ini").arg(++copies);
    QFile::remove(copy);
    return QFile::copy(name, copy) ? copy : QString();
}

// The copies kept beside a settings file (<file>.unread, <file>.unread-2, ...), sorted.
QStringList copiesOf(const QString &ini)
{
    const QFileInfo info(ini);
    QStringList names = info.absoluteDir().entryList({info.fileName() + ".unread*"},
                                                     QDir::AllEntries | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}
} // namespace

class TstStewardMainWindow : public QObject
{
    Q_OBJECT
    OndaroScriptedPrompt m_prompt;
    int m_folders = 0;

    // A window over no location, with its own settings file.
    std::unique_ptr<QOndaroStewardMainWindow> window(const QString &name)
    {
        const QString ini = TestEnv::root() + "/" + name + ".ini";
        QFile::remove(ini);
        QSettings(ini, QSettings::IniFormat).setValue(QLatin1String(QOndaroStewardDoc::kRootPasswordKey), "pw");
        return ownWindow(ini);
    }
    // The steward's window started on the own settings file given, as the program starts it;
    // every location is out of reach. The prompt starts anew.
    std::unique_ptr<QOndaroStewardMainWindow> ownWindow(const QString &ini)
    {
        m_prompt = OndaroScriptedPrompt();
        return std::make_unique<QOndaroStewardMainWindow>(&m_prompt, ini, [](QOndaroClient *c) {
            c->setServerPort(9); // nothing listens there
            c->setRootCertificate(CtrlTest::caFile());
        });
    }
    static void clickTool(QOndaroStewardMainWindow *w, int tool)
    {
        QWidget *button = w->DevicePanel()->ToolAction(tool)->associatedWidgets().value(1);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    static QStringList shown(const QOndaroStewardDoc *doc)
    {
        QStringList list;
        for (const StructDeviceInstance *d : doc->Devices())
            list << d->clstrAddress;
        return list;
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
        // A file without a device list: the error is shown, nothing of the file is taken.
        const QString empty = TestEnv::root() + "/empty.ini";
        QSettings(empty, QSettings::IniFormat).setValue("x", 1);
        m_prompt.answer(empty);
        trigger(w.get(), "Load settings...");
        QCOMPARE(m_prompt.calls.last().title, QString("File Error"));
        QVERIFY(m_prompt.calls.last().text.startsWith("Can not load settings!\n"));
        QCOMPARE(w->Doc()->Devices().size(), 2);
        QCOMPARE(w->Doc()->Settings()->value("Settings_Path").toString(), file);
    }

    // Settings > Load settings... through the menu and its file dialog, while every location is
    // out of reach (a Stop given there waits). A file that can not be taken whole changes
    // nothing (list, orders, database, settings path) and the operator is told why, with the
    // file's name; a list saved empty loads; where the file holds an address fewer times than
    // the list or spells it another way, the entries whose orders wait stay. A question comes
    // only where an entry whose order waits is removed, and says what the file really drops.
    void loadSettings_data()
    {
        QTest::addColumn<QStringList>("entries");  // the list before, numbered 1, 2, ...
        QTest::addColumn<QList<uint>>("ordered");  // the entries a Stop waits on
        QTest::addColumn<QString>("file");         // "junk", "folder", "missing", "unreadable" or the file's text
        QTest::addColumn<int>("answer");           // to the question; 0: no question comes
        QTest::addColumn<QStringList>("asked");    // what the question says; "!text": what it does not say
        QTest::addColumn<QString>("error");        // why the file was refused; empty: it was loaded
        QTest::addColumn<QStringList>("after");    // "number=address" after the load
        QTest::addColumn<QList<uint>>("waiting");  // the entries a Stop waits on after the load
        QTest::addColumn<QList<uint>>("started");  // the entries given a Start before the Stops

        const QString a = "127.0.0.1", b = "127.0.0.2";
        const QString noAmount = "Error loading device list, no amount of devices!";
        const QStringList both{"1=" + a, "2=" + b};
        const QString notHeld = "The settings to load do not hold these locations";
        const QString fewer = "The settings to load hold these addresses fewer times than the list";
        const int yes = QMessageBox::Yes, no = QMessageBox::No;
        const QList<uint> none;
        QTest::newRow("junk, nothing waits") << QStringList{a, b} << none << "junk" << 0 << QStringList{}
                                             << "Error loading device list, " << both << none << none;
        QTest::newRow("junk, a Stop waits") << QStringList{a, b} << QList<uint>{2} << "junk" << 0 << QStringList{}
                                            << "Error loading device list, " << both << QList<uint>{2} << none;
        QTest::newRow("empty file, a Stop waits") << QStringList{a, b} << QList<uint>{1} << "" << 0 << QStringList{}
                                                  << noAmount << both << QList<uint>{1} << none;
        QTest::newRow("folder") << QStringList{a, b} << none << "folder" << 0 << QStringList{}
                                << "Error loading device list, the settings file is a folder" << both << none << none;
        QTest::newRow("named pipe") << QStringList{a, b} << QList<uint>{2} << "pipe" << 0 << QStringList{}
                                    << "Error loading device list, the settings file is no regular file (a pipe, socket or device)"
                                    << both << QList<uint>{2} << none;
        QTest::newRow("link loop") << QStringList{a, b} << none << "loop" << 0 << QStringList{}
                                   << "Error loading device list, the settings file is a link that leads back to itself (a link loop)"
                                   << both << none << none;
        QTest::newRow("200 MB") << QStringList{a, b} << none << "huge" << 0 << QStringList{}
                                << "Error loading device list, the settings file is too large (209715200 bytes, a settings file "
                                   "holds at most 8388608)"
                                << both << none << none;
        QTest::newRow("no such file") << QStringList{a, b} << none << "missing" << 0 << QStringList{}
                                      << "Error loading device list, the settings file does not exist" << both << none << none;
        QTest::newRow("unreadable") << QStringList{a, b} << none << "unreadable" << 0 << QStringList{}
                                    << "Error loading device list, the settings file can not be read" << both << none << none;
        QTest::newRow("count not a number") << QStringList{a, b} << QList<uint>{1}
                                            << "[General]\nDeviceListCount=two\nDeviceList_0=127.0.0.3\n" << 0
                                            << QStringList{} << noAmount << both << QList<uint>{1} << none;
        QTest::newRow("count below 0") << QStringList{a, b} << none << "[General]\nDeviceListCount=-1\n" << 0
                                       << QStringList{} << noAmount << both << none << none;
        QTest::newRow("entries missing")
            << QStringList{a, b} << QList<uint>{1}
            << "[General]\nDeviceListCount=3\nDeviceList_0=127.0.0.3\nDeviceList_2=127.0.0.1\n" << 0 << QStringList{}
            << "Error loading device list, 1/3 entries not load" << both << QList<uint>{1} << none;
        QTest::newRow("saved empty, nothing waits") << QStringList{a, b} << none << "[General]\nDeviceListCount=0\n"
                                                    << 0 << QStringList{} << "" << QStringList{} << none << none;
        QTest::newRow("saved empty, a Stop waits, No")
            << QStringList{a, b} << QList<uint>{2} << "[General]\nDeviceListCount=0\n" << no
            << QStringList{notHeld, b + " (" + b + "): stop the recorder", "!" + a + " (", "!" + fewer} << "" << both
            << QList<uint>{2} << none;
        QTest::newRow("saved empty, a Stop waits, Yes")
            << QStringList{a, b} << QList<uint>{2} << "[General]\nDeviceListCount=0\n" << yes
            << QStringList{notHeld, b + " (" + b + "): stop the recorder"} << "" << QStringList{} << none << none;
        QTest::newRow("address held fewer times, the Stop waits on the second")
            << QStringList{a, a} << QList<uint>{2} << "[General]\nDeviceListCount=1\nDeviceList_0=127.0.0.1\n" << 0
            << QStringList{} << "" << QStringList{"2=" + a} << QList<uint>{2} << none;
        QTest::newRow("address held fewer times, Stops wait on both, No")
            << QStringList{a, a} << QList<uint>{1, 2} << "[General]\nDeviceListCount=1\nDeviceList_0=127.0.0.1\n" << no
            << QStringList{fewer, a + " (" + a + "): stop the recorder (the settings hold this address 1 times, the list 2 times)",
                           "!" + notHeld}
            << "" << QStringList{"1=" + a, "2=" + a} << QList<uint>{1, 2} << none;
        QTest::newRow("address held fewer times, Stops wait on both, Yes")
            << QStringList{a, a} << QList<uint>{1, 2} << "[General]\nDeviceListCount=1\nDeviceList_0=127.0.0.1\n" << yes
            << QStringList{fewer} << "" << QStringList{"2=" + a} << QList<uint>{2} << none; // the later Stop
        QTest::newRow("one address dropped, one held fewer times")
            << QStringList{a, a, b} << QList<uint>{1, 2, 3}
            << "[General]\nDeviceListCount=1\nDeviceList_0=127.0.0.1\n" << no
            << QStringList{notHeld + ", whose orders have not been carried out yet:\n" + b + " (" + b + "): stop the recorder\n\n" + fewer}
            << "" << QStringList{"1=" + a, "2=" + a, "3=" + b} << QList<uint>{1, 2, 3} << none;
        // The location's last order is the Stop on entry 3, after the Start on entry 2: the entry
        // kept carries it, and the question names the Start it drops.
        QTest::newRow("one address three times, a Start then a Stop, Yes")
            << QStringList{a, a, a} << QList<uint>{3} << "[General]\nDeviceListCount=1\nDeviceList_0=127.0.0.1\n" << yes
            << QStringList{fewer, a + " (" + a + "): start the recorder", "!stop the recorder"} << ""
            << QStringList{"3=" + a} << QList<uint>{3} << QList<uint>{2};
        QTest::newRow("one address three times, a Start on the third then a Stop on the first, Yes")
            << QStringList{a, a, a} << QList<uint>{1} << "[General]\nDeviceListCount=1\nDeviceList_0=127.0.0.1\n" << yes
            << QStringList{fewer, a + " (" + a + "): start the recorder", "!stop the recorder"} << ""
            << QStringList{"1=" + a} << QList<uint>{1} << QList<uint>{3};
        QTest::newRow("spaces and letter case")
            << QStringList{"localhost", a} << QList<uint>{1, 2}
            << "[General]\nDeviceListCount=2\nDeviceList_0=\"127.0.0.1 \"\nDeviceList_1=\" LOCALHOST\"\n" << 0
            << QStringList{} << "" << QStringList{"2=" + a, "1=LOCALHOST"} << QList<uint>{2, 1} << none;
        QTest::newRow("brackets dropped")
            << QStringList{"[::1]", "[127.0.0.1]"} << QList<uint>{1, 2}
            << "[General]\nDeviceListCount=2\nDeviceList_0=127.0.0.1\nDeviceList_1=::1\n" << 0
            << QStringList{} << "" << QStringList{"2=" + a, "1=::1"} << QList<uint>{2, 1} << none;
        QTest::newRow("saved by Save settings, loaded back") << QStringList{a, b} << QList<uint>{2} << "saved" << 0
                                                             << QStringList{} << "" << both << QList<uint>{2} << none;
        QTest::newRow("byte-order mark before the first key")
            << QStringList{a, b} << none << "bom:DeviceListCount=2\nDeviceList_0=127.0.0.2\nDeviceList_1=127.0.0.3\n"
            << 0 << QStringList{} << "" << QStringList{"2=" + b, "3=127.0.0.3"} << none << none;
        QTest::newRow("byte-order mark before the section")
            << QStringList{a, b} << none << "bom:[General]\nDeviceListCount=1\nDeviceList_0=127.0.0.2\n[Window]\nx=1\n[General]\n"
            << 0 << QStringList{} << "" << QStringList{"2=" + b} << none << none;
        QTest::newRow("entries beyond the count")
            << QStringList{a, b} << none << "[General]\nDeviceListCount=1\nDeviceList_0=127.0.0.2\nDeviceList_1=127.0.0.3\n"
            << 0 << QStringList{} << "Error loading device list, 1 entries beyond DeviceListCount=1 not load" << both << none << none;
        QTest::newRow("a broken line") << QStringList{a, b} << none
                                       << "[General]\nDeviceListCount=1\nDeviceList_0=127.0.0.2\n[Window\n[General]\n" << 0
                                       << QStringList{}
                                       << "Error loading device list, the settings file holds lines that are no settings (format error)"
                                       << both << none << none;
    }
    void loadSettings()
    {
        QFETCH(QStringList, entries);
        QFETCH(QList<uint>, ordered);
        QFETCH(QString, file);
        QFETCH(int, answer);
        QFETCH(QStringList, asked);
        QFETCH(QString, error);
        QFETCH(QStringList, after);
        QFETCH(QList<uint>, waiting);
        QFETCH(QList<uint>, started);
        if (file == "unreadable" && ::geteuid() == 0)
            QSKIP("a file can not be made unreadable for root");

        const QString ini = TestEnv::root() + "/load-own.ini";
        QFile::remove(ini);
        {
            QSettings s(ini, QSettings::IniFormat);
            s.setValue(QLatin1String(QOndaroStewardDoc::kRootPasswordKey), "pw");
            s.setValue("AutoUpdateStatus", 0);
            s.setValue("DeviceListCount", entries.size());
            for (int i = 0; i < entries.size(); ++i)
                s.setValue(QString("DeviceList_%1").arg(i), entries[i]);
            s.setValue("Settings_Path", "before.ini");
        }
        m_prompt = OndaroScriptedPrompt();
        QOndaroStewardMainWindow w(&m_prompt, ini, [](QOndaroClient *c) {
            c->setServerPort(9); // nothing listens there: a Stop waits
            c->setRootCertificate(CtrlTest::caFile());
        });
        QOndaroStewardDoc *doc = w.Doc();
        const QString db = TestEnv::root() + "/load.veldb";
        QFile::remove(db);
        QCOMPARE(doc->CreateSqlDb(db), QString());
        QMap<uint, StructDeviceInstance *> before;
        for (StructDeviceInstance *d : doc->Devices())
            before.insert(d->ulDeviceNr, d);
        QCOMPARE(before.size(), entries.size());
        for (const uint nr : started)
            QCOMPARE(doc->RequestStart(nr), QString());
        for (const uint nr : ordered)
            QCOMPARE(doc->RequestStop(nr), QString());
        QList<uint> given = started + ordered;
        std::sort(given.begin(), given.end());
        QCOMPARE(doc->DevicesWithWaitingOrders(), given);

        QString path = TestEnv::root() + "/load-file.ini";
        QFile::remove(path);
        QDir(path).removeRecursively();
        if (file == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (file == "pipe") { // no writer ever comes
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (file == "loop") {
            QCOMPARE(::symlink(QFile::encodeName(path).constData(), QFile::encodeName(path).constData()), 0);
        } else if (file == "huge") { // a settings list at the start, then 200 MB (sparse)
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[General]\nDeviceListCount=1\nDeviceList_0=127.0.0.3\n");
            QVERIFY(f.resize(200 * 1024 * 1024));
        } else if (file == "saved") { // the window's own Save settings (it names no database)
            m_prompt.answer(path);
            trigger(&w, "Save settings...");
            QCOMPARE(m_prompt.calls.size(), 1);
            QVERIFY(!QSettings(path, QSettings::IniFormat).contains("SqlConnect"));
            m_prompt.calls.clear();
        } else if (file != "missing") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (file == "junk" || file == "unreadable") {
                QByteArray junk;
                quint32 x = 12345;
                for (int i = 0; i < 4096; ++i) {
                    x = x * 1103515245u + 12345u;
                    junk += char(x >> 24);
                }
                f.write(junk);
            } else {
                if (file.startsWith("bom:")) // a byte-order mark as some editors save it
                    f.write("\xEF\xBB\xBF");
                f.write((file.startsWith("bom:") ? file.mid(4) : file).toUtf8() + "SqlConnect=" + db.toUtf8() + "\n");
            }
            f.close();
            if (file == "unreadable")
                QVERIFY(f.setPermissions(QFileDevice::WriteOwner));
        }

        m_prompt.answer(path);
        if (answer)
            m_prompt.answer(answer);
        trigger(&w, "Load settings...");
        QDir(path).removeRecursively();
        QFile::remove(path);
        QCOMPARE(m_prompt.remainingAnswers(), 0);
        int call = 0;
        QCOMPARE(m_prompt.calls.value(call++).kind, QString("file"));
        if (answer) {
            const OndaroScriptedPrompt::Call q = m_prompt.calls.value(call++);
            QCOMPARE(q.kind, QString("question"));
            for (const QString &text : asked) {
                if (text.startsWith('!'))
                    QVERIFY2(!q.text.contains(text.mid(1)), qPrintable(q.text));
                else
                    QVERIFY2(q.text.contains(text), qPrintable(q.text));
            }
        }
        if (!error.isEmpty()) {
            const OndaroScriptedPrompt::Call told = m_prompt.calls.value(call++);
            QCOMPARE(told.title, QString("File Error"));
            QVERIFY2(told.text.startsWith("Can not load settings!\n" + error), qPrintable(told.text));
            QVERIFY2(told.text.contains("<" + path + ">"), qPrintable(told.text));
        }
        QCOMPARE(m_prompt.calls.size(), call);

        QStringList list;
        for (const StructDeviceInstance *d : doc->Devices()) {
            list << QString("%1=%2").arg(d->ulDeviceNr).arg(d->clstrAddress);
            if (before.contains(d->ulDeviceNr)) // kept: the same entry, with its client
                QCOMPARE(d, before.value(d->ulDeviceNr));
        }
        QCOMPARE(list, after);
        QCOMPARE(doc->Model()->rowCount(), after.size());
        QCOMPARE(doc->DevicesWithWaitingOrders(), waiting);
        // The database stays; the settings path is the file's only when it was loaded.
        QVERIFY(doc->HasSqlDb());
        QCOMPARE(doc->SqlConnect, db);
        const bool loaded = error.isEmpty() && answer != QMessageBox::No;
        QCOMPARE(doc->Settings()->value("Settings_Path").toString(), loaded ? path : QString("before.ini"));
        QCOMPARE(doc->Settings()->value("DeviceListCount").toInt(), entries.size()); // nothing saved
        // The steward's end keeps the database's path.
        doc->SaveSettings(nullptr);
        QCOMPARE(doc->Settings()->value("SqlConnect").toString(), db);
    }

    // What of its own settings file the steward could not read whole is told at the first show,
    // naming the file.
    void ownSettingsNotReadWholeAreTold()
    {
        const QString ini = TestEnv::root() + "/broken-own.ini";
        QFile::remove(ini);
        QFile::remove(ini + ".unread");
        {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[General]\nDeviceList_0=127.0.0.1\nAutoUpdateStatus=0\n");
        }
        auto window = ownWindow(ini);
        QOndaroStewardMainWindow &w = *window;
        QVERIFY(m_prompt.calls.isEmpty());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(m_prompt.calls.size(), 1);
        QCOMPARE(m_prompt.calls[0].kind, QString("warning"));
        QVERIFY2(m_prompt.calls[0].text.startsWith(QString("The settings file <%1> could not be read whole:\n"
                                                           "Error loading device list, no amount of devices!")
                                                       .arg(ini)),
                 qPrintable(m_prompt.calls[0].text));
        w.hide();
        w.show();
        QCOMPARE(m_prompt.calls.size(), 1);
    }

    // An own settings file the steward could not read whole, then ten runs of the steward, each
    // shown, its list changed through the tool bar as an operator does (New, then Edit, at last
    // Delete) and closed. The first start tells at most once what could not be read, naming the
    // copy the file is kept in; the file is kept once, as it was, byte for byte; every change is
    // saved, the list in the file is the list and nothing else, and every later start is quiet
    // with the operator's list.
    void ownFileOverTenRuns_data()
    {
        QTest::addColumn<QByteArray>("content");  // the own file's text before the tail every row has
        QTest::addColumn<QString>("beside");      // "": nothing; "stale": a .nobom file an interrupted drop left;
                                                  // "folder": a .nobom folder; "copies": a hundred older copies;
                                                  // "same": a copy of the same bytes, made before
        QTest::addColumn<QString>("problem");     // what the first start tells; empty: nothing
        QTest::addColumn<QString>("took");
        QTest::addColumn<QStringList>("first");   // the list at the first start
        QTest::addColumn<bool>("keptAtOnce");     // the file is kept before any change
        QTest::addColumn<QString>("copy");        // the name of the copy beside the file; empty: none

        QByteArray ten;
        QStringList all;
        for (int i = 0; i < 10; ++i) {
            all << QString("127.0.0.%1").arg(11 + i);
            ten += QString("DeviceList_%1=%2\n").arg(i).arg(all[i]).toUtf8();
        }
        const QByteArray bom("\xEF\xBB\xBF");
        const QByteArray two("DeviceListCount=2\nDeviceList_0=127.0.0.11\nDeviceList_1=127.0.0.12\n");
        const QString noAmount = "Error loading device list, no amount of devices!";
        const QStringList none;
        QTest::newRow("no count") << QByteArray("[General]\n" + ten) << "" << noAmount
                                  << "The steward took 0 of the 10 locations the file lists." << none << false << ".unread";
        QTest::newRow("entries beyond the count")
            << QByteArray("[General]\nDeviceListCount=1\n" + ten) << "" << "Error loading device list, 9 entries beyond DeviceListCount=1 not load"
            << "The steward took 1 of the 10 locations the file lists." << QStringList(all.mid(0, 1)) << false << ".unread";
        QTest::newRow("count not a number") << QByteArray("[General]\nDeviceListCount=abc\n" + ten) << "" << noAmount
                                            << "The steward took 0 of the 10 locations the file lists." << none << false
                                            << ".unread";
        QTest::newRow("an entry below the count missing")
            << QByteArray("[General]\nDeviceListCount=3\nDeviceList_0=127.0.0.11\nDeviceList_2=127.0.0.13\n") << ""
            << "Error loading device list, 1/3 entries not load" << "The steward took the 2 locations the file lists."
            << QStringList{all[0], all[2]} << false << ".unread";
        QTest::newRow("entries beyond the count, a hundred older copies")
            << QByteArray("[General]\nDeviceListCount=1\n" + ten) << "copies" << "Error loading device list, 9 entries beyond DeviceListCount=1 not load"
            << "The steward took 1 of the 10 locations the file lists." << QStringList(all.mid(0, 1)) << false << ".unread-101";
        QTest::newRow("entries beyond the count, kept before")
            << QByteArray("[General]\nDeviceListCount=1\n" + ten) << "same" << "Error loading device list, 9 entries beyond DeviceListCount=1 not load"
            << "The steward took 1 of the 10 locations the file lists." << QStringList(all.mid(0, 1)) << true << ".unread-3";
        QTest::newRow("byte-order mark and a broken line")
            << QByteArray(bom + "[General]\n" + two + "[Window\n") << ""
            << "Error loading device list, the settings file holds lines that are no settings (format error)"
            << "The steward took the 2 locations the file lists." << QStringList(all.mid(0, 2)) << true << ".unread";
        QTest::newRow("byte-order mark, a .nobom file left beside")
            << QByteArray(bom + two) << "stale" << "" << "" << QStringList(all.mid(0, 2)) << false << "";
        QTest::newRow("byte-order mark that can not be dropped") << QByteArray(bom + two) << "folder" << "" << "" << QStringList(all.mid(0, 2)) << false << "";
    }
    void ownFileOverTenRuns()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, beside);
        QFETCH(QString, problem);
        QFETCH(QString, took);
        QFETCH(QStringList, first);
        QFETCH(bool, keptAtOnce);
        QFETCH(QString, copy);
        const QString folder = TestEnv::root() + "/own-runs-" + QString::number(++m_folders);
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        const QString ini = folder + "/steward.ini";
        const QString kept = copy.isEmpty() ? QString() : ini + copy;
        {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content + "\n[General]\n" + QOndaroStewardDoc::kRootPasswordKey + "=pw\nAutoUpdateStatus=0\n");
        }
        QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QByteArray original = fileBytes(ini);
        if (beside == "stale") {
            QFile f(ini + ".nobom");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("DeviceListCount=2\n");
        } else if (beside == "folder") {
            QVERIFY(QDir().mkpath(ini + ".nobom"));
        } else if (beside == "same") {
            QFile f(kept);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(original);
        } else if (beside == "copies") {
            for (int n = 1; n <= 100; ++n) {
                QFile f(ini + (n == 1 ? QString(".unread") : QString(".unread-%1").arg(n)));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(QByteArray("[General]\nDeviceListCount=") + QByteArray::number(n) + "\n");
            }
        }
        QStringList copies = copiesOf(ini); // what is there after the first change
        if (!copy.isEmpty() && !copies.contains(QFileInfo(kept).fileName()))
            copies << QFileInfo(kept).fileName();
        copies.sort();

        QStringList list = first;
        for (int run = 1; run <= 10; ++run) {
            auto w = ownWindow(ini);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
            QOndaroStewardDoc *doc = w->Doc();
            if (run == 1 && !problem.isEmpty()) {
                QCOMPARE(m_prompt.calls.size(), 1);
                const QString told = m_prompt.calls[0].text;
                QCOMPARE(m_prompt.calls[0].kind, QString("warning"));
                QVERIFY2(told.startsWith(QString("The settings file <%1> could not be read whole:\n%2\n\n%3 ").arg(ini, problem, took)),
                         qPrintable(told));
                QVERIFY2(told.contains("kept at <" + kept + ">"), qPrintable(told)); // the copy that will be there
                QCOMPARE(QFile::exists(kept), keptAtOnce);
                TestEnv::saveScreenshot(w.get(), "steward_ownfile_first_start");
            } else {
                QVERIFY2(m_prompt.calls.isEmpty(), qPrintable(m_prompt.calls.value(0).text)); // quiet
            }
            if (beside == "stale")
                QVERIFY(!QFile::exists(ini + ".nobom"));
            QCOMPARE(shown(doc), list);
            m_prompt.calls.clear();
            // The operator's change of the run.
            if (run == 1) {
                list << "10.0.1.1";
                m_prompt.answer(list.last());
                clickTool(w.get(), QWidgetDevice::Tool_New);
            } else if (run < 10) {
                const int at = run % list.size();
                list[at] = QString("10.0.%1.1").arg(run);
                w->DeviceView()->SetSelection(doc->Devices()[at]->ulDeviceNr);
                m_prompt.answer(list[at]);
                clickTool(w.get(), QWidgetDevice::Tool_Edit);
            } else {
                list.removeFirst();
                w->DeviceView()->SetSelection(doc->Devices()[0]->ulDeviceNr);
                m_prompt.answer(int(QMessageBox::Yes));
                clickTool(w.get(), QWidgetDevice::Tool_Delete);
            }
            QCOMPARE(m_prompt.remainingAnswers(), 0);
            QCOMPARE(m_prompt.calls.size(), 1); // the address or the question, no error
            QCOMPARE(shown(doc), list);
            QVERIFY(w->close());
            w.reset();
            QCOMPARE(listKeys(ini), savedKeys(list));
            QCOMPARE(copiesOf(ini), copies);
        }
        if (!kept.isEmpty()) // the file as it was, byte for byte (its byte-order mark too)
            QCOMPARE(fileBytes(kept), original);
        QVERIFY(!QFile::exists(ini + ".nobom") || QFileInfo(ini + ".nobom").isDir());
        QDir(folder).removeRecursively();
    }

    // The own file's list could not be read whole, and the file can not be kept in a copy (the
    // disk takes no more): a list the operator changes is saved as soon as the file could be kept
    // (at the steward's end here), and until then he is told that it is not saved; where the file
    // can not be kept through the end either, the next start has the file's list again and says so.
    void listChangedWhereTheFileCanNotBeKept_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("endAlso"); // the file can not be kept at the end either
        for (const char *change : {"New", "Edit", "Delete", "Load settings"}) {
            QTest::addRow("%s", change) << change << false;
            QTest::addRow("%s, not kept at the end either", change) << change << true;
        }
    }
    void listChangedWhereTheFileCanNotBeKept()
    {
        QFETCH(QString, change);
        QFETCH(bool, endAlso);
        // A folder of its own: a store whose writes failed leaves them to the next store of the
        // same file in this program.
        const QString folder = TestEnv::root() + "/own-not-kept-" + QString::number(++m_folders);
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        const QString ini = folder + "/steward.ini";
        const QString loaded = folder + "/loaded.ini";
        {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("[General]\nDeviceListCount=3\nDeviceList_0=127.0.0.11\nDeviceList_2=127.0.0.13\n")
                    + QOndaroStewardDoc::kRootPasswordKey + "=pw\nAutoUpdateStatus=0\n");
            QFile l(loaded);
            QVERIFY(l.open(QIODevice::WriteOnly));
            l.write("[General]\nDeviceListCount=2\nDeviceList_0=10.0.9.1\nDeviceList_1=10.0.9.2\n");
        }
        const QByteArray original = fileBytes(ini);
        QByteArray beforeChange;
        const QStringList before{"127.0.0.11", "127.0.0.13"};
        const QString notSaved = QString("Error writing device list! The settings file <%1> could not be read whole and could "
                                         "not be kept before the list in it is replaced, so the list is not saved.")
                                     .arg(ini);
        QStringList list = before;
        {
            auto w = ownWindow(ini);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
            QCOMPARE(m_prompt.calls.size(), 1); // what could not be read
            m_prompt.calls.clear();
            QOndaroStewardDoc *doc = w->Doc();
            QCOMPARE(shown(doc), list);
            beforeChange = fileBytes(ini);
            auto limit = std::make_unique<FileSizeLimit>();
            QVERIFY(limit->ok());
            if (change == "New") {
                list << "10.0.9.1";
                m_prompt.answer(list.last());
                clickTool(w.get(), QWidgetDevice::Tool_New);
            } else if (change == "Edit") {
                list[1] = "10.0.9.1";
                w->DeviceView()->SetSelection(doc->Devices()[1]->ulDeviceNr);
                m_prompt.answer(list[1]);
                clickTool(w.get(), QWidgetDevice::Tool_Edit);
            } else if (change == "Delete") {
                list.removeFirst();
                w->DeviceView()->SetSelection(doc->Devices()[0]->ulDeviceNr);
                m_prompt.answer(int(QMessageBox::Yes));
                clickTool(w.get(), QWidgetDevice::Tool_Delete);
            } else {
                list = QStringList{"10.0.9.1", "10.0.9.2"};
                m_prompt.answer(loaded);
                trigger(w.get(), "Load settings...");
            }
            if (!endAlso)
                limit.reset();
            QCOMPARE(m_prompt.remainingAnswers(), 0);
            QCOMPARE(shown(doc), list);
            // Told, once.
            QCOMPARE(m_prompt.calls.size(), 2);
            QCOMPARE(m_prompt.calls[1].kind, QString(change == "Load settings" ? "warning" : "critical"));
            QVERIFY2(m_prompt.calls[1].text.startsWith(notSaved), qPrintable(m_prompt.calls[1].text));
            QVERIFY(copiesOf(ini).isEmpty());
            QVERIFY(w->close());
            w.reset();
        }
        if (endAlso) { // nothing of the file was saved over
            QVERIFY(copiesOf(ini).isEmpty());
            QCOMPARE(fileBytes(ini), beforeChange);
        } else { // kept as it was, then the list saved
            QCOMPARE(copiesOf(ini), QStringList{"steward.ini.unread"});
            QCOMPARE(fileBytes(ini + ".unread"), original);
            QCOMPARE(listKeys(ini), savedKeys(list));
        }
        auto w = ownWindow(ini);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(shown(w->Doc()), endAlso ? before : list);
        QCOMPARE(m_prompt.calls.size(), endAlso ? 1 : 0);
        w.reset();
        QDir(folder).removeRecursively();
    }

    // Settings > Save settings choosing the steward's own file, by its own path or spelled
    // another way, where its list could not be read whole at the start: the list shown replaces
    // the one in the file as a change of the list does. The file as it was is kept in the copy
    // the start named first; where that copy can not be made (the copy needs more room than the
    // disk gives), the list in the file stays as it is, the operator is told, and the steward
    // tries again at its end. The other settings are saved either way, the file written reads
    // back whole, and a list read whole saves as before, with no copy.
    void saveSettingsIntoTheOwnFile_data()
    {
        QTest::addColumn<QByteArray>("list");  // the own file's list
        QTest::addColumn<QStringList>("taken"); // what the steward took of it
        QTest::addColumn<QString>("spelling");  // how the file dialog names the own file
        QTest::addColumn<bool>("copyPossible");
        const QByteArray entries("DeviceList_0=127.0.0.11\nDeviceList_1=127.0.0.12\n");
        const QStringList none, first{"127.0.0.11"}, both{"127.0.0.11", "127.0.0.12"};
        const struct {
            const char *name;
            QByteArray list;
            QStringList taken;
        } lists[] = {{"no count", entries, none},
                     {"count abc", "DeviceListCount=abc\n" + entries, none},
                     {"entries beyond the count", "DeviceListCount=1\n" + entries, first},
                     {"a whole list", "DeviceListCount=2\n" + entries, both}};
        for (const auto &l : lists)
            for (const char *spelling : {"its own path", "relative", "with ..", "a link to it", "a link to its folder",
                                         "a hard link"})
                for (const bool copy : {true, false})
                    QTest::addRow("%s, %s, %s", l.name, spelling, copy ? "copy possible" : "no room for the copy")
                        << l.list << l.taken << spelling << copy;
    }
    void saveSettingsIntoTheOwnFile()
    {
        QFETCH(QByteArray, list);
        QFETCH(QStringList, taken);
        QFETCH(QString, spelling);
        QFETCH(bool, copyPossible);
        const QString folder = TestEnv::root() + "/own-save-" + QString::number(++m_folders);
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        const QString ini = folder + "/steward.ini";
        const QString kept = ini + ".unread";
        const bool whole = list.startsWith("DeviceListCount=2\n");
        {
            // Notes an editor left in the file make it larger than what the steward writes.
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[General]\n" + list);
            for (int i = 0; i < 1000; ++i)
                f.write("; a note the operator keeps in the file about the locations listed above\n");
            f.write(QByteArray(QOndaroStewardDoc::kRootPasswordKey) + "=pw\nAutoUpdateStatus=0\n");
        }
        QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QByteArray original = fileBytes(ini);
        const QStringList originalKeys = listKeys(ini);
        const QString notSaved = QString("Can not save settings!\nError writing device list! The settings file <%1> could "
                                         "not be read whole and could not be kept before the list in it is replaced, so "
                                         "the list is not saved.")
                                     .arg(ini);
        {
            auto w = ownWindow(ini);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
            QOndaroStewardDoc *doc = w->Doc();
            QCOMPARE(shown(doc), taken);
            QCOMPARE(m_prompt.calls.size(), whole ? 0 : 1); // what could not be read, naming the copy
            if (!whole)
                QVERIFY2(m_prompt.calls[0].text.contains("kept at <" + kept + ">"), qPrintable(m_prompt.calls[0].text));
            m_prompt.calls.clear();
            doc->MaxClientRequest = 7; // saved with the settings
            w->resize(w->width() - 37, w->height() - 23);
            auto limit = std::make_unique<FileSizeLimit>(32 * 1024); // room for the settings, not for the copy
            QVERIFY(limit->ok());
            if (copyPossible)
                limit.reset();
            // Named as the file is now (the steward writes it anew, a hard link of the file before
            // is another file then).
            QString chosen = ini;
            if (spelling == "relative") {
                chosen = QDir::current().relativeFilePath(ini);
                QVERIFY(QFileInfo(chosen).isRelative());
            } else if (spelling == "with ..") {
                chosen = folder + "/../" + QFileInfo(folder).fileName() + "/./steward.ini";
            } else if (spelling == "a link to it") {
                chosen = folder + "/chosen.ini";
                QVERIFY(QFile::link("steward.ini", chosen));
            } else if (spelling == "a link to its folder") {
                chosen = folder + "-link/steward.ini";
                QFile::remove(folder + "-link");
                QVERIFY(QFile::link(folder, folder + "-link"));
            } else if (spelling == "a hard link") {
                chosen = folder + "/chosen.ini";
                QCOMPARE(::link(QFile::encodeName(ini).constData(), QFile::encodeName(chosen).constData()), 0);
            }
            m_prompt.answer(chosen);
            trigger(w.get(), "Save settings...");
            QCOMPARE(m_prompt.remainingAnswers(), 0);
            const bool saved = whole || copyPossible;
            QCOMPARE(m_prompt.calls.size(), saved ? 1 : 2);
            QCOMPARE(m_prompt.calls[0].text, QString("Save settings file"));
            if (!saved) {
                QCOMPARE(m_prompt.calls[1].title, QString("File Error"));
                QVERIFY2(m_prompt.calls[1].text.startsWith(notSaved), qPrintable(m_prompt.calls[1].text));
            }
            limit.reset();
            // The list shown in the own file, the file as it was in the copy the start named;
            // or, where that copy could not be made, the list in the file as it was.
            const QString disk = diskCopy(ini);
            QCOMPARE(listKeys(disk), saved ? savedKeys(taken) : originalKeys);
            QCOMPARE(copiesOf(ini), whole || !copyPossible ? QStringList() : QStringList{"steward.ini.unread"});
            if (!whole && copyPossible)
                QCOMPARE(fileBytes(kept), original);
            // The other settings, into the own file whatever its list.
            QSettings file(disk, QSettings::IniFormat);
            QCOMPARE(file.value("MaxClientRequest").toInt(), 7);
            QCOMPARE(file.value("geometry").toByteArray(), w->saveGeometry());
            QCOMPARE(file.value("windowState").toByteArray(), w->saveState(0));
            QCOMPARE(file.value(QLatin1String(QOndaroStewardDoc::kRootPasswordKey)).toString(), QString("pw"));
            QCOMPARE(doc->Settings()->value("Settings_Path").toString(), chosen);
            QCOMPARE(shown(doc), taken);
            QFile::remove(disk);
            TestEnv::saveScreenshot(w.get(), "steward_save_settings_own_file");
            QVERIFY(w->close());
        }
        // The steward's end saves the list; where the copy could not be made at the save, it is
        // made now, as the operator was told.
        QCOMPARE(listKeys(ini), savedKeys(taken));
        QCOMPARE(copiesOf(ini), whole ? QStringList() : QStringList{"steward.ini.unread"});
        if (!whole)
            QCOMPARE(fileBytes(kept), original);
        // What was written reads back whole: the next start is quiet, with the list.
        auto w = ownWindow(ini);
        QCOMPARE(w->Doc()->TakeStartupProblem(), QString());
        QCOMPARE(shown(w->Doc()), taken);
        w.reset();
        QFile::remove(folder + "-link");
        QDir(folder).removeRecursively();
    }

    // The tool bar's Edit: the same location spelled another way keeps the entry as it is
    // (its client and the Stop that waits there); another location for an entry whose order
    // waits is asked first, No keeps the entry, Yes drops the order (also where the entry never
    // got a client). The update goes to the entry edited.
    void editAddress_data()
    {
        QTest::addColumn<QString>("first"); // the entry before the one edited
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("client");  // the entry got a client (its work folder could be made)
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("answer");   // to the question; 0: no question comes
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("waits");   // the Stop still waits
        const int yes = QMessageBox::Yes, no = QMessageBox::No;
        QTest::newRow("space after") << "127.0.0.3" << "127.0.0.1" << true << "127.0.0.1 " << 0 << "127.0.0.1" << true;
        QTest::newRow("space before") << "127.0.0.3" << "127.0.0.1" << true << " 127.0.0.1" << 0 << "127.0.0.1" << true;
        QTest::newRow("letter case") << "127.0.0.3" << "localhost" << true << "LOCALHOST" << 0 << "LOCALHOST" << true;
        QTest::newRow("brackets dropped") << "127.0.0.3" << "[127.0.0.1]" << true << "127.0.0.1" << 0 << "127.0.0.1" << true;
        QTest::newRow("IPv6 brackets dropped") << "127.0.0.3" << "[::1]" << true << "::1" << 0 << "::1" << true;
        QTest::newRow("IPv4 written as IPv6") << "127.0.0.3" << "::ffff:127.0.0.1" << true << "127.0.0.1" << 0 << "127.0.0.1" << true;
        QTest::newRow("another location, No") << "127.0.0.3" << "127.0.0.1" << true << " 127.0.0.2" << no << "127.0.0.1" << true;
        QTest::newRow("another location, Yes") << "127.0.0.3" << "127.0.0.1" << true << "127.0.0.2 " << yes << "127.0.0.2" << false;
        QTest::newRow("another location, no client, Yes") << "127.0.0.3" << "127.0.0.1" << false << "127.0.0.2" << yes << "127.0.0.2" << false;
        QTest::newRow("another location, the first entry's, Yes") << "127.0.0.1" << "127.0.0.2" << true << "127.0.0.1"
                                                                  << yes << "127.0.0.1" << false;
    }
    void editAddress()
    {
        QFETCH(QString, first);
        QFETCH(QString, entry);
        QFETCH(bool, client);
        QFETCH(QString, typed);
        QFETCH(int, answer);
        QFETCH(QString, after);
        QFETCH(bool, waits);
        auto w = window("edit");
        QOndaroStewardDoc *doc = w->Doc();
        const QString work = TestEnv::root() + "/edit-work";
        QFile::remove(work);
        QDir(work).removeRecursively();
        if (!client) { // a file where the work folders would be made
            QFile f(work);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        doc->SetWorkBase(client ? work : work + "/sub");
        QCOMPARE(doc->AddOrChangeDevice(0, first), QString());
        QCOMPARE(doc->AddOrChangeDevice(0, entry), QString());
        StructDeviceInstance *d = doc->GetDevice(2);
        QVERIFY(d);
        QCOMPARE(d->pclClient != nullptr, client);
        QCOMPARE(doc->RequestStop(2), QString());
        QCOMPARE(doc->DevicesWithWaitingOrders(), QList<uint>{2});
        const QOndaroClient *had = d->pclClient;
        const QOndaroClient *other = doc->GetDevice(1)->pclClient;
        if (client && first == after) // the other entry with the address: idle before the edit
            QTRY_VERIFY_WITH_TIMEOUT(!doc->GetDevice(1)->ucActiveCommand && !doc->GetDevice(1)->usRequestFlags
                                         && !other->isJobRunning() && !other->isBusy(),
                                     60000);
        const uint16_t otherFlags = doc->GetDevice(1)->usRequestFlags;

        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->DeviceView()->SetSelection(2);
        QCOMPARE(w->DevicePanel()->GetSelectedDevice(), d);
        m_prompt.calls.clear();
        m_prompt.answer(typed);
        if (answer)
            m_prompt.answer(answer);
        auto *button = w->DevicePanel()->ToolAction(QWidgetDevice::Tool_Edit)->associatedWidgets().value(1);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(m_prompt.remainingAnswers(), 0);
        QCOMPARE(m_prompt.calls.size(), answer ? 2 : 1);
        QCOMPARE(m_prompt.calls[0].preset.toString(), entry);
        if (answer) {
            QCOMPARE(m_prompt.calls[1].kind, QString("question"));
            QVERIFY2(m_prompt.calls[1].text.contains(QString("The address %1 is another location").arg(typed.trimmed()))
                         && m_prompt.calls[1].text.contains(QString("%1 (%1): stop the recorder").arg(entry)),
                     qPrintable(m_prompt.calls[1].text));
        }
        QCOMPARE(doc->GetDevice(2), d);
        QCOMPARE(d->clstrAddress, after);
        QCOMPARE(doc->DevicesWithWaitingOrders(), waits ? QList<uint>{2} : QList<uint>{});
        QCOMPARE(doc->Settings()->value("DeviceList_1").toString(), after);
        if (waits) // the same location: its client stays
            QCOMPARE(d->pclClient, had);
        if (d->pclClient) // and reaches the location as the comparison knows it
            QCOMPARE(d->pclClient->host().toLower(), AddressHost(after).toLower());
        else
            QCOMPARE(int(d->ucLastOrder), 0);
        // Only the entry edited is asked for an update; the other one with the address stays idle.
        QCOMPARE(doc->GetDevice(1)->pclClient, other);
        if (first == after) {
            QCOMPARE(int(doc->GetDevice(1)->usRequestFlags), int(otherFlags));
            QCOMPARE(int(doc->GetDevice(1)->ucActiveCommand), 0);
        }
        TestEnv::saveScreenshot(w.get(), "steward_edit_address");
        if (!client) { // the work folder can be made again: the new location gets no Stop
            QFile::remove(work);
            doc->SetWorkBase(work);
            QCOMPARE(doc->RequestUpdate(2), QString());
            QVERIFY(d->pclClient);
            QVERIFY(!d->pclClient->startsForbidden());
            QCOMPARE(doc->DevicesWithWaitingOrders(), QList<uint>{});
        }
        QDir(work).removeRecursively();
        QFile::remove(work);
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
