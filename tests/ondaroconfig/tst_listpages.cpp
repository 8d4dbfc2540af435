// The list pages on a real configuration database: their tool bars, the rows they find, the add
// loop that reopens the dialog after a refusal, the receiver descriptions for the record dialog,
// the event dialog's record range, deletion after the confirmation and export from a job.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "appsupport/prompt.h"
#include "common_widgets/qdlgeventcfg.h"
#include "helper_configdoc.h"
#include "helper_receivers.h"
#include "qdialog/qdlgrecordcfg.h"
#include "qdialog/qdlgrequestlist.h"
#include "qmodelconfiglists.h"
#include "qondaroconfigdoc.h"
#include "qwidget/qtreeviewconfiglists.h"
#include "qwidget/qwidgetconfiglists.h"
#include "screenshot.h"

using namespace CfgTest;
using namespace RecordCfgBuilder;

namespace {
// Confirms every deletion without a dialog and counts the questions.
class ConfirmingDoc : public QOndaroConfigDoc
{
public:
    // Number of confirmation requests the pages raised.
    int asked = 0;
    // Answers every request with true and without a dialog, so deletions go ahead and tests can
    // check whether a question was asked at all.
    bool Raw_RunRequest(QDlgRequestList *) override
    {
        ++asked;
        return true;
    }
};

struct Fixture {
    // withData false leaves a fresh database with no rows; created keeps CreateSqlDb's error text,
    // which is empty on success.
    explicit Fixture(const QString &name, bool withData = true)
    {
        db = path(name + ".veldb");
        QFile::remove(db);
        doc.SetPrompt(&prompt);
        created = doc.CreateSqlDb(db);
        // Unlike a guard on errors, the import runs even when creation failed; imported then
        // reports whether LoadFile reached its end.
        if (withData) {
            const QString file = path(name + ".velcfg");
            writeFile(file, sampleFile());
            bool end = false;
            doc.LoadFile({file}, &end);
            imported = end;
        }
    }
    QString db, created;
    bool imported = false;
    ConfirmingDoc doc;
    OndaroScriptedPrompt prompt;
};

// Depth-first: a row is checked before its children and the first row whose key matches is
// returned; an invalid index means no row carries the key.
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
    // Expanding first gives child rows a visible rectangle; scrollTo then brings the row into the
    // viewport before the click.
    tree->expandAll();
    const QModelIndex i = findKey(tree->model(), key);
    if (!i.isValid())
        return false;
    tree->scrollTo(i);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(i).center());
    // Returns false when the key is missing or the click landed on another row.
    return tree->currentIndex() == i;
}

