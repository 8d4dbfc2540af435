/*
 * Presents the document's configuration lists as flat item models, one row per entry, each keyed
 * by the entry's number stored under ConfigListKeyRole in column 0. Each model's single-entry
 * update finds the row for its key, or appends a new one, and rewrites its texts. UpdateFullList
 * clears the model, copies the document list and runs that same update over every entry between
 * Raw_BeginFullList and Raw_EndFullList. Inside that bracket, hash tables replace the linear
 * walks: m_RowIndex finds rows already built, and ConfigListLookup finds referenced entries. Names
 * of locations, receivers and configurations therefore resolve without rescanning the document for
 * each row.
 */
#include "qmodelconfiglists.h"

#include "qondaroconfigdoc.h"
#include "sqladdconfig.h"

#include <QCoreApplication>

namespace {
// Source texts of the type columns; each model translates them in its own context.
struct TypeText {
    int32_t type;
    const char *text;
};
const TypeText kRecordTypes[] = {
    {2, QT_TRANSLATE_NOOP("QModelRecordCfg", "Spectrum")},
    {3, QT_TRANSLATE_NOOP("QModelRecordCfg", "Spectrum & Carrier")},
    {4, QT_TRANSLATE_NOOP("QModelRecordCfg", "Generic carrier")},
    {5, QT_TRANSLATE_NOOP("QModelRecordCfg", "TETRA")},
    {6, QT_TRANSLATE_NOOP("QModelRecordCfg", "DMR")},
};
const TypeText kEventTypes[] = {
    {0x20, QT_TRANSLATE_NOOP("QModelEventCfg", "Temperature")},
    {0x21, QT_TRANSLATE_NOOP("QModelEventCfg", "GPS")},
    {0x30, QT_TRANSLATE_NOOP("QModelEventCfg", "Background Noise")},
    {0x31, QT_TRANSLATE_NOOP("QModelEventCfg", "Power Level")},
    {0x32, QT_TRANSLATE_NOOP("QModelEventCfg", "SNR Level")},
    {0x33, QT_TRANSLATE_NOOP("QModelEventCfg", "Peak Detection")},
    {0x34, QT_TRANSLATE_NOOP("QModelEventCfg", "Amplitude Error")},
    {0x35, QT_TRANSLATE_NOOP("QModelEventCfg", "Phase Error")},
    {0x36, QT_TRANSLATE_NOOP("QModelEventCfg", "RMS Error")},
    {0x37, QT_TRANSLATE_NOOP("QModelEventCfg", "Bit Error")},
    {0x38, QT_TRANSLATE_NOOP("QModelEventCfg", "Block Error")},
};

// Searches the table linearly; a type that is not listed yields the translated fallback text with
// the number filled in, for example type 9 in the record table.
template <size_t N> QString typeText(const TypeText (&table)[N], int32_t type, const char *context)
{
    for (const TypeText &t : table)
        if (t.type == type)
            return QCoreApplication::translate(context, t.text);
    return QCoreApplication::translate(context, "Unknwon: %1").arg(type);
}

// The first entry of a list that matches, or null.
template <typename Item, typename Pred> const Item *firstOf(const QList<Item> *list, Pred pred)
{
    if (!list)
        return nullptr;
    for (const Item &i : *list)
        if (pred(i))
            return &i;
    return nullptr;
}

void setText(const QList<QStandardItem *> &row, int column, const QString &text)
{
    // Skips columns past the row's end or with no item, so short or partly empty rows are left
    // alone.
    if (column < row.size() && row.at(column))
        row.at(column)->setText(text);
}
}

// ---- walking the model --------------------------------------------------------------------------

QStandardItem *NextItem(const QStandardItemModel *model, QStandardItem *item)
{
    // Pre-order walk over column 0: an item's first child comes next, otherwise its next sibling,
    // otherwise the next sibling of the nearest ancestor that has one. The result is null once the
    // walk has passed the last item.
    if (!model || !item)
        return nullptr;
    if (item->hasChildren() && item->child(0, 0))
        return item->child(0, 0);
    QStandardItem *root = model->invisibleRootItem();
    QStandardItem *current = item;
    while (current && current != root) {
        // Top-level items report no parent, so the invisible root stands in for it; reaching the
        // root ends the climb.
        QStandardItem *parent = current->parent() ? current->parent() : root;
        // Siblings whose column 0 cell is empty are skipped.
        for (int next = current->row() + 1; next < parent->rowCount(); ++next)
            if (QStandardItem *child = parent->child(next, 0))
                return child;
        current = parent;
    }
    return nullptr;
}

