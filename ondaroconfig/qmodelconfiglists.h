#pragma once
// The five list models of the configuration document: one flat table per document list, texts
// only, the entry's key under role 257 of each row's first item (unsigned 32-bit; unsigned
// 64-bit for receiver bindings). The job models turn the numbers of a job into names by
// looking them up in the document's other lists.
#include "sqlget.h"

#include <QHash>
#include <QStandardItemModel>
#include <cstdint>
#include <memory>

class QOndaroConfigDoc;
struct ConfigListLookup;

// The item role that carries a row's key.
constexpr int ConfigListKeyRole = Qt::UserRole + 1;

// The next first-column item after item in depth-first pre-order over the whole model (from
// the invisible root item: the first top-level row); null after the last.
QStandardItem *NextItem(const QStandardItemModel *model, QStandardItem *item);
// The first item whose key, read as unsigned 32-bit (FindItemById64: 64-bit), equals id.
QStandardItem *FindItemById(const QStandardItemModel *model, uint32_t id);
QStandardItem *FindItemById64(const QStandardItemModel *model, uint64_t id);

// What the five models share: the document, the signals for their tree views and the row
// helpers.
class QModelConfigList : public QStandardItemModel
{
    Q_OBJECT

public:
    explicit QModelConfigList(QOndaroConfigDoc *doc);
    ~QModelConfigList() override;

signals:
    void expandAll();
    void collapseAll();
    void expand(const QModelIndex &index);
    void resizeColumnToContents(int column);
    void StoreExpansion();
    void ReStoreExpansion();

protected:
    // Clears the model and sets one header item per text.
    void Raw_SetHeader(const QStringList &texts);
    // The items of the row that holds key (found or appended with empty, non-editable items).
    QList<QStandardItem *> Raw_RowFor(QStandardItem *found, const QVariant &key);
    // The same for a key looked up as FindItemById (wide: FindItemById64) would. While a full
    // list is built, rows are found through an index of the rows built so far.
    QList<QStandardItem *> Raw_RowForKey(uint64_t key, bool wide);
    void Raw_EmitResize(int columns);
    // A full list is built: rows by key and the document's entries by number are indexed once
    // instead of searched for every entry; ended by Raw_EndFullList.
    void Raw_BeginFullList();
    void Raw_EndFullList();

    // The first entry with the number, as a scan of the document's list in list order finds it.
    const StructSqlDeviceSdrItem *Raw_FirstBindingOfLocation(uint32_t locationNr) const;
    const StructSqlDeviceSdrItem *Raw_FirstBindingOfSdr(uint32_t sdrNr) const;
    const StructSqlRecordCfgItem *Raw_RecordCfg(uint32_t recordCfgNr) const;
    const StructSqlAssignRecordItem *Raw_RecordJob(uint32_t assignRecordNr) const;
    const StructSqlEventCfgItem *Raw_EventCfg(uint32_t eventCfgNr) const;

    QOndaroConfigDoc *m_pDoc;

private:
    bool m_bIndexed = false;
    QHash<uint64_t, QStandardItem *> m_RowIndex;
    std::unique_ptr<ConfigListLookup> m_pLookup;
};

class QModelDeviceSdr : public QModelConfigList
{
    Q_OBJECT
public:
    explicit QModelDeviceSdr(QOndaroConfigDoc *doc);
private:
    QStringList HeaderTexts() const;

public slots:
    void UpdateFullList();
    void UpdateLocation(StructSqlDeviceSdrItem *const pstLocSdr);
};

class QModelRecordCfg : public QModelConfigList
{
    Q_OBJECT
public:
    explicit QModelRecordCfg(QOndaroConfigDoc *doc);
    static QString RecordTypeText(int32_t type);
private:
    QStringList HeaderTexts() const;

public slots:
    void UpdateFullList();
    void UpdateLocation(StructSqlRecordCfgItem *const pstRecordCfg);
};

class QModelEventCfg : public QModelConfigList
{
    Q_OBJECT
public:
    explicit QModelEventCfg(QOndaroConfigDoc *doc);
    static QString EventTypeText(int32_t type);
private:
    QStringList HeaderTexts() const;

public slots:
    void UpdateFullList();
    void UpdateLocation(StructSqlEventCfgItem *const pstEventCfg);
};

class QModelAssignedRecord : public QModelConfigList
{
    Q_OBJECT
public:
    explicit QModelAssignedRecord(QOndaroConfigDoc *doc);
    static QString RecordTypeText(int32_t type);
private:
    QStringList HeaderTexts() const;

public slots:
    void UpdateFullList();
    void UpdateLocation(StructSqlAssignRecordItem *const pstAssignRecord);
};

class QModelAssignedEvent : public QModelConfigList
{
    Q_OBJECT
public:
    explicit QModelAssignedEvent(QOndaroConfigDoc *doc);
    static QString EventTypeText(int32_t type);
private:
    QStringList HeaderTexts() const;

public slots:
    void UpdateFullList();
    void UpdateLocation(StructSqlAssignEventItem *const pstAssignEvent);
};
