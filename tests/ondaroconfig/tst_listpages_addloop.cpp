// The add loop of the record and event configuration pages on a real configuration database:
// a clone accepted unchanged is refused, the dialog opens again on the operator's values until the
// document takes them or the operator cancels; and a record made by the record dialog comes back
// unchanged when the dialog is opened again on its stored row.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QToolBar>
#include <functional>
#include <memory>

#include "appsupport/prompt.h"
#include "common_files/codec.h"
#include "common_widgets/qdlgeventcfg.h"
#include "helper_configdoc.h"
#include "helper_receivers.h"
#include "qdialog/qdlgrecordcfg.h"
#include "qmodelconfiglists.h"
#include "qondaroconfigdoc.h"
#include "qwidget/qtreeviewconfiglists.h"
#include "qwidget/qwidgetconfiglists.h"
#include "screenshot.h"

using namespace CfgTest;
using namespace RecordCfgBuilder;

namespace {
using Step = std::function<void(QDialog *)>;

// Runs one step on each new modal dialog, in order. A dialog that no step is left for, or that
// stays open after its step for a few seconds, is rejected, so that nothing blocks; the test then
// sees it in leftOpen.
class ModalScript : public QObject
{
public:
    explicit ModalScript(QList<Step> steps) : m_steps(std::move(steps))
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, &ModalScript::tick);
        m_timer.start();
    }
    int done = 0;
    int leftOpen = 0;
    void stop() { m_timer.stop(); }

private:
    void tick()
    {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        // A dialog its step left open, or one no step is left for, is closed.
        if (++m_ticks > 300 || (done >= m_steps.size() && !d->property("scripted").toBool())) {
            m_ticks = 0;
            d->setProperty("scripted", true);
            ++leftOpen;
            d->reject();
            return;
        }
        if (d->property("scripted").toBool())
            return;
        if (!QTest::qWaitForWindowExposed(d))
            return;
        d->setProperty("scripted", true);
        m_ticks = 0;
        m_steps.at(done++)(d);
    }
    QList<Step> m_steps;
    QTimer m_timer;
    int m_ticks = 0;
};

template <class T> T *ctl(QDialog *d, int slot)
{
    if (auto *r = qobject_cast<QDlgRecordCfg *>(d))
        return qobject_cast<T *>(r->Raw_Control(slot));
    if (auto *e = qobject_cast<QDlgEventCfg *>(d))
        return qobject_cast<T *>(e->Raw_Control(slot));
    return nullptr;
}

// Replaces the text of a line edit like an operator.
void retype(QLineEdit *edit, const QString &text)
{
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
}

// Types a value into a spin box: click, select all, type, Tab.
void typeInto(QWidget *w, const QString &text)
{
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, w->height() / 2));
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w, text);
    QTest::keyClick(w, Qt::Key_Tab);
}