QStandardItem *FindItemById(const QStandardItemModel *model, uint32_t id)
{
    if (!model)
        return nullptr;
    // Starting at the invisible root, the first step lands on the first top-level row, so the root
    // itself is never tested.
    for (QStandardItem *item = NextItem(model, model->invisibleRootItem()); item; item = NextItem(model, item)) {
        const QVariant key = item->data(ConfigListKeyRole);
        // Items without a key, such as child rows, are passed over.
        if (!key.isValid())
            continue;
        bool ok = false;
        const uint value = key.toUInt(&ok);
        // A key that does not convert counts as 0, so it matches only a search for id 0; the first
        // match in walk order wins.
        if ((ok ? value : 0u) == id)
            return item;
    }
    return nullptr;
}

QStandardItem *FindItemById64(const QStandardItemModel *model, uint64_t id)
{
    if (!model)
        return nullptr;
    // Same walk as FindItemById, but the key is read as 64 bits to match the wide keys of receiver
    // bindings.
    for (QStandardItem *item = NextItem(model, model->invisibleRootItem()); item; item = NextItem(model, item)) {
        const QVariant key = item->data(ConfigListKeyRole);
        if (!key.isValid())
            continue;
        bool ok = false;
        const qulonglong value = key.toULongLong(&ok);
        if ((ok ? value : 0ull) == id)
            return item;
    }
    return nullptr;
}

// ---- the family -----------------------------------------------------------------------------------

// The document's entries by number, the first of each number in list order, as the scans of
// the single-entry updates find them.
struct ConfigListLookup {
    // These point into the document's own lists, not into the copies UpdateFullList walks, and
    // they are held only between Raw_BeginFullList and Raw_EndFullList.
    QHash<uint32_t, const StructSqlDeviceSdrItem *> bindingOfLocation;
    QHash<uint32_t, const StructSqlDeviceSdrItem *> bindingOfSdr;
    QHash<uint32_t, const StructSqlRecordCfgItem *> recordCfg;
    QHash<uint32_t, const StructSqlAssignRecordItem *> recordJob;
    QHash<uint32_t, const StructSqlEventCfgItem *> eventCfg;
};

namespace {
template <typename Item, typename Key>
void indexFirst(QHash<uint32_t, const Item *> &index, const QList<Item> *list, Key key)
{
    if (!list)
        return;
    index.reserve(list->size());
    for (const Item &item : *list) {
        const uint32_t k = key(item);
        // Keeping only the first entry per number matches firstOf: with two bindings at location
        // 7, both return the earlier one.
        if (!index.contains(k))
            index.insert(k, &item);
    }
}
}

QModelConfigList::QModelConfigList(QOndaroConfigDoc *doc) : QStandardItemModel(nullptr), m_pDoc(doc) {}

QModelConfigList::~QModelConfigList() = default;

void QModelConfigList::Raw_BeginFullList()
{
    // Raw_SetHeader has already cleared the model, so no row from an earlier pass may remain in
    // m_RowIndex.
    m_bIndexed = true;
    m_RowIndex.clear();
    m_pLookup = std::make_unique<ConfigListLookup>();
    // Without a document the tables stay empty, and because m_pLookup is set, the Raw_ lookups
    // then return null instead of scanning.
    if (!m_pDoc)
        return;
    ConfigListLookup &l = *m_pLookup;
    indexFirst(l.bindingOfLocation, m_pDoc->List_DeviceSdr(), [](const StructSqlDeviceSdrItem &d) { return d.LocationNr; });
    indexFirst(l.bindingOfSdr, m_pDoc->List_DeviceSdr(), [](const StructSqlDeviceSdrItem &d) { return d.SdrNr; });
    indexFirst(l.recordCfg, m_pDoc->List_RecordCfg(), [](const StructSqlRecordCfgItem &r) { return r.RecordCfgNr; });
    indexFirst(l.recordJob, m_pDoc->List_AssignRecord(), [](const StructSqlAssignRecordItem &r) { return r.AssignRecordNr; });
    indexFirst(l.eventCfg, m_pDoc->List_EventCfg(), [](const StructSqlEventCfgItem &e) { return e.EventCfgNr; });
}

void QModelConfigList::Raw_EndFullList()
{
    m_bIndexed = false;
    m_RowIndex.clear();
    // Dropping the lookup returns the Raw_ lookups and the row search to their linear walks for
    // single-entry updates.
    m_pLookup.reset();
}

