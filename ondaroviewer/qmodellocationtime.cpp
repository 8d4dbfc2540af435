#include "qmodellocationtime.h"

#include <QHash>
#include <QSignalBlocker>

#include <climits>

#include "monitortexts.h"
#include "ondaroviewerdoc.h"
#include "viewericons.h"

namespace {
enum : int { RoleTime = Qt::UserRole, RoleKey = Qt::UserRole + 1, RoleMeasurement = Qt::UserRole + 2 };

const char *const apcPattern[6] = {"yyyy", "yyyy-MM", "yyyy-MM-dd", "yyyy-MM-dd hh", "yyyy-MM-dd hh:mm",
                                   "yyyy-MM-dd hh:mm:ss"};

// The part of a UTC time that orders the children of one parent at a level; a parent holds only
// children of its own date, so the part alone decides.
int comparedPart(const QDateTime &t, uint ulLevel)
{
    const QDateTime u = t.toUTC();
    switch (ulLevel) {
    case 0:
        return u.date().year();
    case 1:
        return u.date().month();
    case 2:
        return u.date().day();
    case 3:
        return u.time().hour();
    case 4:
        return u.time().minute();
    default:
        return u.time().second();
    }
}

QByteArray rowBytes(const StructSqlMeasureItemNoBlob &stRow)
{
    return QByteArray(reinterpret_cast<const char *>(&stRow), int(sizeof stRow));
}

QString measurementText(const StructSqlMeasureItemNoBlob &stRow)
{
    return Text_MeasurementType(uint8_t(stRow.RecordCfgType & 0xFF), stRow.MeasureFreq1, stRow.MeasureFreq2);
}
}

CModelLocationTime::CModelLocationTime(QObject *pclParent, COndaroViewerDoc *pclDocument)
    : QStandardItemModel(nullptr), pclDoc(pclDocument)
{
    Q_UNUSED(pclParent)
    const int alLevelIcon[6] = {110, 111, 112, 106, 105, 104};
    for (int i = 0; i < 6; ++i)
        clIconLevel[i] = ViewerIcon(alLevelIcon[i]);
    clIconSeveral = ViewerIcon(103);
    const int alTypeIcon[9] = {0, 102, 102, 102, 102, 107, 114, 108, 109};
    for (int i = 1; i < 9; ++i)
        clIconType[i] = ViewerIcon(alTypeIcon[i]);
    SetHeader();
}

void CModelLocationTime::SetHeader()
{
    clear();
    setColumnCount(2);
    setHorizontalHeaderItem(0, new QStandardItem(tr("Date+Time")));
    setHorizontalHeaderItem(1, new QStandardItem(tr("Info")));
}

QStandardItem *CModelLocationTime::Raw_Find(QStandardItem *pclParent, const QDateTime &t, uint ulLevel, bool bCreate)
{
    if (ulLevel > 5)
        return nullptr;
    if (ulLevel == 0)
        pclParent = invisibleRootItem();
    else if (!pclParent)
        pclParent = Raw_Find(nullptr, t, ulLevel - 1, bCreate);
    if (!pclParent)
        return nullptr;
    const int lPart = comparedPart(t, ulLevel);
    int lInsert = -1;
    for (int lRow = 0; lRow < pclParent->rowCount(); ++lRow) {
        QStandardItem *pclChild = pclParent->child(lRow, 0);
        if (!pclChild)
            continue;
        const QDateTime clChild = pclChild->data(RoleTime).toDateTime();
        if (!clChild.isValid())
            continue;
        const int lChild = comparedPart(clChild, ulLevel);
        if (lChild == lPart)
            return pclChild;
        if (lChild > lPart) {
            lInsert = lRow;
            break;
        }
    }
    if (!bCreate)
        return nullptr;
    QStandardItem *pclItem = new QStandardItem(t.toUTC().toString(QLatin1String(apcPattern[ulLevel])));
    pclItem->setEditable(false);
    pclItem->setData(t.toUTC(), RoleTime);
    pclItem->setData(int(ulLevel), RoleKey);
    if (!clIconLevel[ulLevel].isNull())
        pclItem->setIcon(clIconLevel[ulLevel]);
    if (lInsert >= 0)
        pclParent->insertRow(lInsert, pclItem);
    else
        pclParent->appendRow(pclItem);
    return pclItem;
}

