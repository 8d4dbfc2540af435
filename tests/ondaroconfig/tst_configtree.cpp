// The tree views of the configuration lists: search marks typed into a real field, selection by
// key, the expansion store, and models of another class.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "appsupport/prompt.h"
#include "helper_configdoc.h"
#include "qmodelconfiglists.h"
#include "qondaroconfigdoc.h"
#include "qwidget/qtreeviewconfiglists.h"
#include "screenshot.h"

using namespace CfgTest;
using namespace RecordCfgBuilder;

namespace {
// Each test gets its own database and sample file under a name of its own, so tests never share
// state; loaded is the only sign that the import ran to its end.
struct Fixture {
    explicit Fixture(const QString &name)
    {
        // Deleting any earlier database first makes CreateSqlDb start from an empty file on every
        // run.
        db = path(name + QStringLiteral(".veldb"));
        QFile::remove(db);
        // The prompt is attached before the database is created and the file loaded, so any
        // question raised during that work goes to the scripted prompt and not to a dialog.
        doc.SetPrompt(&prompt);
        bool end = false;
        const QString file = path(name + QStringLiteral(".velcfg"));
        // CreateSqlDb and writeFile report failure as non-empty text; loading runs only when both
        // return empty, otherwise loaded stays false and each test stops at QVERIFY(f.loaded).
        if (doc.CreateSqlDb(db).isEmpty() && writeFile(file, sampleFile()).isEmpty())
            doc.LoadFile({file}, &end);
        // LoadFile writes its end flag through the pointer; a load that stops early leaves it
        // false.
        loaded = end;
    }
    QOndaroConfigDoc doc;
    OndaroScriptedPrompt prompt;
    QString db;
    bool loaded = false;
};

// A page as the program builds it: search field above the view, the model's signals on the view.
struct Page {
    // The view arrives without a parent; adding it to the layout reparents it to widget, which
    // then deletes it with the page.
    Page(QTreeViewConfigList *v, QStandardItemModel *model) : view(v)
    {
        auto *layout = new QVBoxLayout(&widget);
        layout->addWidget(&search);
        layout->addWidget(view);
        // The brushes are set before the model so that marked() can compare items against this
        // same dark blue and white pair.
        view->SetMatchBrushes(QBrush(Qt::darkBlue), QBrush(Qt::white));
        view->setModel(model);
        // These are name-based connections checked at run time, so a slot or signal whose
        // signature differs only prints a warning and never fires.
        QObject::connect(model, SIGNAL(StoreExpansion()), view, SLOT(StoreExpansion()));
        QObject::connect(model, SIGNAL(ReStoreExpansion()), view, SLOT(ReStoreExpansion()));
        // Every edit of the field reaches the view, so typing with keyClicks re-runs the search
        // once per added character.
        QObject::connect(&search, SIGNAL(textChanged(const QString &)), view, SLOT(Search_TextChanged(const QString &)));
        widget.resize(600, 300);
        widget.show();
    }
    // Keys (role 257) of the rows whose first item carries the match marks.
    QStringList marked() const
    {
        // The walk covers every item in the order NextItem returns them, not just the visible
        // top-level rows.
        QStringList keys;
        auto *m = qobject_cast<QStandardItemModel *>(view->model());
        for (QStandardItem *p = NextItem(m, m->invisibleRootItem()); p; p = NextItem(m, p)) {
            const bool mark = p->background() == QBrush(Qt::darkBlue) && p->foreground() == QBrush(Qt::white);
            // Plain means no background and either the default foreground or the palette's text
            // colour; the view may have reset a mark to either.
            const bool plain = p->background() == QBrush()
                               && (p->foreground() == QBrush()
                                   || p->foreground() == QBrush(QApplication::palette().color(QPalette::Text)));
            // Any other colouring is reported as a tagged text, so a half-cleared or wrongly
            // coloured mark makes the comparison fail with the item's text in the message.
            if (mark)
                keys << p->data(ConfigListKeyRole).toString();
            else if (!plain)
                keys << QStringLiteral("unmarked but coloured %1").arg(p->text());
        }
        return keys;
    }
    QWidget widget;
    QLineEdit search;
    QTreeViewConfigList *view;
};

// Pairs a new view with the document model of the same list; every kind not named here, including
// "eventcfgs", falls through to the event configurations.
QTreeViewConfigList *viewFor(const QString &kind, QOndaroConfigDoc &doc, QStandardItemModel **model)
{
    if (kind == "records") {
        *model = doc.Model_RecordCfg();
        return new QTreeViewRecordCfg;
    }
    if (kind == "jobs") {
        *model = doc.Model_AssignedRecord();
        return new QTreeViewAssignedRecord;
    }
    if (kind == "sdrs") {
        *model = doc.Model_DeviceSdr();
        return new QTreeViewDeviceSdr;
    }
    if (kind == "events") {
        *model = doc.Model_AssignedEvent();
        return new QTreeViewAssignedEvent;
    }
    *model = doc.Model_EventCfg();
    return new QTreeViewEventCfg;
}
}

