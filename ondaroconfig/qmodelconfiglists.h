#pragma once
// The five list models of the configuration document: one flat table per document list, texts
// only, the entry's key under role 257 of each row's first item (unsigned 32-bit; unsigned
// 64-bit for receiver bindings). The job models turn the numbers of a job into names by
// looking them up in the document's other lists.
#include "sqlget.h"

#include <QStandardItemModel>
#include <cstdint>

class QOndaroConfigDoc;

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
    void Raw_EmitResize(int columns);

    QOndaroConfigDoc *m_pDoc;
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
