// The configuration document: construction, the lists and their reload, the selection slots,
// transactions and the reload triggers.
#include "qondaroconfigdoc.h"

#include "appsupport/prompt.h"
#include "confighelpers.h"
#include "qmodelconfiglists.h"
#include "signalling/systemsignalling.h"
#include "sqladdconfig.h"
#include "sqldelete.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QSettings>
#include <QSqlError>

// Lists come first, then the five models built on this document, then the settings store named by
// the application's display name.
QOndaroConfigDoc::QOndaroConfigDoc() : QObject(nullptr)
{
    // Registering the row types lets them travel through QVariant and queued signal connections,
    // as the AssignedPage_Set* signals carry them.
    qRegisterMetaType<StructSqlDeviceSdrItem>();
    qRegisterMetaType<StructSqlRecordCfgItem>();
    qRegisterMetaType<StructSqlAssignRecordItem>();
    qRegisterMetaType<StructSqlEventCfgItem>();
    qRegisterMetaType<StructSqlAssignEventItem>();

    m_pListRecordCfg = new QList<StructSqlRecordCfgItem>();
    m_pListAssignRecord = new QList<StructSqlAssignRecordItem>();
    m_pListDeviceSdr = new QList<StructSqlDeviceSdrItem>();
    m_pListEventCfg = new QList<StructSqlEventCfgItem>();
    m_pListAssignEvent = new QList<StructSqlAssignEventItem>();

    m_pModelAssignedRecord = new QModelAssignedRecord(this);
    m_pModelDeviceSdr = new QModelDeviceSdr(this);
    m_pModelRecordCfg = new QModelRecordCfg(this);
    m_pModelAssignedEvent = new QModelAssignedEvent(this);
    m_pModelEventCfg = new QModelEventCfg(this);

    m_pSettings = new QSettings(QStringLiteral("Brannoc"), QGuiApplication::applicationDisplayName());
}

// Settings are written out, the database is closed, and then the lists are freed and nulled before
// the models go, so UpdateAllListViews, which checks for a null list, returns at once instead of
// reading freed lists. A prompt given through SetPrompt is not freed here.
QOndaroConfigDoc::~QOndaroConfigDoc()
{
    m_pSettings->sync();
    delete m_pSettings;
    m_pSettings = nullptr;

    CloseSqlDb();

    // The lists go first and are forgotten, so that nothing reads them any more.
    delete m_pListRecordCfg;
    delete m_pListAssignRecord;
    delete m_pListDeviceSdr;
    delete m_pListEventCfg;
    delete m_pListAssignEvent;
    m_pListRecordCfg = nullptr;
    m_pListAssignRecord = nullptr;
    m_pListDeviceSdr = nullptr;
    m_pListEventCfg = nullptr;
    m_pListAssignEvent = nullptr;

    delete m_pModelAssignedRecord;
    delete m_pModelDeviceSdr;
    delete m_pModelRecordCfg;
    delete m_pModelAssignedEvent;
    delete m_pModelEventCfg;
    delete m_pOwnPrompt;
}

void QOndaroConfigDoc::SetPrompt(OndaroPrompt *prompt) { m_pPrompt = prompt; }

// Prefers the prompt set through SetPrompt; otherwise it creates one widget prompt, keeps it for
// later calls and frees it in the destructor.
OndaroPrompt *QOndaroConfigDoc::Raw_Prompt()
{
    if (m_pPrompt)
        return m_pPrompt;
    if (!m_pOwnPrompt)
        m_pOwnPrompt = new OndaroWidgetPrompt(nullptr);
    return m_pOwnPrompt;
}

bool QOndaroConfigDoc::IsSqlOpen() const { return m_pSqlDriver && m_pSqlDriver->isOpen(); }

// ---- reload -----------------------------------------------------------------------------------