QList<QStandardItem *> QModelConfigList::Raw_RowForKey(uint64_t key, bool wide)
{
    // The key is stored with the same width it is searched with: 64-bit for wide keys, 32-bit
    // otherwise.
    const QVariant value = wide ? QVariant(qulonglong(key)) : QVariant(uint(key));
    if (!m_bIndexed)
        return Raw_RowFor(wide ? FindItemById64(this, key) : FindItemById(this, uint32_t(key)), value);
    // The rows of a full list are all built by it, in order: the first row built with a key is
    // the first the walk of FindItemById would meet.
    QStandardItem *found = m_RowIndex.value(key, nullptr);
    // A duplicate number within one pass finds the row its first entry created, so the later
    // entry's texts overwrite it and only one row shows.
    const QList<QStandardItem *> row = Raw_RowFor(found, value);
    if (!found && !row.isEmpty())
        m_RowIndex.insert(key, row.first());
    return row;
}

const StructSqlDeviceSdrItem *QModelConfigList::Raw_FirstBindingOfLocation(uint32_t locationNr) const
{
    if (m_pLookup)
        return m_pLookup->bindingOfLocation.value(locationNr, nullptr);
    return m_pDoc ? firstOf(m_pDoc->List_DeviceSdr(), [&](const StructSqlDeviceSdrItem &d) { return d.LocationNr == locationNr; })
                  : nullptr;
}

const StructSqlDeviceSdrItem *QModelConfigList::Raw_FirstBindingOfSdr(uint32_t sdrNr) const
{
    if (m_pLookup)
        return m_pLookup->bindingOfSdr.value(sdrNr, nullptr);
    return m_pDoc ? firstOf(m_pDoc->List_DeviceSdr(), [&](const StructSqlDeviceSdrItem &d) { return d.SdrNr == sdrNr; })
                  : nullptr;
}

const StructSqlRecordCfgItem *QModelConfigList::Raw_RecordCfg(uint32_t recordCfgNr) const
{
    if (m_pLookup)
        return m_pLookup->recordCfg.value(recordCfgNr, nullptr);
    return m_pDoc ? firstOf(m_pDoc->List_RecordCfg(), [&](const StructSqlRecordCfgItem &r) { return r.RecordCfgNr == recordCfgNr; })
                  : nullptr;
}

const StructSqlAssignRecordItem *QModelConfigList::Raw_RecordJob(uint32_t assignRecordNr) const
{
    if (m_pLookup)
        return m_pLookup->recordJob.value(assignRecordNr, nullptr);
    return m_pDoc ? firstOf(m_pDoc->List_AssignRecord(),
                            [&](const StructSqlAssignRecordItem &r) { return r.AssignRecordNr == assignRecordNr; })
                  : nullptr;
}

const StructSqlEventCfgItem *QModelConfigList::Raw_EventCfg(uint32_t eventCfgNr) const
{
    if (m_pLookup)
        return m_pLookup->eventCfg.value(eventCfgNr, nullptr);
    return m_pDoc ? firstOf(m_pDoc->List_EventCfg(), [&](const StructSqlEventCfgItem &e) { return e.EventCfgNr == eventCfgNr; })
                  : nullptr;
}

void QModelConfigList::Raw_SetHeader(const QStringList &texts)
{
    // clear() drops rows and header items alike, so every full rebuild starts from an empty model.
    clear();
    setColumnCount(texts.size());
    for (int i = 0; i < texts.size(); ++i)
        setHorizontalHeaderItem(i, new QStandardItem(texts.at(i)));
}

QList<QStandardItem *> QModelConfigList::Raw_RowFor(QStandardItem *found, const QVariant &key)
{
    QList<QStandardItem *> row;
    const int columns = columnCount();
    if (found) {
        // Top-level rows have no parent item, so their cells are read from the invisible root.
        QStandardItem *parent = found->parent() ? found->parent() : invisibleRootItem();
        // Gathers the cells of the found row across all current columns; any of them may be null,
        // which setText tolerates.
        for (int c = 0; c < columns; ++c)
            row << parent->child(found->row(), c);
        return row;
    }
    // With no row yet, one non-editable empty cell is made per column, the key goes on column 0,
    // and the row is appended at the end of the top level.
    for (int c = 0; c < columns; ++c) {
        auto *item = new QStandardItem(QString());
        item->setEditable(false);
        row << item;
    }
    row.first()->setData(key, ConfigListKeyRole);
    appendRow(row);
    return row;
}

void QModelConfigList::Raw_EmitResize(int columns)
{
    for (int c = 0; c < columns; ++c)
        emit resizeColumnToContents(c);
}