QStandardItem *CModelLocationTime::FindLevelItem(const QDateTime &t, uint ulLevel, bool bCreate)
{
    return Raw_Find(nullptr, t, ulLevel, bCreate);
}

QStandardItem *CModelLocationTime::FindItem(const QDateTime &t, uint ulLevel) { return Raw_Find(nullptr, t, ulLevel, false); }

QStandardItem *CModelLocationTime::FindYearItem(const QDateTime &t, bool bCreate) { return Raw_Find(nullptr, t, 0, bCreate); }

QStandardItem *CModelLocationTime::FindMonthItem(QStandardItem *pclParent, const QDateTime &t, bool bCreate)
{
    return Raw_Find(pclParent, t, 1, bCreate);
}

QStandardItem *CModelLocationTime::FindDayItem(QStandardItem *pclParent, const QDateTime &t, bool bCreate)
{
    return Raw_Find(pclParent, t, 2, bCreate);
}

QStandardItem *CModelLocationTime::FindHourItem(QStandardItem *pclParent, const QDateTime &t, bool bCreate)
{
    return Raw_Find(pclParent, t, 3, bCreate);
}

QStandardItem *CModelLocationTime::FindMinuteItem(QStandardItem *pclParent, const QDateTime &t, bool bCreate)
{
    return Raw_Find(pclParent, t, 4, bCreate);
}

QStandardItem *CModelLocationTime::FindSecondItem(QStandardItem *pclParent, const QDateTime &t, bool bCreate)
{
    return Raw_Find(pclParent, t, 5, bCreate);
}

// Measurement items are found by their key wherever they stand: a view may have sorted them by
// their text, which puts "Measurement: 10" before "Measurement: 2".
QStandardItem *CModelLocationTime::FindMeasurementItem(QStandardItem *pclParent, const QDateTime &t, int lKey)
{
    if (!pclParent)
        pclParent = FindSecondItem(nullptr, t, true);
    if (!pclParent)
        return nullptr;
    int lInsert = -1, lInsertKey = INT_MAX;
    QStandardItem *pclLast = nullptr;
    int lLastKey = INT_MIN;
    for (int lRow = 0; lRow < pclParent->rowCount(); ++lRow) {
        QStandardItem *pclChild = pclParent->child(lRow, 0);
        if (!pclChild)
            continue;
        bool bOk = false;
        const int lChild = pclChild->data(RoleKey).toInt(&bOk);
        if (!bOk)
            continue;
        if (lChild == lKey)
            return pclChild;
        if (lChild > lKey) {
            if (lInsert < 0 || lChild < lInsertKey) {
                lInsert = lRow;
                lInsertKey = lChild;
            }
        } else if (lChild > lLastKey) {
            pclLast = pclChild;
            lLastKey = lChild;
        }
    }
    if (lKey == INT_MAX)
        return pclLast;
    QStandardItem *pclItem = Raw_NewMeasurementItem(t, lKey);
    if (lInsert >= 0)
        pclParent->insertRow(lInsert, pclItem);
    else
        pclParent->appendRow(pclItem);
    return pclItem;
}

QStandardItem *CModelLocationTime::Raw_NewMeasurementItem(const QDateTime &t, int lKey)
{
    QStandardItem *pclItem = new QStandardItem(tr("Measurement: %1").arg(lKey - 99));
    pclItem->setEditable(false);
    pclItem->setData(t.toUTC(), RoleTime);
    pclItem->setData(lKey, RoleKey);
    return pclItem;
}

QStandardItem *CModelLocationTime::NextItem(QStandardItem *pclItem, bool bSiblingOnly)
{
    if (!pclItem)
        return nullptr;
    QStandardItem *pclRoot = invisibleRootItem();
    if (bSiblingOnly) {
        if (pclItem == pclRoot)
            return nullptr;
        QStandardItem *pclParent = pclItem->parent() ? pclItem->parent() : pclRoot;
        return pclItem->row() + 1 < pclParent->rowCount() ? pclParent->child(pclItem->row() + 1, 0) : nullptr;
    }
    if (pclItem->hasChildren())
        return pclItem->child(0, 0);
    for (QStandardItem *pclAt = pclItem; pclAt && pclAt != pclRoot;) {
        QStandardItem *pclParent = pclAt->parent() ? pclAt->parent() : pclRoot;
        if (pclAt->row() + 1 < pclParent->rowCount())
            return pclParent->child(pclAt->row() + 1, 0);
        pclAt = pclParent;
    }
    return nullptr;
}

