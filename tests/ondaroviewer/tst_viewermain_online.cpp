// The viewer's window started with "ONLINE:" and the file the real recorder is writing on the
// simulated receiver: the question answered Yes creates the database beside the file, the
// progress closes by itself after the catch-up, the timer blinks the marker, the time tree
// grows while the recorder writes, and the menu's "Real time import stop" ends it.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "appsupport/prompt.h"
#include "docsupport.h"
#include "mainwindow/cmainwindow.h"
#include "ondaroviewerdoc.h"
#include "qmodellocationtime.h"
#include "qwidget/cwidgetlocationtime.h"
#include "recorderrun.h"
#include "screenshot.h"
#include "testenv.h"

namespace {
bool opens(const QString &path)
{
    COndaroFileFormat f;
    StructMonitorFileHeader h;
    return f.Read_Open(path, &h, 0).isEmpty();
}

// Counts the changes of a window's modified marker.
class MarkerCounter : public QObject
{
public:
    int changes = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ModifiedChange)
            ++changes;
        return QObject::eventFilter(watched, event);
    }
};

// Ends the recorder however the test ends.
struct RecorderGuard {
    QProcess &p;
    ~RecorderGuard()
    {
        if (p.state() != QProcess::NotRunning && !RecorderRun::quit(p)) {
            p.kill();
            p.waitForFinished(10000);
        }
    }
};

int itemCount(const QAbstractItemModel *model, const QModelIndex &parent = QModelIndex())
{
    int n = 0;
    for (int r = 0; r < model->rowCount(parent); ++r)
        n += 1 + itemCount(model, model->index(r, 0, parent));
    return n;
}
}

class TstViewerMainOnline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QApplication::setOrganizationName(QStringLiteral("Brannoc GmbH"));
        QApplication::setApplicationName(QStringLiteral("OndaroViewer"));
    }

    void followsTheRecorder()
    {
        RecorderCase c(QStringLiteral("online"), QStringLiteral(ONDARO_RTLSDR_DRIVER));
        QCOMPARE(RecorderRun::prepare(c), QString());
        QProcess recorder;
        RecorderRun::start(c, recorder);
        RecorderGuard guard{recorder};
        QVERIFY(recorder.state() == QProcess::Running);
        QString name;
        QTRY_VERIFY_WITH_TIMEOUT(!(name = QDir(c.results).entryList({"*.mf"}, QDir::Files).value(0)).isEmpty()
                                     && opens(c.results + "/" + name),
                                 60000);
        const QString file = c.results + "/" + name;
        const QString db = file + "db";

        OndaroScriptedPrompt prompt;
        prompt.answer(int(QMessageBox::Yes));
        CMainWindow w(nullptr, Qt::WindowFlags(), &prompt);
        QAbstractItemModelTester tester(w.Document()->ModelLocationTime_Get(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy latest(w.Document(), &COndaroViewerDoc::LocationTime_LatestRealTimeMeasurement);
        w.SetStartupFile("ONLINE:" + file, true);
        w.resize(1280, 800);
        // The first show starts following; it returns when the progress closed after the catch-up.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(prompt.calls.size(), 1);
        QCOMPARE(prompt.calls[0].text, QString("No SQL-DB open!\nDo you want create local one?"));
        QCOMPARE(w.CurrentFilePath(), db);
        QVERIFY(w.Document()->RealTime_IsActive());
        QVERIFY(w.RealTimeTimer()->isActive());
        QVERIFY(w.isWindowModified());

        // The marker blinks once a second while the import runs.
        MarkerCounter marker;
        w.installEventFilter(&marker);
        QTRY_VERIFY_WITH_TIMEOUT(marker.changes >= 2, 30000);
        w.removeEventFilter(&marker);

        // Open the tree down to the newest minute, as the user does, and watch it grow.
        QTRY_VERIFY_WITH_TIMEOUT(!latest.isEmpty(), 60000);
        const QDateTime newest = latest.last().at(0).toDateTime();
        CModelLocationTime *model = w.Document()->ModelLocationTime_Get();
        for (uint level = 0; level <= 4; ++level)
            QVERIFY(w.Document()->LocationTime_LoadLevel(newest, level));
        QStandardItem *minute = model->FindItem(newest.toUTC(), 4);
        QVERIFY(minute);
        w.LocationTimeWidget()->View_Get()->expand(minute->index());
        const int before = itemCount(model);
        QTRY_VERIFY_WITH_TIMEOUT(itemCount(model) > before, 60000);
        QCoreApplication::processEvents();
        QVERIFY(!TestEnv::saveScreenshot(&w, "viewer_online").isEmpty());

        // The menu's stop ends it; the marker stays set.
        w.MenuAction("Real time import stop")->trigger();
        QVERIFY(!w.Document()->RealTime_IsActive());
        QVERIFY(!w.RealTimeTimer()->isActive());
        QVERIFY(w.isWindowModified());
        const QString stored = DocSupport::sql(db, "SELECT count(*) FROM File_Table");
        QCOMPARE(stored, QString("1"));
        QVERIFY(RecorderRun::quit(recorder));
        QCOMPARE(prompt.calls.size(), 1);
    }
};

QTEST_MAIN(TstViewerMainOnline)
#include "tst_viewermain_online.moc"