// ---- receiver bindings ----------------------------------------------------------------------------

QModelDeviceSdr::QModelDeviceSdr(QOndaroConfigDoc *doc) : QModelConfigList(doc) { Raw_SetHeader(HeaderTexts()); }

QStringList QModelDeviceSdr::HeaderTexts() const { return {tr("Location"), tr("SDR")}; }

void QModelDeviceSdr::UpdateFullList()
{
    Raw_SetHeader(HeaderTexts());
    if (m_pDoc && m_pDoc->List_DeviceSdr()) {
        // Work on a copy: the slot takes a pointer to a changeable record.
        QList<StructSqlDeviceSdrItem> list = *m_pDoc->List_DeviceSdr();
        // Begin comes after Raw_SetHeader, so the row index starts on the emptied model, and End
        // runs before the resize signals.
        Raw_BeginFullList();
        for (StructSqlDeviceSdrItem &item : list)
            UpdateLocation(&item);
        Raw_EndFullList();
    }
    Raw_EmitResize(2);
}

void QModelDeviceSdr::UpdateLocation(StructSqlDeviceSdrItem *const pstLocSdr)
{
    if (!pstLocSdr)
        return;
    // A binding is keyed by the pair of receiver and location numbers combined by DeviceSdrMagic,
    // stored as a wide key.
    const qulonglong key = DeviceSdrMagic(pstLocSdr->SdrNr, pstLocSdr->LocationNr);
    const QList<QStandardItem *> row = Raw_RowForKey(key, true);
    setText(row, 0, pstLocSdr->LocationName);
    // The receiver column shows hardware, a colon and the serial, so hardware X with serial 12
    // shows as X: 12.
    setText(row, 1, tr("%1: %2").arg(pstLocSdr->SdrHw, pstLocSdr->SdrSer));
}

// ---- record configurations ------------------------------------------------------------------------

QModelRecordCfg::QModelRecordCfg(QOndaroConfigDoc *doc) : QModelConfigList(doc) { Raw_SetHeader(HeaderTexts()); }

QStringList QModelRecordCfg::HeaderTexts() const { return {tr("Record Name"), tr("Record Type")}; }

QString QModelRecordCfg::RecordTypeText(int32_t type) { return typeText(kRecordTypes, type, "QModelRecordCfg"); }

void QModelRecordCfg::UpdateFullList()
{
    Raw_SetHeader(HeaderTexts());
    if (m_pDoc && m_pDoc->List_RecordCfg()) {
        QList<StructSqlRecordCfgItem> list = *m_pDoc->List_RecordCfg();
        Raw_BeginFullList();
        for (StructSqlRecordCfgItem &item : list)
            UpdateLocation(&item);
        Raw_EndFullList();
    }
    Raw_EmitResize(2);
}

void QModelRecordCfg::UpdateLocation(StructSqlRecordCfgItem *const pstRecordCfg)
{
    if (!pstRecordCfg)
        return;
    // Rows are keyed by the configuration number alone.
    const QList<QStandardItem *> row = Raw_RowForKey(pstRecordCfg->RecordCfgNr, false);
    setText(row, 0, pstRecordCfg->RecordCfgName);
    setText(row, 1, RecordTypeText(pstRecordCfg->RecordCfgType));
}

// ---- event configurations -------------------------------------------------------------------------

QModelEventCfg::QModelEventCfg(QOndaroConfigDoc *doc) : QModelConfigList(doc) { Raw_SetHeader(HeaderTexts()); }

QStringList QModelEventCfg::HeaderTexts() const { return {tr("Event Name"), tr("Event Type")}; }

QString QModelEventCfg::EventTypeText(int32_t type) { return typeText(kEventTypes, type, "QModelEventCfg"); }

void QModelEventCfg::UpdateFullList()
{
    Raw_SetHeader(HeaderTexts());
    if (m_pDoc && m_pDoc->List_EventCfg()) {
        QList<StructSqlEventCfgItem> list = *m_pDoc->List_EventCfg();
        Raw_BeginFullList();
        for (StructSqlEventCfgItem &item : list)
            UpdateLocation(&item);
        Raw_EndFullList();
    }
    Raw_EmitResize(2);
}

void QModelEventCfg::UpdateLocation(StructSqlEventCfgItem *const pstEventCfg)
{
    if (!pstEventCfg)
        return;
    const QList<QStandardItem *> row = Raw_RowForKey(pstEventCfg->EventCfgNr, false);
    setText(row, 0, pstEventCfg->EventCfgName);
    setText(row, 1, EventTypeText(pstEventCfg->EventCfgType));
}

