#pragma once
// The list of the open result database's locations with their recording period.
#include <QIcon>
#include <QStandardItemModel>

class COndaroViewerDoc;
struct StructLocationList;

class CModelLocation : public QStandardItemModel
{
    Q_OBJECT

public:
    explicit CModelLocation(COndaroViewerDoc *pclDocument);

    void SetHeader();
    QStandardItem *FindLocationItem(uint ulNumber);
    QStandardItem *NextItem(QStandardItem *pclItem);
    // The info column's text of a location: its recording period and last time (UTC).
    static QString InfoText(int64_t tStart, int64_t tEnd);

signals:
    void expandAll();
    void collapseAll();
    void expand(const QModelIndex &index);
    void resizeColumnToContents(int lColumn);
    void StoreExpansion();
    void ReStoreExpansion();

public slots:
    void UpdateFullList();
    void UpdateLocation(StructLocationList *const pstLocation);

private:
    COndaroViewerDoc *pclDoc;
    QIcon clIconLocation;
};
