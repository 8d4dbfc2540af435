// The five list pages: construction, tool bars, selection and the add, delete and export actions.
#include "qwidgetconfiglists.h"

#include <QAction>
#include <QDateTime>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>
#include <memory>

#include "appsupport/prompt.h"
#include "common_files/codec.h"
#include "common_files/ondaroevent.h"
#include "common_widgets/qdlgeventcfg.h"
#include "qdialog/qdlgrecordcfg.h"
#include "qmodelconfiglists.h"
#include "qondaroconfigdoc.h"
#include "qtreeviewconfiglists.h"

namespace {
// The model's view signals go to the tree view's slots of the same names; the document's
// selection signal goes to the view's SetSelection. The search marks its matches in white on
// dark blue.
template <class Tree, class Model, class Key>
Tree *makeTree(QOndaroConfigDoc *doc, Model *model, void (QOndaroConfigDoc::*selection)(Key))
{
    // Ownership of the tree passes to the page, whose destructor deletes it.
    auto *tree = new Tree();
    tree->SetMatchBrushes(QBrush(Qt::darkBlue), QBrush(Qt::white));
    // Without a document or model the tree is returned bare, with no model and no connections, so
    // the page still has a view to lay out but nothing to show.
    if (doc && model) {
        tree->setModel(model);
        // The model drives the view's expansion and column widths through these signals without
        // holding a pointer to the view.
        QObject::connect(model, &Model::expandAll, tree, &Tree::expandAll);
        QObject::connect(model, &Model::collapseAll, tree, &Tree::collapseAll);
        QObject::connect(model, &Model::expand, tree, &Tree::expand);
        QObject::connect(model, &Model::resizeColumnToContents, tree, &Tree::resizeColumnToContents);
        QObject::connect(model, &Model::StoreExpansion, tree, &Tree::StoreExpansion);
        QObject::connect(model, &Model::ReStoreExpansion, tree, &Tree::ReStoreExpansion);
        // Each page passes its own selection signal, so the document selects rows in one page's
        // tree without touching the others.
        QObject::connect(doc, selection, tree, &Tree::SetSelection);
    }
    return tree;
}

// Linear search for the first row whose field, widened to uint64_t, equals the key. A null list or
// no match gives null. The result points into the document's list, so it is only good until the
// document reloads that list.
template <class Item, class Key>
const Item *findRow(const QList<Item> *list, uint64_t key, Key Item::*field)
{
    if (!list)
        return nullptr;
    for (const Item &item : *list)
        if (uint64_t(item.*field) == key)
            return &item;
    return nullptr;
}
}

// ---- shared ------------------------------------------------------------------------------------

QWidgetConfigListPage::QWidgetConfigListPage(QOndaroConfigDoc *doc, OndaroPrompt *prompt)
    : QWidget(nullptr), m_pDoc(doc), m_pPrompt(prompt)
{
    // With no prompt given, the page makes its own as a child and keeps it in m_pOwnPrompt so the
    // destructor frees it. Either way m_pPrompt is set afterwards, which Raw_Error relies on.
    if (!m_pPrompt) {
        m_pOwnPrompt = new OndaroWidgetPrompt(this);
        m_pPrompt = m_pOwnPrompt;
    }
}

QWidgetConfigListPage::~QWidgetConfigListPage()
{
    // Deleting these before the QWidget base destructor runs removes them from the widget's
    // children, so Qt does not delete them a second time. m_pRecord is null on the
    // receiver-binding page, and deleting null does nothing.
    delete m_pTree;
    delete m_pLayout;
    delete m_pRecord;
    delete m_pOwnPrompt;
}

void QWidgetConfigListPage::Raw_Setup(QTreeViewConfigList *tree,
                                      void (QOndaroConfigDoc::*newSelected)(const QModelIndex &, const QModelIndex &))
{
    m_pTree = tree;
    // Each page calls this once from its constructor. The layout holds the tree as its only widget
    // and, through setLayout, becomes owned by this page.
    m_pLayout = new QVBoxLayout();
    m_pLayout->setContentsMargins(3, 0, 0, 5);
    m_pLayout->addWidget(m_pTree);
    setLayout(m_pLayout);
    // A tree built without a model may have no selection model, and the connection is then
    // skipped. currentChanged passes the new and the previous index, the same two arguments the
    // document's slot takes.
    if (m_pDoc && m_pTree->selectionModel())
        connect(m_pTree->selectionModel(), &QItemSelectionModel::currentChanged, m_pDoc, newSelected);
}