// ---- record jobs ----------------------------------------------------------------------------------

QModelAssignedRecord::QModelAssignedRecord(QOndaroConfigDoc *doc) : QModelConfigList(doc) { Raw_SetHeader(HeaderTexts()); }

QStringList QModelAssignedRecord::HeaderTexts() const { return {tr("Location"), tr("SDR"), tr("Record Name"), tr("Record Type")}; }

QString QModelAssignedRecord::RecordTypeText(int32_t type)
{
    return typeText(kRecordTypes, type, "QModelAssignedRecord");
}

void QModelAssignedRecord::UpdateFullList()
{
    Raw_SetHeader(HeaderTexts());
    if (m_pDoc && m_pDoc->List_AssignRecord()) {
        QList<StructSqlAssignRecordItem> list = *m_pDoc->List_AssignRecord();
        Raw_BeginFullList();
        for (StructSqlAssignRecordItem &item : list)
            UpdateLocation(&item);
        Raw_EndFullList();
    }
    Raw_EmitResize(3);
}

void QModelAssignedRecord::UpdateLocation(StructSqlAssignRecordItem *const pstAssignRecord)
{
    if (!pstAssignRecord)
        return;
    const StructSqlAssignRecordItem &job = *pstAssignRecord;
    // The row is found or created before the document check, so even without a document the job
    // gets a row, left with empty texts.
    const QList<QStandardItem *> row = Raw_RowForKey(job.AssignRecordNr, false);
    if (!m_pDoc)
        return;
    // Each column is written only when its lookup succeeds; otherwise it keeps its earlier text,
    // which in a new row is empty.
    if (auto *loc = Raw_FirstBindingOfLocation(job.LocationNr))
        setText(row, 0, loc->LocationName);
    // The receiver is looked up by its number alone, whatever its location.
    if (auto *sdr = Raw_FirstBindingOfSdr(job.SdrNr))
        setText(row, 1, tr("%1: %2").arg(sdr->SdrHw, sdr->SdrSer));
    // Name and type both come from the record configuration the job refers to, not from the job
    // itself.
    if (auto *cfg = Raw_RecordCfg(job.RecordCfgNr)) {
        setText(row, 2, cfg->RecordCfgName);
        setText(row, 3, RecordTypeText(cfg->RecordCfgType));
    }
}

// ---- event jobs -----------------------------------------------------------------------------------

QModelAssignedEvent::QModelAssignedEvent(QOndaroConfigDoc *doc) : QModelConfigList(doc) { Raw_SetHeader(HeaderTexts()); }

QStringList QModelAssignedEvent::HeaderTexts() const { return {tr("Location"), tr("Record"), tr("Event Name"), tr("Event Type")}; }

QString QModelAssignedEvent::EventTypeText(int32_t type) { return typeText(kEventTypes, type, "QModelAssignedEvent"); }

void QModelAssignedEvent::UpdateFullList()
{
    Raw_SetHeader(HeaderTexts());
    if (m_pDoc && m_pDoc->List_AssignEvent()) {
        QList<StructSqlAssignEventItem> list = *m_pDoc->List_AssignEvent();
        Raw_BeginFullList();
        for (StructSqlAssignEventItem &item : list)
            UpdateLocation(&item);
        Raw_EndFullList();
    }
    Raw_EmitResize(3);
}

void QModelAssignedEvent::UpdateLocation(StructSqlAssignEventItem *const pstAssignEvent)
{
    if (!pstAssignEvent)
        return;
    const StructSqlAssignEventItem &job = *pstAssignEvent;
    const QList<QStandardItem *> row = Raw_RowForKey(job.AssignEventNr, false);
    if (!m_pDoc)
        return;
    if (auto *loc = Raw_FirstBindingOfLocation(job.LocationNr))
        setText(row, 0, loc->LocationName);
    // The record job's configuration gives the name; the first record job with the number
    // decides, whether or not its configuration is found.
    if (auto *recordJob = Raw_RecordJob(job.AssignRecordNr)) {
        if (auto *cfg = Raw_RecordCfg(recordJob->RecordCfgNr))
            setText(row, 1, cfg->RecordCfgName);
    }
    // Event name and type come from the referenced event configuration; if none has the number,
    // both columns keep their earlier texts.
    if (auto *cfg = Raw_EventCfg(job.EventCfgNr)) {
        setText(row, 2, cfg->EventCfgName);
        setText(row, 3, EventTypeText(cfg->EventCfgType));
    }
}
