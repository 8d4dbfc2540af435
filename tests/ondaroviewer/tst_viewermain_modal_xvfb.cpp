// The "Processed data" dialog under a real X server (xvfb-run), met as a person meets it: the
// viewer's main window on a result database of one day, clicks of the mouse through the X
// server (xdotool). First the clicks are shown to reach their targets (a step button moves the
// shown measurement, the File menu opens). Then, for the range tool, the level-over-time tool
// and the event search: the dialog opens once 300 ms have passed, not before; while it is up a
// click on the File menu and on the step button does nothing; a click on "Stop" ends the run.
// A picture of the screen with the dialog is saved for each run.
//
// The test program starts itself a second time under the X server ("--host FOLDER"), where it
// shows the window and writes what happened to FOLDER/state.txt; a shell script beside it does
// the clicking, reading the places to click from FOLDER/coords.txt.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cstring>

#include "appsupport/prompt.h"
#include "docsupport.h"
#include "helper_sqldb.h"
#include "mainwindow/cmainwindow.h"
#include "mainwindow/measurementprogress.h"
#include "ondaroviewerdoc.h"
#include "qwidget/cwidgetlocationtime.h"
#include "screenshot.h"
#include "testenv.h"

namespace {
const qint64 T0 = 1767225600; // 2026-01-01 00:00:00 UTC
const qint64 Day = 86400;
const qint64 Step = 4; // one measurement every 4 s over the whole day
const uint32_t Location = 4;
const uint64_t First = ~0ull - 1;
const qint64 Hot = T0 + 400; // the one measurement out of the user's event limits
const QStringList Runs = {QStringLiteral("range"), QStringLiteral("xy"), QStringLiteral("search")};

// The person at the mouse, under xvfb-run.
const char kScript[] = R"(#!/bin/sh
host="$1"; out="$2"
QT_QPA_PLATFORM=xcb "$host" --host "$out" > "$out/host.log" 2>&1 &
pid=$!
has() { grep -qx "$1" "$out/state.txt" 2>/dev/null; }
# Waits until the host's state holds the line, at most 180 s.
wait_for() {
    i=0
    while [ $i -lt 1800 ]; do
        has "$1" && return 0
        kill -0 $pid 2>/dev/null || { echo "the host ended before: $1"; exit 91; }
        sleep 0.1; i=$((i+1))
    done
    echo "no state $1"; cat "$out/state.txt"; kill $pid; wait $pid; exit 92
}
click() {
    set -- $(grep "^$1 " "$out/coords.txt" | tail -1)
    xdotool mousemove --sync "$2" "$3" click 1
}
wait_for ready
# The clicks reach their targets while nothing runs.
click step
wait_for "stepped=1"
click menu
wait_for "menu=1"
xdotool key Escape
wait_for "menu closed"
echo go > "$out/go"
for run in range xy search; do
    wait_for "open=$run"
    click menu
    click step
    sleep 0.5
    click stop
    wait_for "done=$run"
done
wait $pid
echo "exit $?"
)";

// More than one colour inside the rectangle of the picture: something is drawn there.
bool drawnIn(const QImage &image, const QRect &rect)
{
    QSet<QRgb> colours;
    const QRect r = rect & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            colours.insert(image.pixel(x, y));
    return colours.size() > 1;
}