void QWidgetConfigListPage::SetToolBar(QToolBar *bar, int kind)
{
    // Only kinds 0 and 1 reach clear(), so a bad kind or a null bar leaves the bar as it was.
    // Calling again with the same kind empties the bar first, so its contents are replaced, not
    // doubled.
    if (!bar || (kind != 0 && kind != 1))
        return;
    bar->clear();
    if (kind == 0) {
        m_pSearchBar = bar;
        auto *edit = new QLineEdit(bar);
        edit->setObjectName(QStringLiteral("Edit_Search"));
        edit->setPlaceholderText(tr("Search in list.."));
        bar->addWidget(edit);
        // The slot is looked up by name at run time because it belongs to whichever tree subclass
        // the page built. A tree without Search_TextChanged keeps a search field that does
        // nothing, and the string-based connect is not attempted.
        const QMetaObject *mo = m_pTree->metaObject();
        if (mo->indexOfSlot("Search_TextChanged(QString)") >= 0)
            connect(edit, SIGNAL(textChanged(QString)), m_pTree, SLOT(Search_TextChanged(QString)));
        return;
    }
    m_pActionBar = bar;
    // Each page's own Raw_FillActions decides which actions the bar gets.
    Raw_FillActions(bar);
}

void QWidgetConfigListPage::Raw_AddAction(QToolBar *bar, const char *text, const char *tip,
                                          const std::function<void()> &slot)
{
    // The text arrives untranslated, marked with QT_TR_NOOP at the call site, and is translated
    // here. The ondaroText property keeps the untranslated text beside the translated label.
    QAction *action = bar->addAction(tr(text));
    action->setToolTip(tr(tip));
    action->setProperty("ondaroText", QLatin1String(text));
    // Passing this as the context drops the connection when the page is destroyed. The bool that
    // triggered sends is ignored by the argument-less functor.
    connect(action, &QAction::triggered, this, slot);
}

bool QWidgetConfigListPage::Raw_SelectedKey(uint64_t &key) const
{
    // Only the first entry of selectedRows counts, read from column 0. When the conversion fails
    // or yields 0, key is left at 0 and false is returned.
    if (!m_pTree || !m_pTree->selectionModel())
        return false;
    const QModelIndexList rows = m_pTree->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return false;
    bool ok = false;
    key = rows.first().data(ConfigListKeyRole).toULongLong(&ok);
    return ok && key != 0;
}

bool QWidgetConfigListPage::Raw_Decode(const QByteArray &data, uint8_t kind)
{
    if (!m_pRecord || data.isEmpty())
        return false;
    // Zeroing first means fields the decoder does not write read as 0 instead of leftovers from
    // the previous record.
    std::memset(m_pRecord, 0, sizeof(*m_pRecord));
    const uint32_t len =
        Codec_Decode_Record(*m_pRecord, reinterpret_cast<const uint8_t *>(data.constData()), uint32_t(data.size()));
    // A decoded length of 0 or above 0xFFFFFF counts as failure, as does a record of another kind.
    // m_pRecord is one buffer per page, so each successful call overwrites what an earlier
    // GetSelection returned.
    return len >= 1 && len <= 0xFFFFFF && m_pRecord->RecordKind == kind;
}

void QWidgetConfigListPage::Raw_Error(const QString &text)
{
    m_pPrompt->critical(tr("Error"), text);
}

// ---- assigned events ----------------------------------------------------------------------------

QWidgetAssigendEvent::QWidgetAssigendEvent(QOndaroConfigDoc *doc, OndaroPrompt *prompt)
    : QWidgetConfigListPage(doc, prompt)
{
    // The base destructor frees this decode buffer.
    m_pRecord = new StructMonitorRecord();
    // With no document the model is null, and makeTree returns an unconnected tree.
    Raw_Setup(makeTree<QTreeViewAssignedEvent>(doc, doc ? doc->Model_AssignedEvent() : nullptr,
                                               &QOndaroConfigDoc::AssignedEvent_SetSelection),
              &QOndaroConfigDoc::AssignedEvent_NewSelected);
}