void QOndaroConfigDoc::UpdateAllListViews()
{
    if (!m_pListRecordCfg)
        return; // the document is being destroyed
    {
        // The lock covers only clearing and refilling the lists; the models are rebuilt after it
        // is released. Every list is cleared first, so without a reader the lists stay empty and
        // the page is told to clear.
        QMutexLocker lock(&m_Mutex);
        m_pListRecordCfg->clear();
        m_pListDeviceSdr->clear();
        m_pListAssignRecord->clear();
        m_pListAssignEvent->clear();
        m_pListEventCfg->clear();
        m_ListUnreadable.clear();
        if (m_pSqlGet) {
            // A reader that fails leaves its list empty or partial; the models show what is there.
            m_pSqlGet->GetList_RecordCfg(m_pListRecordCfg);
            m_pSqlGet->GetList_DeviceSdr(m_pListDeviceSdr);
            // Both job readers append the rows they cannot read to the same list, cleared above,
            // so it holds only this reload's unreadable rows.
            m_pSqlGet->GetList_AssignRecord(m_pListAssignRecord, 0, &m_ListUnreadable);
            m_pSqlGet->GetList_AssignEvent(m_pListAssignEvent, 0, &m_ListUnreadable);
            m_pSqlGet->GetList_EventCfg(m_pListEventCfg);
        } else {
            emit AssignedPage_Clear();
        }
    }
    // The redraw follows all five model rebuilds, so the page draws against current models.
    m_pModelAssignedRecord->UpdateFullList();
    m_pModelDeviceSdr->UpdateFullList();
    m_pModelRecordCfg->UpdateFullList();
    m_pModelAssignedEvent->UpdateFullList();
    m_pModelEventCfg->UpdateFullList();
    emit AssignedPage_Redraw();
}

// ---- selection --------------------------------------------------------------------------------

namespace {
// The key under role 257 of the first item of current's row.
QVariant rowKey(const QModelIndex &current)
{
    // An invalid index, as when the selection is cleared, gives an invalid QVariant, which the
    // callers treat as no key.
    if (!current.isValid())
        return QVariant();
    if (current.column() == 0)
        return current.data(ConfigListKeyRole);
    // A selection in any other column maps to column 0 of the same row under the same parent,
    // where the key is stored.
    const QAbstractItemModel *model = current.model();
    return model->index(current.row(), 0, current.parent()).data(ConfigListKeyRole);
}

// Returns the first match in list order, or null for a null list or no match; the pointer is good
// only until the next reload clears the list.
template <typename Item, typename Key>
const Item *findByKey(const QList<Item> *list, Key key, Key (*keyOf)(const Item &))
{
    if (!list)
        return nullptr;
    for (const Item &item : *list)
        if (keyOf(item) == key)
            return &item;
    return nullptr;
}

// True only when the row has a key that converts to an unsigned 32-bit value; otherwise *key keeps
// what the caller set.
bool key32(const QModelIndex &current, uint32_t *key)
{
    const QVariant v = rowKey(current);
    bool ok = false;
    if (v.isValid())
        *key = v.toUInt(&ok);
    return ok;
}

// Key is deduced from both the key and the extractor, so receiver bindings need a uint64_t key
// while the other four use uint32_t.
uint32_t keyRecordCfg(const StructSqlRecordCfgItem &i) { return i.RecordCfgNr; }
uint32_t keyAssignRecord(const StructSqlAssignRecordItem &i) { return i.AssignRecordNr; }
uint64_t keyDeviceSdr(const StructSqlDeviceSdrItem &i) { return i.DeviceSdrNr; }
uint32_t keyEventCfg(const StructSqlEventCfgItem &i) { return i.EventCfgNr; }
uint32_t keyAssignEvent(const StructSqlAssignEventItem &i) { return i.AssignEventNr; }
}

// The previous index is ignored; nothing is emitted when the row has no key or no entry with that
// number is left in the list.
void QOndaroConfigDoc::RecordCfg_NewSelected(const QModelIndex &current, const QModelIndex &)
{
    uint32_t key = 0;
    if (!key32(current, &key))
        return;
    if (const auto *item = findByKey(m_pListRecordCfg, key, &keyRecordCfg))
        emit AssignedPage_SetdRecordConfig(*item);
}