QAction *action(QToolBar &bar, const QString &text)
{
    // Actions are matched by their visible text; nullptr when none matches.
    for (QAction *a : bar.actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Runs the given step on the next modal dialog once it is on screen (looks again for a bounded
// number of rounds).
void onModal(const std::function<void(QDialog *)> &step, int rounds = 500)
{
    // step and rounds are captured by value because the lambda runs after onModal has returned.
    QTimer::singleShot(10, qApp, [step, rounds] {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (d && d->isVisible() && QTest::qWaitForWindowExposed(d))
            step(d);
        else if (rounds > 0)
            onModal(step, rounds - 1);
    });
}

// The kind index used throughout the data tables: 0 event jobs, 1 record jobs, 2 receivers, 3
// event configurations, any other value record configurations.
QWidgetConfigListPage *makePage(int kind, QOndaroConfigDoc *doc, OndaroPrompt *prompt)
{
    switch (kind) {
    case 0: return new QWidgetAssigendEvent(doc, prompt);
    case 1: return new QWidgetAssigendRecord(doc, prompt);
    case 2: return new QWidgetDeviceSdr(doc, prompt);
    case 3: return new QWidgetEventCfg(doc, prompt);
    default: return new QWidgetRecordCfg(doc, prompt);
    }
}
}

class TstListPages : public QObject
{
    Q_OBJECT
private slots:
    // rows is the minimum count of keyed rows expected in each page's tree.
    void toolBars_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("actions"); // text|tool tip
        QTest::addColumn<int>("rows");
        QTest::newRow("assigned events") << 0 << QStringList{"Delete|Delete selected Assigned event",
                                                             "Export to File|Export selected Assigned event to File"} << 1;
        QTest::newRow("assigned records") << 1 << QStringList{"Delete|Delete selected Assigned record",
                                                              "Export to File|Export selected Assigned record to File"} << 2;
        QTest::newRow("device sdr") << 2 << QStringList{"Delete|Delete selected SDR"} << 2;
        QTest::newRow("event configuration")
            << 3 << QStringList{"New|Add new Event configuration", "Clone|Add new Event configuration with selected settings",
                                "Delete|Delete selected Event configuration"} << 1;
        QTest::newRow("record configuration")
            << 4 << QStringList{"New|Add new Record configuration", "Clone|Add new Record configuration with selected settings",
                                "Delete|Delete selected Record configuration"} << 2;
    }
    void toolBars()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, actions);
        QFETCH(int, rows);
        Fixture f("bars");
        QVERIFY(f.imported);
        std::unique_ptr<QWidgetConfigListPage> page(makePage(kind, &f.doc, &f.prompt));
        QAbstractItemModelTester tester(page->TreeView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Index 0 receives the search field, 1 the page's actions, and 2 is expected to stay
        // empty.
        QToolBar search, bar, other;
        page->SetToolBar(&search, 0);
        page->SetToolBar(&bar, 1);
        page->SetToolBar(&other, 2);
        QVERIFY(other.actions().isEmpty());
        auto *edit = search.findChild<QLineEdit *>();
        QVERIFY(edit);
        QCOMPARE(edit->placeholderText(), QString("Search in list.."));
        QStringList got;
        for (QAction *a : bar.actions())
            got << a->text() + "|" + a->toolTip();
        QCOMPARE(got, actions);
        for (QAction *a : bar.actions())
            QVERIFY(a->icon().isNull() && a->isEnabled());
        // Every row of the document is in the tree with its key.
        int found = 0;
        std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
            for (int r = 0; r < page->TreeView()->model()->rowCount(parent); ++r) {
                const QModelIndex i = page->TreeView()->model()->index(r, 0, parent);
                // Rows with key 0 are not counted, so only rows that stand for a document entry
                // add to found.
                if (i.data(ConfigListKeyRole).toULongLong() != 0)
                    ++found;
                walk(i);
            }
        };
        walk(QModelIndex());
        QVERIFY(found >= rows);
        // Typing in the search field reaches the tree: a text of a row marks it, clearing the
        // field removes the mark.
        page->resize(420, 240);
        page->show();
        edit->setFocus();
        // One search text per kind, indexed by the kind column, each chosen to match at least one
        // row of the sample file.
        static const char *const searched[] = {"zeta", "alpha", "00000001", "ton", "BAND"};
        auto markedRows = [&] {
            int n = 0;
            const QAbstractItemModel *m = page->TreeView()->model();
            std::function<void(const QModelIndex &)> count = [&](const QModelIndex &parent) {
                for (int r = 0; r < m->rowCount(parent); ++r) {
                    const QModelIndex i = m->index(r, 0, parent);
                    // Counts by background alone, at any depth of the tree.
                    if (i.data(Qt::BackgroundRole).value<QBrush>() == QBrush(Qt::darkBlue))
                        ++n;
                    count(i);
                }
            };
            count(QModelIndex());
            return n;
        };
        QCOMPARE(markedRows(), 0);
        QTest::keyClicks(edit, QLatin1String(searched[kind]));
        QVERIFY(markedRows() > 0);
        page->TreeView()->expandAll();
        TestEnv::saveScreenshot(page.get(), QString("listpage_%1").arg(QString(QTest::currentDataTag()).replace(' ', '_')));
        // clear() sends one change to empty text, which must remove every mark.
        edit->clear();
        QCOMPARE(markedRows(), 0);
    }

    // The search marks the rows that hold the text (white on dark blue, on the row's first item);
    // the name pages look at the name only. Clearing the field removes every mark.
    void searchMarks_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("marked"); // the texts of the marked rows, columns joined
        // Expected rows are the joined cell texts of the sample file's entries, sorted the same
        // way rows() sorts its result.
        QTest::newRow("record configurations by name") << 4 << "BAND" << QStringList{"Alpha band|Spectrum", "Zeta band|Spectrum"};
        QTest::newRow("record configurations, type not searched") << 4 << "spectrum" << QStringList{};
        QTest::newRow("event configurations by name") << 3 << "ton" << QStringList{"Tone|Power Level"};
        QTest::newRow("record jobs, any column") << 1 << "alpha" << QStringList{"Berg|RtlSdr: 00000002|Alpha band|Spectrum"};
        QTest::newRow("event jobs, any column") << 0 << "zeta" << QStringList{"Berg|Zeta band|Tone|Power Level"};
        QTest::newRow("receivers, any column") << 2 << "00000001" << QStringList{"Berg|RtlSdr: 00000001"};
        QTest::newRow("no match") << 1 << "nowhere" << QStringList{};
    }
    void searchMarks()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QStringList, marked);
        Fixture f("search");
        QVERIFY(f.imported);
        // The search bar above the page, as in the main window's dock.
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *search = new QToolBar(&host);
        QWidgetConfigListPage *page = makePage(kind, &f.doc, &f.prompt);
        page->SetToolBar(search, 0);
        layout->addWidget(search);
        layout->addWidget(page);
        auto *edit = search->findChild<QLineEdit *>();
        QVERIFY(edit);
        host.resize(560, 220);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QAbstractItemModel *m = page->TreeView()->model();
        // Column widths are fitted so the screenshot shows the full texts.
        for (int c = 0; c < m->columnCount(); ++c)
            page->TreeView()->resizeColumnToContents(c);
        // Rows by their first item's colours: marked, plain (no fill, palette text) or other.
        auto rows = [&](bool wantMarked) {
            QStringList found;
            const QColor plainText = QApplication::palette().color(QPalette::Text);
            std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
                for (int r = 0; r < m->rowCount(parent); ++r) {
                    const QModelIndex i = m->index(r, 0, parent);
                    const QBrush bg = i.data(Qt::BackgroundRole).value<QBrush>();
                    const QBrush fg = i.data(Qt::ForegroundRole).value<QBrush>();
                    const bool isMarked = bg == QBrush(Qt::darkBlue) && fg == QBrush(Qt::white);
                    // An item counts as plain only with no background brush and the palette's text
                    // colour.
                    const bool isPlain = bg.style() == Qt::NoBrush && fg == QBrush(plainText);
                    // With wantMarked the marked rows are returned; otherwise every row that is
                    // not plain, so an empty result means all colours were reset.
                    if (wantMarked ? isMarked : !isPlain) {
                        QStringList cells;
                        for (int c = 0; c < m->columnCount(parent); ++c)
                            cells << m->index(r, c, parent).data().toString();
                        found << cells.join('|');
                    }
                    walk(i);
                }
            };
            walk(QModelIndex());
            found.sort();
            return found;
        };
        const QModelIndex current = page->TreeView()->currentIndex();
        edit->setFocus();
        QTest::keyClicks(edit, text);
        QCOMPARE(rows(true), marked);
        QCOMPARE(page->TreeView()->currentIndex(), current);
        if (!marked.isEmpty())
            TestEnv::saveScreenshot(&host, QString("listpage_search_%1").arg(kind));
        // Ctrl+A then Delete clears the field the way a user would, through key events.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QCOMPARE(edit->text(), QString());
        QCOMPARE(rows(false), QStringList());
    }

    // Nothing selected: deleting and cloning do nothing and say nothing; export asks for a selection.
    void nothingSelected()
    {
        Fixture f("nothing");
        QVERIFY(f.imported);
        // Every action except New is triggered with no current row on each of the five pages.
        for (int kind = 0; kind < 5; ++kind) {
            std::unique_ptr<QWidgetConfigListPage> page(makePage(kind, &f.doc, &f.prompt));
            QToolBar bar;
            page->SetToolBar(&bar, 1);
            for (QAction *a : bar.actions())
                if (a->text() != "New")
                    a->trigger();
        }
        QCOMPARE(f.doc.asked, 0);
        // The two questions come from the export actions of the two job pages; deleting and
        // cloning asked nothing, and the record configuration count stays at 2.
        QCOMPARE(f.prompt.calls.size(), 2);
        for (const auto &c : f.prompt.calls)
            QCOMPARE(c.text, QString("Please select location!"));
        QCOMPARE(f.doc.List_RecordCfg()->size(), 2);
    }

    // Keys of entries in the sample file; receivers have no row here.
    void deleteSelected_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<quint64>("key");
        QTest::newRow("event job") << 0 << quint64(41);
        QTest::newRow("record job") << 1 << quint64(31);
        QTest::newRow("event configuration") << 3 << quint64(21);
        QTest::newRow("record configuration") << 4 << quint64(12);
    }
    void deleteSelected()
    {
        QFETCH(int, kind);
        QFETCH(quint64, key);
        Fixture f("delete");
        QVERIFY(f.imported);
        std::unique_ptr<QWidgetConfigListPage> page(makePage(kind, &f.doc, &f.prompt));
        QToolBar bar;
        page->SetToolBar(&bar, 1);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QVERIFY(clickRow(*page, key));
        action(bar, "Delete")->trigger();
        QCOMPARE(f.doc.asked, 1);
        // Indexed by kind; the receiver entries are empty because no row uses kind 2.
        const QString table[5] = {"AssignEvent_Table", "AssignRecord_Table", "", "EventCfg_Table", "RecordCfg_Table"};
        const QString column[5] = {"AssignEventNr", "AssignRecordNr", "", "EventCfgNr", "RecordCfgNr"};
        // The sqlite helper reads the database file itself, so the check sees what was deleted
        // from storage and not just from the model.
        QCOMPARE(sqlite(f.db, QString("SELECT COUNT(*) FROM %1 WHERE %2=%3").arg(table[kind], column[kind]).arg(key)),
                 QString("0"));
        // A successful deletion tells the user nothing.
        QVERIFY(f.prompt.calls.isEmpty());
    }

    void receiverModels_data()
    {
        QTest::addColumn<bool>("otherTable");
        QTest::addColumn<int>("expected");
        QTest::newRow("same model twice") << false << 1;
        QTest::newRow("other sample-rate table") << true << 2;
    }
    // Two receivers whose info differs only in SdrNr give one entry; changing one point of a
    // sample-rate table gives two.
    void receiverModels()
    {
        QFETCH(bool, otherTable);
        QFETCH(int, expected);
        StructSdrInfo a = joinSdr(), b = joinSdr();
        b.SdrNr = 2;
        if (otherTable)
            b.Modes[1].Points[1] = 128;
        QList<StructSqlDeviceSdrItem> rows;
        for (const StructSdrInfo &s : {a, b}) {
            StructSqlDeviceSdrItem row{};
            row.DeviceSdrNr = s.SdrNr;
            row.SdrHw = QString::fromUtf8(s.SdrHw);
            // The record is encoded into a zeroed 4096-byte buffer, which is then cut to the
            // length the encoder returns.
            QByteArray data(4096, '\0');
            StructMonitorRecord rec{};
            rec.RecordKind = MonitorRecord_SdrInfo;
            rec.SdrInfo = s;
            data.resize(int(Codec_Encode_Record(rec, reinterpret_cast<uint8_t *>(data.data()), uint32_t(data.size()))));
            row.SdrData = data;
            rows << row;
        }
        QCOMPARE(QWidgetRecordCfg::Raw_SdrInfoList(rows).size(), expected);
    }

    void noReceiverNoDialog()
    {
        // No data is loaded, so the database holds no receiver.
        Fixture f("noreceiver", false);
        QCOMPARE(f.created, QString());
        QWidgetRecordCfg page(&f.doc, &f.prompt);
        QToolBar bar;
        page.SetToolBar(&bar, 1);
        bool opened = false;
        // rounds 0 makes the step look for a dialog only once, 10 ms after this call; qWait(50)
        // below gives that timer time to fire.
        onModal([&](QDialog *d) {
            opened = true;
            d->reject();
        }, 0);
        action(bar, "New")->trigger();
        QTest::qWait(50);
        QVERIFY(!opened);
        QCOMPARE(f.prompt.calls.size(), 1);
        QCOMPARE(f.prompt.calls[0].text, QString("No SDR, need at least one for getting usable record options!"));
    }

    // The event dialog gets the range of the record job last picked on the record job page.
    void eventDialogRange_data()
    {
        QTest::addColumn<quint64>("job");
        QTest::addColumn<quint64>("start");
        QTest::addColumn<quint64>("stop");
        QTest::newRow("no job") << quint64(0) << quint64(0) << quint64(0);
        // Job 32 records on Alpha band, which covers 400 to 401 MHz in the sample file.
        QTest::newRow("job on Alpha band") << quint64(32) << quint64(400000000) << quint64(401000000);
    }
    void eventDialogRange()
    {
        QFETCH(quint64, job);
        QFETCH(quint64, start);
        QFETCH(quint64, stop);
        Fixture f("eventrange");
        QVERIFY(f.imported);
        QWidgetAssigendRecord jobs(&f.doc, &f.prompt);
        QWidgetEventCfg events(&f.doc, &f.prompt);
        QToolBar bar;
        events.SetToolBar(&bar, 1);
        // Shown, the page's tree takes focus and its first row becomes current: shown only to pick.
        if (job) {
            jobs.show();
            QVERIFY(QTest::qWaitForWindowExposed(&jobs));
            QVERIFY(clickRow(jobs, job));
        }
        // Starting from 1 means a step that never ran cannot pass the comparison with 0.
        quint64 gotStart = 1, gotStop = 1;
        bool list = true;
        int entries = -1;
        // The step reads the dialog's public fields while exec() is still running, then rejects so
        // trigger() can return.
        onModal([&](QDialog *d) {
            auto *dlg = qobject_cast<QDlgEventCfg *>(d);
            gotStart = dlg->ullSelectedFreqStart;
            gotStop = dlg->ullSelectedFreqStop;
            list = dlg->bShowEventList;
            entries = dlg->clEventList.size();
            TestEnv::saveScreenshot(d, "listpage_event_new");
            d->reject();
        });
        action(bar, "New")->trigger();
        QCOMPARE(gotStart, start);
        QCOMPARE(gotStop, stop);
        QVERIFY(!list);
        QVERIFY(entries <= 1);
        // The rejected dialog leaves the single sample event configuration as the only one.
        QCOMPARE(f.doc.List_EventCfg()->size(), 1);
    }

    void exportFromJob()
    {
        Fixture f("export");
        QVERIFY(f.imported);
        QWidgetAssigendEvent page(&f.doc, &f.prompt);
        QToolBar bar;
        page.SetToolBar(&bar, 1);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(clickRow(page, 41));
        const QString out = path("export_job.velcfg");
        QFile::remove(out);
        // The answer is queued before triggering so the save question gets this path.
        f.prompt.answer(out);
        action(bar, "Export to File")->trigger();
        // Only the job's location is offered, so no choice is asked for: only the file name.
        QCOMPARE(f.prompt.calls.size(), 1);
        QCOMPARE(f.prompt.calls[0].kind, QString("save"));
        QVERIFY(QFile::exists(out));
    }
};

QTEST_MAIN(TstListPages)
#include "tst_listpages.moc"