QByteArray readBytes(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The window under the X server, with the document's runs started one after the other.
class Host : public QObject
{
public:
    explicit Host(const QString &folder) : out(folder) {}

    int run()
    {
        const QString db = out + QStringLiteral("/day.mfdb");
        {
            COndaroViewerDoc maker;
            maker.SetPrompt(&prompt);
            if (!maker.Sql_CreateLocal(db).isEmpty())
                return fail("no database");
            Recs r = recs(Records::header(Location, "Hafen", 7, 1, T0 - 10), Records::sdr(3), Records::recordCfg(2),
                          Records::assignRecord(5, Location, 2, 3, T0 - 10));
            for (qint64 t = T0; t < T0 + Day; t += Step) {
                Rec m = Records::spectrum(t, 2, 3, 5, 20);
                m->Measurement.MeasureTemp = t == Hot ? 80 : -7;
                r.push_back(std::move(m));
            }
            if (!DocSupport::storeRecords(maker, r))
                return fail("not stored");
            QList<StructEventList> *local = maker.LocalEvents_Get();
            local->clear();
            local->append(DocSupport::hotEvent(Location));
            maker.LocalEvents_Save(Location, maker.Settings_Get());
        }
        w = new CMainWindow(nullptr, Qt::WindowFlags(), &prompt);
        w->show();
        if (!QTest::qWaitForWindowExposed(w, 60000))
            return fail("no window");
        // Placed after the first show, which keeps a window inside the screen's free area.
        w->move(0, 0);
        w->resize(1280, 900);
        if (!QTest::qWaitFor([&] { return w->size() == QSize(1280, 900); }, 20000))
            return fail("window not sized");
        w->Raw_Menu_File_Connect(db);
        doc = w->Document();
        if (doc->SelectedLocation_Get() != Location || doc->Measurement_Select(time_t(T0), First) != QString())
            return fail("no location");
        QTest::qWait(500);

        step = w->findChild<CWidgetLocationTime *>()->Action_Get(5); // ">" next of the type
        for (QWidget *widget : step->associatedWidgets())
            if (qobject_cast<QAbstractButton *>(widget) && widget->isVisible())
                stepButton = widget;
        fileMenu = w->menuBar()->actions().value(0);
        if (!stepButton || !fileMenu || !fileMenu->menu())
            return fail("no step button or menu");
        connect(step, &QAction::triggered, this, [this] { ++stepped; });
        connect(fileMenu->menu(), &QMenu::aboutToShow, this, [this] { ++menus; });
        connect(fileMenu->menu(), &QMenu::aboutToHide, this, [this] { state("menu closed"); });
        const QRect menuRect = w->menuBar()->actionGeometry(fileMenu);
        coords("menu", w->menuBar()->mapToGlobal(menuRect.center()));
        coords("step", stepButton->mapToGlobal(stepButton->rect().center()));
        state("ready");

        // The clicks reach their targets while nothing runs.
        const qint64 before = shownTime();
        if (!waitFor([this] { return stepped == 1; }))
            return fail("the step button was not clicked");
        state(shownTime() == before + Step ? "stepped=1" : "stepped, but the measurement did not move");
        if (!waitFor([this] { return menus == 1; }))
            return fail("the menu was not clicked");
        state("menu=1");
        if (!waitFor([this] { return QFile::exists(out + QStringLiteral("/go")); }))
            return fail("no go");

        connect(doc, &COndaroViewerDoc::Measurement_Progress_SetValue, this, [this](int) { onProgress(); });
        for (const QString &name : Runs) {
            current = name;
            openedAfter = -1;
            stopped = false;
            shotShows = false;
            stepped = menus = 0;
            if (doc->Measurement_Select(time_t(name == QStringLiteral("search") ? Hot : T0), First) != QString())
                return fail("no start");
            const qint64 shown = shownTime();
            runTimer.start();
            if (name == QStringLiteral("range")) {
                StructMeasurementToolRange request = dayRequest();
                doc->Measurement_Tool_Range(&request, true, true);
            } else if (name == QStringLiteral("xy")) {
                StructMeasurementToolRange request = dayRequest();
                doc->Measurement_Tool_ToXy(&request, true, true);
            } else {
                doc->Measurement_Event_NextOrLast(doc->ViewMeasurement_Get().stMeasurementSql, 0, true, 1);
            }
            const bool held = shownTime() == shown || name != QStringLiteral("search");
            state(QStringLiteral("result=%1 opened_ms=%2 menu=%3 step=%4 stopped=%5 shot=%6 held=%7")
                      .arg(name)
                      .arg(openedAfter)
                      .arg(menus)
                      .arg(stepped)
                      .arg(stopped ? 1 : 0)
                      .arg(shotShows ? 1 : 0)
                      .arg(held ? 1 : 0));
            state(QStringLiteral("done=") + name);
        }
        delete w;
        return 0;
    }

private:
    QString out;
    OndaroScriptedPrompt prompt;
    CMainWindow *w = nullptr;
    COndaroViewerDoc *doc = nullptr;
    QAction *step = nullptr;
    QWidget *stepButton = nullptr;
    QAction *fileMenu = nullptr;
    int stepped = 0, menus = 0;
    QString current;
    QElapsedTimer runTimer;
    qint64 openedAfter = -1;
    bool stopped = false;
    bool shotShows = false;

    qint64 shownTime() const { return doc->ViewMeasurement_Get().stRecord.Measurement.MeasureTime; }

    StructMeasurementToolRange dayRequest() const
    {
        StructMeasurementToolRange r;
        std::memset(&r, 0, sizeof r);
        r.stStartSql = doc->ViewMeasurement_Get().stMeasurementSql;
        r.ullFreqStart = 99500000;
        r.ullFreqStop = 100500000;
        r.tTimeStart = T0;
        r.tTimeEnd = T0 + Day;
        return r;
    }

    void append(const QString &file, const QString &line)
    {
        QFile f(out + QLatin1Char('/') + file);
        if (f.open(QIODevice::Append))
            f.write(line.toUtf8() + '\n');
    }
    void state(const QString &line) { append(QStringLiteral("state.txt"), line); }
    void coords(const char *name, const QPoint &p)
    {
        append(QStringLiteral("coords.txt"), QStringLiteral("%1 %2 %3").arg(QLatin1String(name)).arg(p.x()).arg(p.y()));
    }
    int fail(const char *why)
    {
        state(QStringLiteral("failed: ") + QLatin1String(why));
        return 1;
    }
    template <typename F> bool waitFor(F done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 180000)
            QTest::qWait(50);
        return done();
    }

    // Each step of a run: until the dialog opens the run is slowed down, so that it lasts past
    // 300 ms however fast the machine; once it is open the run is held here, with the window
    // system's events going on, until the person's click on "Stop" has come.
    void onProgress()
    {
        QProgressDialog *dialog = w->MeasurementProgress()->Dialog();
        if (!dialog || stopped)
            return;
        if (!dialog->isVisible()) {
            if (runTimer.elapsed() < 120000)
                QThread::msleep(100);
            return;
        }
        openedAfter = runTimer.elapsed();
        connect(dialog, &QProgressDialog::canceled, this, [this] { stopped = true; });
        QPushButton *stop = dialog->findChild<QPushButton *>();
        if (!stop)
            return;
        QElapsedTimer t;
        t.start();
        // Shown and drawn before the picture is taken and the person clicks.
        while (t.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        TestEnv::saveScreenshot(screen, QStringLiteral("viewer_xvfb_processed_data_") + current);
        QLabel *label = nullptr;
        for (QLabel *l : dialog->findChildren<QLabel *>())
            if (l->text() == QStringLiteral("Processed data"))
                label = l;
        shotShows = label && stop->text() == QStringLiteral("Stop")
                    && drawnIn(screen, QRect(label->mapToGlobal(QPoint(0, 0)), label->size()))
                    && drawnIn(screen, QRect(stop->mapToGlobal(QPoint(0, 0)), stop->size()))
                    && !QRect(dialog->mapToGlobal(QPoint(0, 0)), dialog->size())
                            .contains(w->menuBar()->mapToGlobal(w->menuBar()->actionGeometry(fileMenu).center()))
                    && !QRect(dialog->mapToGlobal(QPoint(0, 0)), dialog->size())
                            .contains(stepButton->mapToGlobal(stepButton->rect().center()));
        coords("stop", stop->mapToGlobal(stop->rect().center()));
        state(QStringLiteral("open=") + current);
        while (!stopped && t.elapsed() < 180000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
};
}

class TstViewerMainModalXvfb : public QObject
{
    Q_OBJECT
    QString out;
    QString state;

    QString resultOf(const QString &run) const
    {
        for (const QString &line : state.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("result=") + run + QLatin1Char(' ')))
                return line;
        return QString();
    }
    int valueOf(const QString &line, const QString &key) const
    {
        for (const QString &part : line.split(QLatin1Char(' ')))
            if (part.startsWith(key + QLatin1Char('=')))
                return part.mid(key.size() + 1).toInt();
        return -1;
    }

private slots:
    void initTestCase()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xvfb.isEmpty() || xdotool.isEmpty())
            QSKIP("xvfb-run or xdotool is not installed: the run under a real X server is skipped");
        out = TestEnv::root() + QStringLiteral("/modal");
        QDir().mkpath(out);
        const QString script = out + QStringLiteral("/person.sh");
        {
            QFile f(script);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kScript);
        }
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(xvfb, TestEnv::xvfbServerArgs()
                          + QStringList{QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"), script,
                                        QCoreApplication::applicationFilePath(), out});
        QVERIFY(p.waitForStarted(30000));
        if (!p.waitForFinished(900000)) {
            p.kill();
            p.waitForFinished(10000);
            QFAIL("the run under xvfb did not end");
        }
        state = QString::fromUtf8(readBytes(out + QStringLiteral("/state.txt")));
        const QByteArray all = p.readAll() + "\n--- state ---\n" + state.toUtf8() + "\n--- host ---\n"
                               + readBytes(out + QStringLiteral("/host.log"));
        QVERIFY2(all.contains("exit 0"), all.constData());
        // The clicks reached their targets while nothing ran.
        QVERIFY2(state.contains(QStringLiteral("\nstepped=1\n")), all.constData());
        QVERIFY2(state.contains(QStringLiteral("\nmenu=1\n")), all.constData());
    }

    void holdsEveryWindow_data()
    {
        QTest::addColumn<QString>("run");
        QTest::newRow("range tool") << "range";
        QTest::newRow("level over time") << "xy";
        QTest::newRow("event search") << "search";
    }
    void holdsEveryWindow()
    {
        QFETCH(QString, run);
        const QString line = resultOf(run);
        QVERIFY2(!line.isEmpty(), qPrintable(state));
        // Not shown before 300 ms (timed from before the run started).
        QVERIFY2(valueOf(line, QStringLiteral("opened_ms")) >= CMeasurementProgress::OpenAfterMs, qPrintable(line));
        // The clicks on the File menu and on the step button while the dialog was up did nothing.
        QCOMPARE(valueOf(line, QStringLiteral("menu")), 0);
        QCOMPARE(valueOf(line, QStringLiteral("step")), 0);
        QCOMPARE(valueOf(line, QStringLiteral("held")), 1);
        // The click on "Stop" ended the run; the picture showed the dialog with its label and
        // button, clear of the menu and the step button.
        QCOMPARE(valueOf(line, QStringLiteral("stopped")), 1);
        QCOMPARE(valueOf(line, QStringLiteral("shot")), 1);
        QVERIFY(QFile::exists(TestEnv::screenshotDir() + QStringLiteral("/viewer_xvfb_processed_data_") + run
                              + QStringLiteral(".png")));
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--host") == 0) {
        QApplication app(argc, argv);
        Host host(QString::fromLocal8Bit(argv[2]));
        return host.run();
    }
    QCoreApplication app(argc, argv);
    TstViewerMainModalXvfb test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_viewermain_modal_xvfb.moc"