// Moves a combo box with the keyboard to the first item that begins with the text.
void pick(QComboBox *c, const QString &prefix)
{
    const int index = c->findText(prefix, Qt::MatchStartsWith);
    QVERIFY2(index >= 0, qPrintable(prefix));
    c->setFocus();
    QTest::keyClick(c, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(c, Qt::Key_Down);
}

void clickOk(QDialog *d, int slot) { QTest::mouseClick(ctl<QPushButton>(d, slot), Qt::LeftButton); }

// A wide joining receiver (2343.75 Hz from 2.4 MHz, up to 1.7 GHz) and a narrow one (25 kHz
// from 1.25 MHz, up to 1.6 GHz).
StructSdrInfo bound(StructSdrInfo s, const QByteArray &serial)
{
    const StructSdrInfo id = sdr(s.SdrHw, serial);
    s.SdrNr = id.SdrNr;
    std::memcpy(s.SdrSer, id.SdrSer, sizeof s.SdrSer);
    s.ReceiverCount = 1;
    s.StreamCount = 1;
    return s;
}
StructSdrInfo narrowSdr() { return makeSdr("Narrow", 0x02, 24000, 1600000, {{1250000.0f, {50, 100}}}); }

struct Fixture {
    explicit Fixture(const QString &name)
    {
        db = path(name + ".veldb");
        QFile::remove(db);
        doc.SetPrompt(&prompt);
        created = doc.CreateSqlDb(db);
        File f;
        f.Header = header("Berg");
        f.Sdrs << bound(joinSdr(), "00000001") << bound(narrowSdr(), "00000002");
        // Made outside the program: join count 0 (counts as 1). The event has the dialog's
        // shortest duration.
        f.RecordCfgs << spectrum(11, "Fits", 448800000, 451200000, 1024, 1, 100);
        f.EventCfgs << powerLevel(21, "Tone", 449990000, 450010000, -127, -80);
        f.EventCfgs[0].Level.MinDuration = 100;
        const QString file = path(name + ".velcfg");
        writeError = writeFile(file, f);
        bool end = false;
        doc.LoadFile({file}, &end);
        imported = end;
    }
    QString count(const char *table) { return sqlite(db, QString("SELECT COUNT(*) FROM %1").arg(table)); }
    QString db, created, writeError;
    bool imported = false;
    QOndaroConfigDoc doc;
    OndaroScriptedPrompt prompt;
};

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

bool clickRow(QWidgetConfigListPage &page, quint64 key)
{
    QTreeView *tree = page.TreeView();
    tree->expandAll();
    const QModelIndex i = findKey(tree->model(), key);
    if (!i.isValid())
        return false;
    tree->scrollTo(i);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(i).center());
    return tree->currentIndex() == i;
}

