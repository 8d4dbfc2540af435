/*
 * Declares the tree model behind the location time view. Each item holds a time in Qt::UserRole
 * and a number in Qt::UserRole + 1, and the views read both back to store and rebuild expansion.
 * Each Find method searches one level under a given parent and creates the missing child only when
 * bCreate is set. The views get expansion, selection and resize requests only through the signals,
 * which the view widget connects to its own slots.
 */
#pragma once
// The time tree of the selected location: years, months, days, hours, minutes and seconds (UTC),
// and under a second the measurements taken in it. Filled one level at a time by the document.
#include <QDateTime>
#include <QIcon>
#include <QStandardItemModel>

class COndaroViewerDoc;
struct StructSqlMeasureItemNoBlob;

class CModelLocationTime : public QStandardItemModel
{
    Q_OBJECT

public:
    CModelLocationTime(QObject *pclParent, COndaroViewerDoc *pclDocument);

    void SetHeader();
    // The views call this with a level from 0 to 5, taken either from an item's UserRole + 1 or
    // from the document's selection type, and they handle a null result as "no item for this time
    // at that level".
    QStandardItem *FindItem(const QDateTime &t, uint ulLevel);
    QStandardItem *FindYearItem(const QDateTime &t, bool bCreate);
    QStandardItem *FindMonthItem(QStandardItem *pclParent, const QDateTime &t, bool bCreate);
    QStandardItem *FindDayItem(QStandardItem *pclParent, const QDateTime &t, bool bCreate);
    QStandardItem *FindHourItem(QStandardItem *pclParent, const QDateTime &t, bool bCreate);
    QStandardItem *FindMinuteItem(QStandardItem *pclParent, const QDateTime &t, bool bCreate);
    QStandardItem *FindSecondItem(QStandardItem *pclParent, const QDateTime &t, bool bCreate);
    QStandardItem *FindMeasurementItem(QStandardItem *pclParent, const QDateTime &t, int lKey);
    // The views walk the whole tree by passing bSiblingOnly as false, starting at the invisible
    // root and stopping when null comes back.
    QStandardItem *NextItem(QStandardItem *pclItem, bool bSiblingOnly);
    void SetInfoText(QStandardItem *pclItem, const QString &clstrText);
    void SetMeasurementIcon(QStandardItem *pclItem, const StructSqlMeasureItemNoBlob &stRow);
    // The find operation of a level (0 year .. 5 second) with a null parent.
    QStandardItem *FindLevelItem(const QDateTime &t, uint ulLevel, bool bCreate);

signals:
    void expandAll();
    void collapseAll();
    void expand(const QModelIndex &index);
    void resizeColumnToContents(int lColumn);
    void StoreExpansion();
    void ReStoreExpansion();
    void ViewMeasurement(const StructSqlMeasureItemNoBlob *pstMeasurement);
    void SelectItem(const QModelIndex &index, const int lHint);

public slots:
    void UpdateYears(bool bNew);
    void UpdateMonth(bool bExpandYears);
    void UpdateDay(bool bExpandMonths);
    void UpdateHour(bool bExpandDays);
    void UpdateMinute(bool bExpandHours);
    void UpdateSecond(bool bExpandMinutes);
    void UpdateMeasurement(QDateTime clDateTime);

private:
    QStandardItem *Raw_Find(QStandardItem *pclParent, const QDateTime &t, uint ulLevel, bool bCreate);
    void Raw_UpdateLevel(uint ulLevel, bool bExpand);
    QStandardItem *Raw_NewMeasurementItem(const QDateTime &t, int lKey);

    COndaroViewerDoc *pclDoc;
    // The array sizes fix the valid indices: 0..5 for clIconLevel and 0..8 for clIconType.
    QIcon clIconLevel[6];
    QIcon clIconSeveral;
    QIcon clIconType[9];
};
