#pragma once
// The "Metering Point" dock: the location list with its kept expansion, selection on the
// document's request and the marking of search matches.
#include <QBrush>
#include <QList>
#include <QTreeView>
#include <QWidget>

class COndaroViewerDoc;
class QAction;
class QToolBar;
class QVBoxLayout;

class CTreeViewLocation : public QTreeView
{
    Q_OBJECT

public:
    explicit CTreeViewLocation(COndaroViewerDoc *pclDocument);

public slots:
    void StoreExpansion();
    void ReStoreExpansion();
    void SetSelection(const unsigned int ulMagic);
    void Search_TextChanged(const QString &text);

private:
    struct StructExpansion {
        uint32_t LocationNr;
        bool bExpanded;
    };
    QList<StructExpansion> clListExpansion;
    COndaroViewerDoc *pclDoc;
    QBrush clBrushMatchBackground;
    QBrush clBrushMatchText;
};

class CWidgetLocation : public QWidget
{
    Q_OBJECT

public:
    CWidgetLocation(QWidget *pclParent, Qt::WindowFlags flags, COndaroViewerDoc *pclDocument);

    CTreeViewLocation *View_Get() const { return pclView; }
    // The dock's tool bar and its actions, set by the main window.
    QToolBar *pclToolBar = nullptr;
    QList<QAction *> clListActions;

private:
    COndaroViewerDoc *pclDoc;
    CTreeViewLocation *pclView;
    QVBoxLayout *pclLayout;
};