void CModelLocationTime::SetInfoText(QStandardItem *pclItem, const QString &clstrText)
{
    if (!pclItem)
        return;
    if (pclItem->column() == 1) {
        pclItem->setText(clstrText);
        return;
    }
    QStandardItem *pclParent = pclItem->parent() ? pclItem->parent() : invisibleRootItem();
    QStandardItem *pclInfo = pclParent->child(pclItem->row(), 1);
    if (!pclInfo) {
        // A cell set into a row already in the model is announced as a change of the whole
        // layout (every view lays out its whole tree again); it is set unannounced and then
        // announced as the change of that one cell it is.
        pclInfo = new QStandardItem(clstrText);
        pclInfo->setEditable(false);
        if (pclParent->columnCount() < 2)
            pclParent->setColumnCount(2);
        {
            const QSignalBlocker clQuiet(this);
            pclParent->setChild(pclItem->row(), 1, pclInfo);
        }
        const QModelIndex clCell = indexFromItem(pclInfo);
        emit dataChanged(clCell, clCell);
        return;
    }
    if (pclInfo->text() != clstrText)
        pclInfo->setText(clstrText);
}

void CModelLocationTime::SetMeasurementIcon(QStandardItem *pclItem, const StructSqlMeasureItemNoBlob &stRow)
{
    if (!pclItem || stRow.RecordCfgType < 1 || stRow.RecordCfgType > 8)
        return;
    if (!clIconType[stRow.RecordCfgType].isNull())
        pclItem->setIcon(clIconType[stRow.RecordCfgType]);
}

void CModelLocationTime::UpdateYears(bool bNew)
{
    if (bNew)
        SetHeader();
    const QList<QDateTime> *pclList = pclDoc ? pclDoc->TimeList_Get(0) : nullptr;
    if (!pclList)
        return;
    for (const QDateTime &clEntry : *pclList)
        FindYearItem(clEntry, true);
}

void CModelLocationTime::Raw_UpdateLevel(uint ulLevel, bool bExpand)
{
    const QList<QDateTime> *pclList = pclDoc ? pclDoc->TimeList_Get(uint8_t(ulLevel)) : nullptr;
    if (!pclList || pclList->isEmpty())
        return;
    // The document passes the children of one opened item.
    QStandardItem *pclParent = Raw_Find(nullptr, pclList->first(), ulLevel - 1, true);
    if (!pclParent)
        return;
    for (const QDateTime &clEntry : *pclList)
        Raw_Find(pclParent, clEntry, ulLevel, true);
    if (bExpand)
        emit expand(pclParent->index());
}

void CModelLocationTime::UpdateMonth(bool bExpandYears) { Raw_UpdateLevel(1, bExpandYears); }
void CModelLocationTime::UpdateDay(bool bExpandMonths) { Raw_UpdateLevel(2, bExpandMonths); }
void CModelLocationTime::UpdateHour(bool bExpandDays) { Raw_UpdateLevel(3, bExpandDays); }
void CModelLocationTime::UpdateMinute(bool bExpandHours) { Raw_UpdateLevel(4, bExpandHours); }
void CModelLocationTime::UpdateSecond(bool bExpandMinutes) { Raw_UpdateLevel(5, bExpandMinutes); }