void QWidgetAssigendEvent::Raw_FillActions(QToolBar *bar)
{
    // Each lambda captures this, and the connection made in Raw_AddAction ends with the page.
    Raw_AddAction(bar, QT_TR_NOOP("Delete"), QT_TR_NOOP("Delete selected Assigned event"), [this] { Raw_Tool_Delete(); });
    Raw_AddAction(bar, QT_TR_NOOP("Export to File"), QT_TR_NOOP("Export selected Assigned event to File"),
                  [this] { Raw_Tool_Export2File(); });
}

// The selected key names an AssignEventNr, and the row's stored data must decode as an
// assigned-event record, else null is returned. The result is the page's shared buffer, valid
// until the next decode.
StructMonitorRecord *QWidgetAssigendEvent::GetSelection()
{
    uint64_t key = 0;
    if (!m_pDoc || !Raw_SelectedKey(key))
        return nullptr;
    const auto *row = findRow(m_pDoc->List_AssignEvent(), key, &StructSqlAssignEventItem::AssignEventNr);
    return row && Raw_Decode(row->AssignEventData, MonitorRecord_AssignEvent) ? m_pRecord : nullptr;
}

void QWidgetAssigendEvent::Raw_Tool_Delete()
{
    // A missing or undecodable selection ends the delete without a message.
    StructMonitorRecord *rec = GetSelection();
    if (!rec)
        return;
    // Any non-empty text from the document is shown as the error.
    const QString err = m_pDoc->DeleteAssignEvent(rec->AssignEvent, true);
    if (!err.isEmpty())
        Raw_Error(tr("Can not delete configuration!\n%1").arg(err));
}

void QWidgetAssigendEvent::Raw_Tool_Export2File()
{
    StructMonitorRecord *rec = GetSelection();
    // Unlike delete, export reports a missing selection. A row whose data fails to decode gets the
    // same message.
    if (!rec) {
        Raw_Error(tr("Please select location!"));
        return;
    }
    // The export goes by the job's LocationNr, not by the job's own number.
    const QString err = m_pDoc->ExportToFile(rec->AssignEvent.LocationNr, QString());
    if (!err.isEmpty())
        Raw_Error(tr("Can not write configuration!\n%1").arg(err));
}

// ---- assigned records -------------------------------------------------------------------------------

QWidgetAssigendRecord::QWidgetAssigendRecord(QOndaroConfigDoc *doc, OndaroPrompt *prompt)
    : QWidgetConfigListPage(doc, prompt)
{
    m_pRecord = new StructMonitorRecord();
    Raw_Setup(makeTree<QTreeViewAssignedRecord>(doc, doc ? doc->Model_AssignedRecord() : nullptr,
                                                &QOndaroConfigDoc::AssignedRecord_SetSelection),
              &QOndaroConfigDoc::AssignedRecord_NewSelected);
}

void QWidgetAssigendRecord::Raw_FillActions(QToolBar *bar)
{
    Raw_AddAction(bar, QT_TR_NOOP("Delete"), QT_TR_NOOP("Delete selected Assigned record"),
                  [this] { Raw_Tool_Delete(); });
    Raw_AddAction(bar, QT_TR_NOOP("Export to File"), QT_TR_NOOP("Export selected Assigned record to File"),
                  [this] { Raw_Tool_Export2File(); });
}

// Same lookup as on the assigned-event page, keyed by AssignRecordNr and checked for the
// assigned-record kind.
StructMonitorRecord *QWidgetAssigendRecord::GetSelection()
{
    uint64_t key = 0;
    if (!m_pDoc || !Raw_SelectedKey(key))
        return nullptr;
    const auto *row = findRow(m_pDoc->List_AssignRecord(), key, &StructSqlAssignRecordItem::AssignRecordNr);
    return row && Raw_Decode(row->AssignRecordData, MonitorRecord_AssignRecord) ? m_pRecord : nullptr;
}

void QWidgetAssigendRecord::Raw_Tool_Delete()
{
    StructMonitorRecord *rec = GetSelection();
    if (!rec)
        return;
    const QString err = m_pDoc->DeleteAssignRecord(rec->AssignRecord, true);
    if (!err.isEmpty())
        Raw_Error(tr("Can not delete configuration!\n%1").arg(err));
}