QAction *action(QToolBar &bar, const QString &text)
{
    for (QAction *a : bar.actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

std::unique_ptr<StructMonitorRecord> decode(const QByteArray &blob)
{
    auto r = std::make_unique<StructMonitorRecord>();
    std::memset(static_cast<void *>(r.get()), 0, sizeof *r);
    Codec_Decode_Record(*r, reinterpret_cast<const uint8_t *>(blob.constData()), uint32_t(blob.size()));
    return r;
}

const StructSqlRecordCfgItem *recordRow(QOndaroConfigDoc &doc, const QString &name)
{
    for (const StructSqlRecordCfgItem &row : *doc.List_RecordCfg())
        if (row.RecordCfgName == name)
            return &row;
    return nullptr;
}

// Every field of the record but the ones the store and the dialog set themselves (id, time).
QString recordFields(const StructRecordCfg &r)
{
    const StructRecordCfgSpectrum &s = r.Spectrum;
    return QString("v%1 %2 type %3 %4-%5 job %6 collect %7 values %8 trace %9 join %10 spare %11/%12/%13")
        .arg(r.Version)
        .arg(QString::fromUtf8(r.RecordCfgName, int(qstrnlen(r.RecordCfgName, sizeof r.RecordCfgName))))
        .arg(r.RecordCfgType)
        .arg(s.StartFreq)
        .arg(s.StopFreq)
        .arg(s.FullJobTime)
        .arg(s.CollectTime)
        .arg(s.PowerValues)
        .arg(s.TraceSelect)
        .arg(s.JoinCount)
        .arg(s.Spare1)
        .arg(s.Spare2)
        .arg(s.Spare3);
}
}

class TstListPagesAddLoop : public QObject
{
    Q_OBJECT
private slots:
    // Clone, "Ok" unchanged: the same name is refused; renamed: the same parameters are refused;
    // then the operator cancels, or changes a value and the copy is stored once.
    void cloneLoop_data()
    {
        QTest::addColumn<bool>("record");
        QTest::addColumn<bool>("change");
        QTest::newRow("record, cancel") << true << false;
        QTest::newRow("record, changed value") << true << true;
        QTest::newRow("event, cancel") << false << false;
        QTest::newRow("event, changed value") << false << true;
    }
    void cloneLoop()
    {
        QFETCH(bool, record);
        QFETCH(bool, change);
        Fixture f(QString("loop_%1_%2").arg(record).arg(change));
        QCOMPARE(f.writeError, QString());
        QVERIFY(f.imported);
        std::unique_ptr<QWidgetConfigListPage> page;
        if (record)
            page = std::make_unique<QWidgetRecordCfg>(&f.doc, &f.prompt);
        else
            page = std::make_unique<QWidgetEventCfg>(&f.doc, &f.prompt);
        QToolBar bar;
        page->SetToolBar(&bar, 1);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QVERIFY(clickRow(*page, record ? 11 : 21));

        const char *table = record ? "RecordCfg_Table" : "EventCfg_Table";
        const QString original = record ? "Fits" : "Tone";
        const int nameSlot = record ? int(QDlgRecordCfg::Ctl_Name) : int(QDlgEventCfg::Ctl_Name);
        const int okSlot = record ? int(QDlgRecordCfg::Ctl_Ok) : int(QDlgEventCfg::Ctl_Ok);
        QStringList shownNames;
        QStringList storedBefore;
        auto name = [&](QDialog *d) { return ctl<QLineEdit>(d, nameSlot)->text(); };
        ModalScript script({
            [&](QDialog *d) {
                shownNames << name(d);
                storedBefore << f.count(table);
                clickOk(d, okSlot);
            },
            [&](QDialog *d) {
                shownNames << name(d);
                storedBefore << f.count(table);
                TestEnv::saveScreenshot(d, QString("addloop_reopened_%1").arg(record ? "record" : "event"));
                retype(ctl<QLineEdit>(d, nameSlot), original + " copy");
                clickOk(d, okSlot);
            },
            [&](QDialog *d) {
                shownNames << name(d);
                storedBefore << f.count(table);
                if (!change) {
                    QTest::mouseClick(ctl<QPushButton>(d, record ? int(QDlgRecordCfg::Ctl_Cancel)
                                                                : int(QDlgEventCfg::Ctl_Cancel)),
                                      Qt::LeftButton);
                    return;
                }
                if (record)
                    typeInto(ctl<QWidget>(d, QDlgRecordCfg::Ctl_Collect), "200");
                else
                    typeInto(ctl<QWidget>(d, QDlgEventCfg::Ctl_LevelEnd), "-70");
                clickOk(d, okSlot);
            },
        });
        action(bar, "Clone")->trigger();

        // Reopened on the operator's values: first the clone's name, then the typed one.
        const QString kind = record ? "record" : "event";
        QStringList texts;
        for (const auto &c : f.prompt.calls)
            texts << c.kind + "|" + c.title + "|" + c.text;
        QCOMPARE(texts, (QStringList{
                            "critical|Error|Can not add configuration!\nThe same name <" + original
                                + "> is already in database!",
                            "critical|Error|Can not add configuration!\nThe " + kind + " setting <" + original
                                + "> have already the same parameter!",
                        }));
        QCOMPARE(shownNames, (QStringList{original, original, original + " copy"}));
        QCOMPARE(storedBefore, (QStringList{"1", "1", "1"}));
        QCOMPARE(script.done, 3);
        QCOMPARE(script.leftOpen, 0);
        const QString nameColumn = record ? "RecordCfgName" : "EventCfgName";
        const QString keyColumn = record ? "RecordCfgNr" : "EventCfgNr";
        QCOMPARE(sqlite(f.db, QString("SELECT %1 FROM %2 ORDER BY %3").arg(nameColumn, table, keyColumn)),
                 change ? original + "\n" + original + " copy" : original);
    }

    // A worked example made through the record dialog, stored, and the dialog opened again on the
    // stored row through "Clone": it shows the same receiver type and resolution and leaves the
    // same record on "Ok"; the document then finds the copy's parameters equal to the stored ones.
    void recordRoundTrip_data()
    {
        QTest::addColumn<QString>("sdr");        // receiver type picked in the first dialog (empty: as offered)
        QTest::addColumn<QString>("resolution"); // resolution picked (empty: as offered)
        QTest::addColumn<QString>("start");    // typed start frequency (empty: the default)
        QTest::addColumn<QString>("stop");     // typed stop frequency (empty: the default)
        QTest::addColumn<QString>("collect");  // typed collection time (empty: the default)
        QTest::addColumn<QString>("job");      // typed full job time (empty: the default)
        QTest::addColumn<QString>("resolutionText");
        QTest::addColumn<QString>("fields");
        QTest::newRow("new record defaults at 25 kHz")
            << "" << "" << "" << "" << "" << "" << "25kHz: <Bandwidth: 1.25MHz>"
            << "v1 Change this name type 2 390000000-395000000 job 1 collect 100 values 200 trace 4 join 1 spare 0/0/0";
        QTest::newRow("5 MHz at 2.343 kHz, stop raised")
            << "Wide" << "2.343kHz" << "" << "395000000" << "" << "" << "2.343kHz: <Bandwidth: 1.2MHz, 2.4MHz>"
            << "v1 Change this name type 2 390000000-395001562 job 1 collect 100 values 2134 trace 4 join 1 spare 0/0/0";
        QTest::newRow("20 MHz at 2.343 kHz, 3 joined")
            << "Wide" << "2.343kHz" << "" << "410000000" << "" << "" << "2.343kHz: <Bandwidth: 1.2MHz, 2.4MHz>"
            << "v1 Change this name type 2 390000000-410001562 job 1 collect 100 values 2845 trace 4 join 3 spare 0/0/0";
        QTest::newRow("3 steps, 1 s collection, 60 s job")
            << "Wide" << "2.343kHz" << "" << "397200000" << "1000" << "60 seconds" << "2.343kHz: <Bandwidth: 1.2MHz, 2.4MHz>"
            << "v1 Change this name type 2 390000000-397200000 job 60000 collect 1000 values 3072 trace 4 join 1 spare 0/0/0";
        // Above the highest frequency of the first receiver type offered.
        QTest::newRow("wide receiver beyond the narrow one")
            << "Wide" << "2.343kHz" << "1650000000" << "1652400000" << "" << "" << "2.343kHz: <Bandwidth: 1.2MHz, 2.4MHz>"
            << "v1 Change this name type 2 1650000000-1652400000 job 1 collect 100 values 1024 trace 4 join 1 spare 0/0/0";
    }
    void recordRoundTrip()
    {
        QFETCH(QString, sdr);
        QFETCH(QString, resolution);
        QFETCH(QString, start);
        QFETCH(QString, stop);
        QFETCH(QString, collect);
        QFETCH(QString, job);
        QFETCH(QString, resolutionText);
        QFETCH(QString, fields);
        Fixture f("roundtrip");
        QVERIFY(f.imported);
        QWidgetRecordCfg page(&f.doc, &f.prompt);
        QToolBar bar;
        page.SetToolBar(&bar, 1);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        // New: the operator enters the example.
        QString firstSummary;
        ModalScript entry({[&](QDialog *d) {
            if (!sdr.isEmpty())
                pick(ctl<QComboBox>(d, QDlgRecordCfg::Ctl_SdrType), sdr);
            if (!resolution.isEmpty())
                pick(ctl<QComboBox>(d, QDlgRecordCfg::Ctl_Resolution), resolution);
            if (!stop.isEmpty())
                typeInto(ctl<QWidget>(d, QDlgRecordCfg::Ctl_Stop), stop);
            if (!start.isEmpty())
                typeInto(ctl<QWidget>(d, QDlgRecordCfg::Ctl_Start), start);
            if (!collect.isEmpty())
                typeInto(ctl<QWidget>(d, QDlgRecordCfg::Ctl_Collect), collect);
            if (!job.isEmpty())
                retype(ctl<QComboBox>(d, QDlgRecordCfg::Ctl_FullJob)->lineEdit(), job);
            firstSummary = ctl<QTextEdit>(d, QDlgRecordCfg::Ctl_Summary)->toPlainText();
            clickOk(d, QDlgRecordCfg::Ctl_Ok);
        }});
        action(bar, "New")->trigger();
        entry.stop();
        QCOMPARE(entry.done, 1);
        QCOMPARE(f.prompt.calls.size(), 0);
        const StructSqlRecordCfgItem *row = recordRow(f.doc, "Change this name");
        QVERIFY(row);
        const quint32 key = row->RecordCfgNr;
        const StructRecordCfg stored = decode(row->RecordCfgSettings)->RecordCfg;
        QCOMPARE(recordFields(stored), fields);
        const QString storedBlob =
            sqlite(f.db, QString("SELECT hex(RecordCfgSettings) FROM RecordCfg_Table WHERE RecordCfgNr=%1").arg(key));

        // Clone: the dialog on the stored row, "Ok" unchanged, then on the clone's values, renamed.
        QStringList shown;
        QList<StructRecordCfg> left;
        QString summaryOnRow;
        auto look = [&](QDialog *d) {
            shown << ctl<QComboBox>(d, QDlgRecordCfg::Ctl_SdrType)->currentText() + " | "
                         + ctl<QComboBox>(d, QDlgRecordCfg::Ctl_Resolution)->currentText() + " | "
                         + QString::number(ctl<QDoubleSpinBox>(d, QDlgRecordCfg::Ctl_Start)->value(), 'f', 0) + "-"
                         + QString::number(ctl<QDoubleSpinBox>(d, QDlgRecordCfg::Ctl_Stop)->value(), 'f', 0);
        };
        ModalScript clone({
            [&](QDialog *d) {
                look(d);
                summaryOnRow = ctl<QTextEdit>(d, QDlgRecordCfg::Ctl_Summary)->toPlainText();
                clickOk(d, QDlgRecordCfg::Ctl_Ok);
                left << qobject_cast<QDlgRecordCfg *>(d)->RecordCfg();
            },
            [&](QDialog *d) {
                look(d);
                retype(ctl<QLineEdit>(d, QDlgRecordCfg::Ctl_Name), "Copy");
                clickOk(d, QDlgRecordCfg::Ctl_Ok);
                left << qobject_cast<QDlgRecordCfg *>(d)->RecordCfg();
            },
            [&](QDialog *d) {
                look(d);
                TestEnv::saveScreenshot(
                    d, "addloop_roundtrip_" + QString(QTest::currentDataTag()).replace(QRegularExpression("[^A-Za-z0-9]+"), "_"));
                QTest::keyClick(d, Qt::Key_Escape);
            },
        });
        QVERIFY(clickRow(page, key));
        action(bar, "Clone")->trigger();
        QCOMPARE(left.size(), 2);
        QCOMPARE(recordFields(left[0]), fields);
        QCOMPARE(recordFields(left[1]), QString(fields).replace("Change this name", "Copy"));
        // The same plan as when the record was made.
        QCOMPARE(summaryOnRow.mid(summaryOnRow.indexOf("Spectrum from")), firstSummary.mid(firstSummary.indexOf("Spectrum from")));
        QCOMPARE(clone.done, 3);
        QCOMPARE(clone.leftOpen, 0);
        QCOMPARE(shown.size(), 3);
        QVERIFY2(shown[0].contains(" | " + resolutionText + " | "), qPrintable(shown[0]));
        QCOMPARE(shown[1], shown[0]);
        QCOMPARE(shown[2], shown[0]);
        QStringList texts;
        for (const auto &c : f.prompt.calls)
            texts << c.text;
        QCOMPARE(texts, (QStringList{"Can not add configuration!\nThe same name <Change this name> is already in database!",
                                     "Can not add configuration!\nThe record setting <Change this name> have already the same parameter!"}));
        // Nothing stored twice, the stored row untouched.
        QCOMPARE(f.count("RecordCfg_Table"), QString("2"));
        QCOMPARE(sqlite(f.db, QString("SELECT hex(RecordCfgSettings) FROM RecordCfg_Table WHERE RecordCfgNr=%1").arg(key)),
                 storedBlob);
    }
};

QTEST_MAIN(TstListPagesAddLoop)
#include "tst_listpages_addloop.moc"