void CModelLocationTime::UpdateMeasurement(QDateTime clDateTime)
{
    if (!pclDoc)
        return;
    QList<StructSqlMeasureItemNoBlob> clRows = pclDoc->SecondMeasurements_Get();
    // The measurements of one second mostly share their type and frequencies: the text of the
    // row before is taken again when they match.
    const StructSqlMeasureItemNoBlob *pstTextRow = nullptr;
    QString clstrText;
    const auto text = [&](const StructSqlMeasureItemNoBlob &stRow) {
        if (!pstTextRow || pstTextRow->RecordCfgType != stRow.RecordCfgType
            || pstTextRow->MeasureFreq1 != stRow.MeasureFreq1 || pstTextRow->MeasureFreq2 != stRow.MeasureFreq2) {
            clstrText = measurementText(stRow);
            pstTextRow = &stRow;
        }
        return clstrText;
    };
    if (clRows.isEmpty())
        return;
    if (clRows.size() > 1) {
        QList<StructSqlMeasureItemNoBlob> clKept;
        for (const StructSqlMeasureItemNoBlob &stRow : qAsConst(clRows))
            if (stRow.MeasurePart <= 1u)
                clKept << stRow;
        clRows = clKept;
    }
    const int n = clRows.size();
    if (n == 0)
        return;
    QStandardItem *pclSecond = FindSecondItem(nullptr, clDateTime, true);
    if (!pclSecond)
        return;
    if (n == 1) {
        pclSecond->setData(rowBytes(clRows.first()), RoleMeasurement);
        SetInfoText(pclSecond, measurementText(clRows.first()));
        SetMeasurementIcon(pclSecond, clRows.first());
        emit ViewMeasurement(&clRows.first());
        return;
    }
    if (pclSecond->data(RoleMeasurement).isValid())
        pclSecond->setData(QVariant(), RoleMeasurement);
    SetInfoText(pclSecond, tr("%1x measurements").arg(n));
    if (!clIconSeveral.isNull())
        pclSecond->setIcon(clIconSeveral);
    // The second's items by key, gathered once: a search of the whole second for every item
    // grew with the square of its measurements (20,000 in one second took seconds).
    QHash<int, QStandardItem *> clByKey;
    clByKey.reserve(qMax(n, pclSecond->rowCount()));
    int lMaxKey = INT_MIN;
    for (int lRow = 0; lRow < pclSecond->rowCount(); ++lRow) {
        QStandardItem *pclChild = pclSecond->child(lRow, 0);
        bool bOk = false;
        const int lKey = pclChild ? pclChild->data(RoleKey).toInt(&bOk) : 0;
        if (!bOk)
            continue;
        clByKey.insert(lKey, pclChild);
        lMaxKey = qMax(lMaxKey, lKey);
    }
    // New items come in as few insertions as possible: every insertion is announced to the views
    // (which may look over the whole tree each time), and setting a cell of a present row even
    // announces a layout change. Keys above every present one (all keys of an empty second) are
    // appended as one block of whole rows: the second gets its two columns first, while it
    // holds no row (inserting a column into rows already there moves every row after each one
    // in memory, which grew with the square of the rows), the block's first cells go in with
    // the rows, and its info cells are set in place unannounced and then announced as one
    // change of that column. A key missing between present ones (rare) takes its place among
    // them.
    QList<QStandardItem *> clItems, clInfos;
    QList<int> clUpdate; // present items (and those found in place) that take the new row
    for (int k = 0; k < n; ++k) {
        const int lKey = 100 + k;
        if (clByKey.contains(lKey)) {
            clUpdate << k;
            continue;
        }
        QStandardItem *pclItem = nullptr;
        if (lKey > lMaxKey) {
            // Filled before it is inserted: no change to announce afterwards.
            pclItem = Raw_NewMeasurementItem(clDateTime, lKey);
            pclItem->setData(rowBytes(clRows.at(k)), RoleMeasurement);
            SetMeasurementIcon(pclItem, clRows.at(k));
            QStandardItem *pclInfo = new QStandardItem(text(clRows.at(k)));
            pclInfo->setEditable(false);
            clItems << pclItem;
            clInfos << pclInfo;
        } else {
            pclItem = FindMeasurementItem(pclSecond, clDateTime, lKey);
            clUpdate << k;
        }
        clByKey.insert(lKey, pclItem);
    }
    if (!clItems.isEmpty()) {
        if (pclSecond->columnCount() < 2)
            pclSecond->setColumnCount(2);
        const int lFirst = pclSecond->rowCount();
        pclSecond->appendRows(clItems);
        {
            const QSignalBlocker clQuiet(this);
            for (int k = 0; k < clInfos.size(); ++k)
                pclSecond->setChild(lFirst + k, 1, clInfos.at(k));
        }
        emit dataChanged(index(lFirst, 1, pclSecond->index()), index(lFirst + clInfos.size() - 1, 1, pclSecond->index()));
    }
    for (const int k : qAsConst(clUpdate)) {
        QStandardItem *pclItem = clByKey.value(100 + k);
        if (!pclItem)
            continue;
        const QByteArray clBytes = rowBytes(clRows.at(k));
        if (pclItem->data(RoleMeasurement).toByteArray() != clBytes)
            pclItem->setData(clBytes, RoleMeasurement);
        SetInfoText(pclItem, measurementText(clRows.at(k)));
        SetMeasurementIcon(pclItem, clRows.at(k));
    }
    emit expand(pclSecond->index());
}