class TstConfigTree : public QObject
{
    Q_OBJECT

private slots:
    // Expected keys come from the sample file and are listed in the order marked() walks the
    // items; the receiver row holds a placeholder that search() replaces.
    void search_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("marked");
        QTest::newRow("configuration names, any case") << "records" << "BAND" << QStringList{"12", "11"};
        QTest::newRow("configurations: only the name column") << "records" << "spectrum" << QStringList{};
        QTest::newRow("jobs: every column") << "jobs" << "alpha" << QStringList{"32"};
        QTest::newRow("jobs: type column") << "jobs" << "spectrum" << QStringList{"32", "31"};
        QTest::newRow("receivers: second column") << "sdrs" << "0002" << QStringList{"key of receiver 2"};
        QTest::newRow("event jobs") << "events" << "tone" << QStringList{"41"};
        QTest::newRow("event configurations, no match") << "eventcfgs" << "xyz" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, kind);
        QFETCH(QString, typed);
        QFETCH(QStringList, marked);
        Fixture f(QStringLiteral("tree-search"));
        QVERIFY(f.loaded);
        QStandardItemModel *model = nullptr;
        QTreeViewConfigList *view = viewFor(kind, f.doc, &model);
        Page page(view, model);
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The receiver's key is assigned by the database, so it is looked up by serial in the
        // document's list instead of being written into the data row.
        if (kind == "sdrs") {
            // The key of the binding of receiver 2.
            for (const StructSqlDeviceSdrItem &b : *f.doc.List_DeviceSdr())
                if (b.SdrSer == "00000002")
                    marked = QStringList{QString::number(b.DeviceSdrNr)};
        }
        // A current row is set before typing so the test can show that searching neither moves nor
        // clears it.
        page.view->setCurrentIndex(model->index(0, 0));
        const QModelIndex current = page.view->currentIndex();
        QTest::keyClicks(&page.search, typed);
        QCOMPARE(page.marked(), marked);
        // Nothing hidden, the current row unchanged.
        QCOMPARE(page.view->currentIndex(), current);
        // The search only colours rows; hiding any row would count as a failure here.
        for (int r = 0; r < model->rowCount(); ++r)
            QVERIFY(!page.view->isRowHidden(r, QModelIndex()));
        TestEnv::saveScreenshot(&page.widget, "config_tree_search_" + kind);
        // Clearing the field removes every mark.
        page.search.selectAll();
        // Selecting all and pressing Backspace empties the field in one edit, so the view gets a
        // single change to empty text.
        QTest::keyClick(&page.search, Qt::Key_Backspace);
        QCOMPARE(page.marked(), QStringList());
        // A reload drops the marks although the field holds text.
        QTest::keyClicks(&page.search, typed);
        // Rebuilding the models after typing shows that the marks are not reapplied from the text
        // still in the field.
        f.doc.UpdateAllListViews();
        QCOMPARE(page.marked(), QStringList());
    }

    // SetSelection selects the row carrying the key without moving the current index; calling it
    // again keeps exactly one selected row, and an unknown key such as 4711 clears the selection.
    void selectionByKey()
    {
        Fixture f(QStringLiteral("tree-select"));
        QVERIFY(f.loaded);
        QTreeViewAssignedRecord *view = new QTreeViewAssignedRecord;
        Page page(view, f.doc.Model_AssignedRecord());
        QSignalSpy currentChanged(view->selectionModel(), &QItemSelectionModel::currentChanged);
        view->SetSelection(31);
        QCOMPARE(view->selectionModel()->selectedIndexes().size(), 1);
        QCOMPARE(view->selectionModel()->selectedIndexes().first().data(ConfigListKeyRole).toUInt(), 31u);
        QCOMPARE(currentChanged.count(), 0);
        view->SetSelection(31);
        QCOMPARE(view->selectionModel()->selectedIndexes().size(), 1);
        view->SetSelection(4711);
        QVERIFY(!view->selectionModel()->hasSelection());

        // Receivers: 64-bit keys that hold 32 significant bits.
        QTreeViewDeviceSdr *sdrView = new QTreeViewDeviceSdr;
        Page sdrPage(sdrView, f.doc.Model_DeviceSdr());
        const unsigned long long key = f.doc.List_DeviceSdr()->last().DeviceSdrNr;
        // Calling by name through the meta-object reaches the overload that takes unsigned long
        // long, which keeps all 64 bits of the key.
        QMetaObject::invokeMethod(sdrView, "SetSelection", Q_ARG(unsigned long long, key));
        QCOMPARE(sdrView->selectionModel()->selectedIndexes().first().data(ConfigListKeyRole).toULongLong(), key);

        // A view with a model of another class does nothing.
        QTreeViewRecordCfg *wrong = new QTreeViewRecordCfg;
        // A record-configuration view is given the record-job model, so its type-specific code
        // finds no model of its own class.
        Page wrongPage(wrong, f.doc.Model_AssignedRecord());
        wrong->SetSelection(31);
        QVERIFY(!wrong->selectionModel()->hasSelection());
        QTest::keyClicks(&wrongPage.search, "berg");
        QCOMPARE(wrongPage.marked(), QStringList());
        wrong->StoreExpansion();
        QVERIFY(wrong->Expansion().isEmpty());
    }

    // The StoreExpansion and ReStoreExpansion signals reach the view only through the connections
    // made by Page.
    void expansionStore()
    {
        Fixture f(QStringLiteral("tree-expand"));
        QVERIFY(f.loaded);
        QTreeViewRecordCfg *view = new QTreeViewRecordCfg;
        Page page(view, f.doc.Model_RecordCfg());
        emit f.doc.Model_RecordCfg()->StoreExpansion();
        // Two entries, one per record configuration in the sample file; the flag of the first one
        // is false because nothing was expanded.
        QCOMPARE(view->Expansion().size(), 2);
        QCOMPARE(view->Expansion().first().second, false);
        // Restoring sorts the rows by their first column.
        f.doc.Model_RecordCfg()->sort(0, Qt::DescendingOrder);
        QCOMPARE(f.doc.Model_RecordCfg()->index(0, 0).data().toString(), QStringLiteral("Zeta band"));
        emit f.doc.Model_RecordCfg()->ReStoreExpansion();
        QCOMPARE(f.doc.Model_RecordCfg()->index(0, 0).data().toString(), QStringLiteral("Alpha band"));
        QCOMPARE(view->Expansion().size(), 2);

        QTreeViewEventCfg *eventView = new QTreeViewEventCfg;
        Page emptyPage(eventView, f.doc.Model_EventCfg());
        // Closing the database and reloading leaves the event model empty, and storing from an
        // empty model yields an empty list.
        f.doc.CloseSqlDb();
        f.doc.UpdateAllListViews();
        eventView->StoreExpansion();
        QVERIFY(eventView->Expansion().isEmpty());
    }
};

QTEST_MAIN(TstConfigTree)
#include "tst_configtree.moc"