void QWidgetAssigendRecord::Raw_Tool_Export2File()
{
    StructMonitorRecord *rec = GetSelection();
    if (!rec) {
        Raw_Error(tr("Please select location!"));
        return;
    }
    // As for assigned events, the export uses the location of the selected job.
    const QString err = m_pDoc->ExportToFile(rec->AssignRecord.LocationNr, QString());
    if (!err.isEmpty())
        Raw_Error(tr("Can not write configuration!\n%1").arg(err));
}

// ---- receiver bindings -------------------------------------------------------------------------------

QWidgetDeviceSdr::QWidgetDeviceSdr(QOndaroConfigDoc *doc, OndaroPrompt *prompt) : QWidgetConfigListPage(doc, prompt)
{
    Raw_Setup(makeTree<QTreeViewDeviceSdr>(doc, doc ? doc->Model_DeviceSdr() : nullptr,
                                           &QOndaroConfigDoc::DeviceSdr_SetSelection),
              &QOndaroConfigDoc::DeviceSdr_NewSelected);
}

void QWidgetDeviceSdr::Raw_FillActions(QToolBar *bar)
{
    Raw_AddAction(bar, QT_TR_NOOP("Delete"), QT_TR_NOOP("Delete selected SDR"), [this] { Raw_Tool_Delete(); });
}

// Nothing is decoded here. The result points straight into the document's list and goes stale when
// that list is reloaded.
const StructSqlDeviceSdrItem *QWidgetDeviceSdr::GetSelection() const
{
    uint64_t key = 0;
    if (!m_pDoc || !Raw_SelectedKey(key))
        return nullptr;
    return findRow(m_pDoc->List_DeviceSdr(), key, &StructSqlDeviceSdrItem::DeviceSdrNr);
}

void QWidgetDeviceSdr::Raw_Tool_Delete()
{
    const StructSqlDeviceSdrItem *row = GetSelection();
    if (!row)
        return;
    // The document reloads its rows while it deletes: hand it a copy.
    const StructSqlDeviceSdrItem copy = *row;
    const QString err = m_pDoc->DeleteDeviceSdr(copy);
    if (!err.isEmpty())
        Raw_Error(tr("Can not delete location sdr binding!\n%1").arg(err));
}

// ---- event configurations -----------------------------------------------------------------------------

QWidgetEventCfg::QWidgetEventCfg(QOndaroConfigDoc *doc, OndaroPrompt *prompt) : QWidgetConfigListPage(doc, prompt)
{
    m_pRecord = new StructMonitorRecord();
    Raw_Setup(makeTree<QTreeViewEventCfg>(doc, doc ? doc->Model_EventCfg() : nullptr,
                                          &QOndaroConfigDoc::EventCfg_SetSelection),
              &QOndaroConfigDoc::EventCfg_NewSelected);
    // Only the job number is kept, and EditEventCfg looks the job up again when the dialog opens,
    // so it sees the document's current rows. The number stays at the last value sent.
    if (doc)
        connect(doc, &QOndaroConfigDoc::AssignedPage_SetAssignedRecord, this,
                [this](const StructSqlAssignRecordItem &job) { m_ulAssignRecordNr = job.AssignRecordNr; });
}

void QWidgetEventCfg::Raw_FillActions(QToolBar *bar)
{
    Raw_AddAction(bar, QT_TR_NOOP("New"), QT_TR_NOOP("Add new Event configuration"), [this] { Raw_Tool_New(); });
    Raw_AddAction(bar, QT_TR_NOOP("Clone"), QT_TR_NOOP("Add new Event configuration with selected settings"),
                  [this] { Raw_Tool_Clone(); });
    Raw_AddAction(bar, QT_TR_NOOP("Delete"), QT_TR_NOOP("Delete selected Event configuration"),
                  [this] { Raw_Tool_Delete(); });
}

// Keyed by EventCfgNr; the row's settings must decode as an event configuration.
StructMonitorRecord *QWidgetEventCfg::GetSelection()
{
    uint64_t key = 0;
    if (!m_pDoc || !Raw_SelectedKey(key))
        return nullptr;
    const auto *row = findRow(m_pDoc->List_EventCfg(), key, &StructSqlEventCfgItem::EventCfgNr);
    return row && Raw_Decode(row->EventCfgettings, MonitorRecord_EventCfg) ? m_pRecord : nullptr;
}

