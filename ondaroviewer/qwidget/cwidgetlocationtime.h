/*
 * Declares the location/time tree view and the dock widget that hosts it. The view keeps a list of
 * expansion records, answers selection and real-time slots, and holds the document pointer it is
 * built with. The widget owns that view, a layout and an optional tool bar, and keeps the tool
 * bar's actions and combo boxes in lists that the getters reach by index.
 */
#pragma once
// The "Sweep Line" dock: the time tree with its kept expansion, selection on the document's
// request, growth during real-time import, and the "Fast access to times" tool bar.
#include <QDateTime>
#include <QList>
#include <QTreeView>
#include <QWidget>

#include "sqlget.h"

class COndaroViewerDoc;
class QAction;
class QComboBox;
class QToolBar;
class QVBoxLayout;

class CTreeViewLocationTime : public QTreeView
{
    Q_OBJECT

public:
    explicit CTreeViewLocationTime(COndaroViewerDoc *pclDocument);

public slots:
    void StoreExpansion();
    void ReStoreExpansion();
    void SelectItem(const QModelIndex &index, const int lHint);
    void LatestRealTimeMeasurement(const QDateTime &clDateTime);
    void SetSelection(const QDateTime &clDateTime, const int eType);

private:
    // Expansion state of one node, identified by a key and a time value; clListExpansion holds
    // these between StoreExpansion and ReStoreExpansion.
    struct StructExpansion {
        int32_t lKey;
        int64_t tTime;
        bool bExpanded;
    };
    QList<StructExpansion> clListExpansion;
    COndaroViewerDoc *pclDoc;
};

class CWidgetLocationTime : public QWidget
{
    Q_OBJECT

public:
    CWidgetLocationTime(QWidget *pclParent, Qt::WindowFlags flags, COndaroViewerDoc *pclDocument);

    void CreateToolBar(QToolBar *toolBar);
    void Raw_Combo_FillEventTypes(const unsigned int AssignRecordNr);
    bool GetSearchStart(StructSqlMeasureItemNoBlob *pstOut);

    CTreeViewLocationTime *View_Get() const { return pclView; }
    // QList::value returns a default-constructed (null) pointer for an index outside the list, so
    // both getters yield nullptr for an unknown number instead of failing.
    QAction *Action_Get(int lNumber) const { return clListActions.value(lNumber); }
    QComboBox *Combo_Get(int lNumber) const { return clListCombos.value(lNumber); }

public slots:
    void UpdateRecordCfg();
    void Raw_Step_Measure();
    void Raw_Step_FromType();
    void Raw_Step_FromEventType();
    void Raw_Combo_FindRecordType(int lNewIndex);

private:
    int SenderNumber() const;

    COndaroViewerDoc *pclDoc;
    CTreeViewLocationTime *pclView;
    QVBoxLayout *pclLayout;
    QToolBar *pclToolBar = nullptr;
    QList<QAction *> clListActions;
    QList<QComboBox *> clListCombos;
};