void QOndaroConfigDoc::AssignedRecord_NewSelected(const QModelIndex &current, const QModelIndex &)
{
    uint32_t key = 0;
    if (!key32(current, &key))
        return;
    if (const auto *item = findByKey(m_pListAssignRecord, key, &keyAssignRecord))
        emit AssignedPage_SetAssignedRecord(*item);
}

void QOndaroConfigDoc::DeviceSdr_NewSelected(const QModelIndex &current, const QModelIndex &)
{
    const QVariant v = rowKey(current);
    bool ok = false;
    const uint64_t key = v.isValid() ? v.toULongLong(&ok) : 0;
    if (!ok)
        return;
    if (const auto *item = findByKey(m_pListDeviceSdr, key, &keyDeviceSdr))
        emit AssignedPage_SetDeviceSdr(*item);
}

void QOndaroConfigDoc::EventCfg_NewSelected(const QModelIndex &current, const QModelIndex &)
{
    uint32_t key = 0;
    if (!key32(current, &key))
        return;
    if (const auto *item = findByKey(m_pListEventCfg, key, &keyEventCfg))
        emit AssignedPage_SetEventConfig(*item);
}

void QOndaroConfigDoc::AssignedEvent_NewSelected(const QModelIndex &current, const QModelIndex &)
{
    uint32_t key = 0;
    if (!key32(current, &key))
        return;
    if (const auto *item = findByKey(m_pListAssignEvent, key, &keyAssignEvent))
        emit AssignedPage_SetAssignedEvent(*item);
}

// ---- transactions ------------------------------------------------------------------------------

bool QOndaroConfigDoc::BeginTransaction()
{
    // Needs a driver, an underlying driver and the adder, or it fails with the text in LastError.
    // A call while a transaction is open returns true without starting another, so nested calls
    // share one transaction that the first Commit ends.
    if (!m_pSqlDriver || !m_pSqlAdd || !m_pSqlDriver->driver()) {
        m_clstrLastError = tr("Can not add data to SQL-DB: No SQL-DB open!");
        return false;
    }
    if (m_bTransaction)
        return true;
    QMutexLocker lock(&m_Mutex);
    m_bTransaction = m_pSqlDriver->transaction();
    if (!m_bTransaction)
        m_clstrLastError = tr("Can not add data to SQL-DB: %1").arg(m_pSqlDriver->lastError().text());
    return m_bTransaction;
}

bool QOndaroConfigDoc::Commit()
{
    if (!m_pSqlDriver || !m_pSqlAdd || !m_pSqlDriver->driver()) {
        m_clstrLastError = tr("Can not add data to SQL-DB: No SQL-DB open!");
        return false;
    }
    // With no open transaction there is nothing to commit, so the call succeeds. The flag is
    // cleared before committing, so after a failed commit no transaction counts as open and the
    // caller must roll back through the driver itself, as Raw_StoreNew does.
    if (!m_bTransaction)
        return true;
    m_bTransaction = false;
    QMutexLocker lock(&m_Mutex);
    const bool ok = m_pSqlDriver->commit();
    if (!ok)
        m_clstrLastError = tr("Can not add data to SQL-DB: %1").arg(m_pSqlDriver->lastError().text());
    return ok;
}

// ---- triggers -----------------------------------------------------------------------------------

void QOndaroConfigDoc::TriggerReloadSql(bool skipOwn)
{
    // The steward is always told; skipOwn leaves out this program's own trigger, which the job
    // adders skip after reloading their lists themselves.
    QSystemSignalling::SetEventQ(QLatin1String(StewardTrigger_ReloadSql));
    if (!skipOwn)
        QSystemSignalling::SetEventQ(QLatin1String(ConfigTrigger_ReloadSql));
}

void QOndaroConfigDoc::LoadFile_Progress_Canceled() { m_bCancel = true; }