bool QWidgetEventCfg::EditEventCfg(StructEventCfg &eventCfg)
{
    // The dialog starts with both frequency presets at 0; they are filled only when a record job
    // is known.
    QDlgEventCfg dialog(this, Qt::WindowFlags());
    dialog.SetPrompt(m_pPrompt);
    dialog.clTitle = tr("New Event configuration");
    dialog.lStartIndex = 0;
    dialog.bShowEventList = false;
    dialog.ullSelectedFreqStart = 0;
    dialog.ullSelectedFreqStop = 0;
    // The last chosen record job gives its RecordCfgNr, which names a record configuration. That
    // configuration's settings are decoded into a buffer of their own, leaving m_pRecord
    // untouched. Any missing link keeps both presets at 0.
    if (m_pDoc && m_ulAssignRecordNr) {
        const auto *job = findRow(m_pDoc->List_AssignRecord(), m_ulAssignRecordNr,
                                  &StructSqlAssignRecordItem::AssignRecordNr);
        const auto *cfg = job ? findRow(m_pDoc->List_RecordCfg(), job->RecordCfgNr, &StructSqlRecordCfgItem::RecordCfgNr)
                              : nullptr;
        auto rec = std::make_unique<StructMonitorRecord>();
        if (cfg && !cfg->RecordCfgSettings.isEmpty()) {
            const uint32_t len = Codec_Decode_Record(
                *rec, reinterpret_cast<const uint8_t *>(cfg->RecordCfgSettings.constData()),
                uint32_t(cfg->RecordCfgSettings.size()));
            // Only record configuration types 2 and 3 supply the spectrum start and stop. For
            // example, a type 2 config with StartFreq 390000000 and StopFreq 395000000 passes
            // those two values to the dialog.
            if (len >= 1 && len <= 0xFFFFFF && rec->RecordKind == MonitorRecord_RecordCfg &&
                (rec->RecordCfg.RecordCfgType == 2 || rec->RecordCfg.RecordCfgType == 3)) {
                dialog.ullSelectedFreqStart = rec->RecordCfg.Spectrum.StartFreq;
                dialog.ullSelectedFreqStop = rec->RecordCfg.Spectrum.StopFreq;
            }
        }
    }
    dialog.clEventList.clear();
    // A Version of 0, as from Raw_Tool_New, opens the dialog with an empty list. Otherwise the
    // list holds one zeroed entry carrying the config, and lStartIndex 0 points at it.
    if (eventCfg.Version != 0) {
        auto entry = std::make_unique<StructEventList>();
        std::memset(entry.get(), 0, sizeof(*entry));
        entry->EventCfg = eventCfg;
        dialog.clEventList << *entry;
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // An accepted dialog must leave lStartIndex inside the list, else the result counts as a
    // cancel. With one entry, index 0 is read, while index 1 or -1 returns false. The chosen entry
    // overwrites the caller's config.
    if (dialog.lStartIndex < 0 || dialog.lStartIndex >= dialog.clEventList.size())
        return false;
    eventCfg = dialog.clEventList.at(dialog.lStartIndex).EventCfg;
    return true;
}

void QWidgetEventCfg::Raw_AddLoop(StructEventCfg &eventCfg)
{
    // Each pass reopens the dialog with the values just entered, because EditEventCfg wrote them
    // back. The loop ends on a successful add or a cancel. Without a document the error text is
    // empty, so the first accept ends the loop and nothing is added.
    while (EditEventCfg(eventCfg)) {
        const QString err = m_pDoc ? m_pDoc->AddEventCfg(eventCfg) : QString();
        if (err.isEmpty())
            return;
        Raw_Error(tr("Can not add configuration!\n%1").arg(err));
    }
}

void QWidgetEventCfg::Raw_Tool_New()
{
    // The all-zero config has Version 0, so EditEventCfg opens the dialog with no entry.
    auto cfg = std::make_unique<StructEventCfg>();
    std::memset(cfg.get(), 0, sizeof(*cfg));
    Raw_AddLoop(*cfg);
}

void QWidgetEventCfg::Raw_Tool_Clone()
{
    StructMonitorRecord *rec = GetSelection();
    if (!rec)
        return;
    // The copy is edited, not the page buffer. A stored config whose Version is 0 opens the dialog
    // empty, as New does.
    StructEventCfg cfg = rec->EventCfg;
    Raw_AddLoop(cfg);
}

void QWidgetEventCfg::Raw_Tool_Delete()
{
    StructMonitorRecord *rec = GetSelection();
    if (!rec)
        return;
    // Deletion passes the decoded configuration, not only its key.
    const QString err = m_pDoc->DeleteEventCfg(rec->EventCfg);
    if (!err.isEmpty())
        Raw_Error(tr("Can not delete configuration!\n%1").arg(err));
}

// ---- record configurations --------------------------------------------------------------------------

QWidgetRecordCfg::QWidgetRecordCfg(QOndaroConfigDoc *doc, OndaroPrompt *prompt) : QWidgetConfigListPage(doc, prompt)
{
    m_pRecord = new StructMonitorRecord();
    Raw_Setup(makeTree<QTreeViewRecordCfg>(doc, doc ? doc->Model_RecordCfg() : nullptr,
                                           &QOndaroConfigDoc::RecordCfg_SetSelection),
              &QOndaroConfigDoc::RecordCfg_NewSelected);
}

void QWidgetRecordCfg::Raw_FillActions(QToolBar *bar)
{
    Raw_AddAction(bar, QT_TR_NOOP("New"), QT_TR_NOOP("Add new Record configuration"), [this] { Raw_Tool_New(); });
    Raw_AddAction(bar, QT_TR_NOOP("Clone"), QT_TR_NOOP("Add new Record configuration with selected settings"),
                  [this] { Raw_Tool_Clone(); });
    Raw_AddAction(bar, QT_TR_NOOP("Delete"), QT_TR_NOOP("Delete selected Record configuration"),
                  [this] { Raw_Tool_Delete(); });
}

// Keyed by RecordCfgNr; the settings must decode as a record configuration.
StructMonitorRecord *QWidgetRecordCfg::GetSelection()
{
    uint64_t key = 0;
    if (!m_pDoc || !Raw_SelectedKey(key))
        return nullptr;
    const auto *row = findRow(m_pDoc->List_RecordCfg(), key, &StructSqlRecordCfgItem::RecordCfgNr);
    return row && Raw_Decode(row->RecordCfgSettings, MonitorRecord_RecordCfg) ? m_pRecord : nullptr;
}

QList<StructSdrInfo> QWidgetRecordCfg::Raw_SdrInfoList(const QList<StructSqlDeviceSdrItem> &rows)
{
    QList<StructSdrInfo> list;
    // One buffer is reused for every row and zeroed before each decode.
    auto rec = std::make_unique<StructMonitorRecord>();
    // Equal receiver models: same name, range, dBm and join capability and sample-rate table.
    auto sameModel = [](const StructSqlDeviceSdrItem &row, const StructSdrInfo &a, const StructSdrInfo &b) {
        // The row's name is compared with the listed entry's name, read up to the first NUL or
        // across the whole array when there is none.
        if (row.SdrHw != QString::fromUtf8(b.SdrHw, int(strnlen(b.SdrHw, sizeof(b.SdrHw)))))
            return false;
        // Only the two lowest capability bits take part, so entries that differ in higher bits
        // still count as one model.
        if (a.FreqLow != b.FreqLow || a.FreqHigh != b.FreqHigh || (a.Capabilities & 0x03) != (b.Capabilities & 0x03))
            return false;
        for (int m = 0; m < 8; ++m) {
            // A NaN bandwidth in either entry makes them differ. A receiver with NaN in any of its
            // eight modes is therefore listed once per binding. The sample points are compared
            // byte for byte.
            if (std::isnan(a.Modes[m].Bandwidth) || std::isnan(b.Modes[m].Bandwidth) ||
                a.Modes[m].Bandwidth != b.Modes[m].Bandwidth)
                return false;
            if (std::memcmp(a.Modes[m].Points, b.Modes[m].Points, sizeof(a.Modes[m].Points)) != 0)
                return false;
        }
        return true;
    };
    // Rows with empty or undecodable data, or data of another kind, are skipped. The list keeps
    // the first entry of each model, in row order.
    for (const StructSqlDeviceSdrItem &row : rows) {
        if (row.SdrData.isEmpty())
            continue;
        std::memset(rec.get(), 0, sizeof(*rec));
        const uint32_t len = Codec_Decode_Record(*rec, reinterpret_cast<const uint8_t *>(row.SdrData.constData()),
                                                 uint32_t(row.SdrData.size()));
        if (len < 1 || len > 0xFFFFFF || rec->RecordKind != MonitorRecord_SdrInfo)
            continue;
        bool known = false;
        for (const StructSdrInfo &listed : list)
            if (sameModel(row, rec->SdrInfo, listed)) {
                known = true;
                break;
            }
        if (!known)
            list << rec->SdrInfo;
    }
    return list;
}

bool QWidgetRecordCfg::EditRecordCfg(StructRecordCfg &recordCfg)
{
    // Without a document or a binding list the list is empty, and the dialog is not shown.
    const QList<StructSdrInfo> sdrs =
        (m_pDoc && m_pDoc->List_DeviceSdr()) ? Raw_SdrInfoList(*m_pDoc->List_DeviceSdr()) : QList<StructSdrInfo>();
    // Returning false here also ends Raw_AddLoop, so New and Clone stop after this message.
    if (sdrs.isEmpty()) {
        Raw_Error(tr("No SDR, need at least one for getting usable record options!"));
        return false;
    }
    QDlgRecordCfg dialog(this, Qt::WindowFlags());
    dialog.SetTitle(tr("New Record configuration"));
    dialog.SetSdrInfoList(sdrs);
    // The dialog starts from the given config, and when accepted, its result replaces it.
    dialog.SetRecordCfg(recordCfg);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    recordCfg = dialog.RecordCfg();
    return true;
}

void QWidgetRecordCfg::Raw_AddLoop(StructRecordCfg &recordCfg)
{
    // As on the event page, a failed add reopens the dialog with the entered values, and a missing
    // document ends the loop after the first accept.
    while (EditRecordCfg(recordCfg)) {
        const QString err = m_pDoc ? m_pDoc->AddRecordCfg(recordCfg) : QString();
        if (err.isEmpty())
            return;
        Raw_Error(tr("Can not add configuration!\n%1").arg(err));
    }
}

void QWidgetRecordCfg::Raw_Tool_New()
{
    StructRecordCfg cfg;
    std::memset(&cfg, 0, sizeof(cfg));
    cfg.Version = 1;
    // The name is cut to one byte less than the array, so the zeroed last byte stays a terminator.
    const QByteArray name = tr("Change this name").toUtf8().left(int(sizeof(cfg.RecordCfgName)) - 1);
    std::memcpy(cfg.RecordCfgName, name.constData(), size_t(name.size()));
    // Creation time is in whole seconds since the epoch.
    cfg.CreateTime = QDateTime::currentSecsSinceEpoch();
    // Type 2 is one of the two types whose spectrum range EditEventCfg reads as its frequency
    // preset.
    cfg.RecordCfgType = 2;
    cfg.Spectrum.StartFreq = 390000000;
    cfg.Spectrum.StopFreq = 395000000;
    cfg.Spectrum.FullJobTime = 1;
    cfg.Spectrum.CollectTime = 100;
    cfg.Spectrum.PowerValues = 200;
    cfg.Spectrum.TraceSelect = 4;
    cfg.Spectrum.JoinCount = 1;
    Raw_AddLoop(cfg);
}

void QWidgetRecordCfg::Raw_Tool_Clone()
{
    StructMonitorRecord *rec = GetSelection();
    if (!rec)
        return;
    // The clone starts from the decoded selection; the page buffer itself is not passed to the
    // dialog.
    StructRecordCfg cfg = rec->RecordCfg;
    Raw_AddLoop(cfg);
}

void QWidgetRecordCfg::Raw_Tool_Delete()
{
    StructMonitorRecord *rec = GetSelection();
    if (!rec)
        return;
    // Deletion passes the decoded record configuration.
    const QString err = m_pDoc->DeleteRecordCfg(rec->RecordCfg);
    if (!err.isEmpty())
        Raw_Error(tr("Can not delete configuration!\n%1").arg(err));
}
