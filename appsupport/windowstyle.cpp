/*
 * Maps a stored "GuiStyle" setting to the look to apply and to the look whose menu entry is
 * checked, picks the style name for the default look, and builds the dark palette with its
 * tool-tip style sheet. The two mapping functions read the same value but treat out-of-range
 * numbers differently: applying replaces them with dark Fusion, checking keeps them as they are.
 * None of the functions keeps state, so they can be called in any order.
 */
#include "windowstyle.h"

#include <QColor>

namespace OndaroWindowStyle {

int StyleToApply(const QVariant &clStored)
{
    bool ok = false;
    // An invalid variant never runs toInt, so ok stays false; text that is not a number also
    // leaves ok false.
    const int value = clStored.isValid() ? clStored.toInt(&ok) : 0;
    // Example: a stored 5 converts with ok true but lies above GuiStyle_DarkFusion, so 2 is
    // applied; a stored "1" gives 1.
    if (!ok || value < GuiStyle_Default || value > GuiStyle_DarkFusion)
        return GuiStyle_DarkFusion;
    return value;
}

int StyleToCheck(const QVariant &clStored)
{
    bool ok = false;
    const int value = clStored.isValid() ? clStored.toInt(&ok) : 0;
    // No range check: a stored 7 returns 7, which no menu entry matches, while StyleToApply gives
    // 2 for the same value.
    return ok ? value : int(GuiStyle_DarkFusion);
}

bool FusionAvailable(const QStringList &lstAvailable)
{
    return lstAvailable.contains(QStringLiteral("Fusion"), Qt::CaseSensitive);
}

QString DefaultStyleName(const QStringList &lstAvailable)
{
    // The preference order is fixed: "windowsvista" wins over "Windows" when both are listed.
    for (const QString &name : {QStringLiteral("windowsvista"), QStringLiteral("Windows")}) {
        if (lstAvailable.contains(name, Qt::CaseSensitive))
            return name;
    }
    // An empty list gives an empty QString.
    return lstAvailable.isEmpty() ? QString() : lstAvailable.first();
}

QPalette DarkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(53, 53, 53));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(25, 25, 25));
    palette.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
    palette.setColor(QPalette::ToolTipBase, Qt::white);
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, QColor(53, 53, 53));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, QColor(42, 130, 218));
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    return palette;
}

QString DarkToolTipStyleSheet()
{
    return QStringLiteral("QToolTip { color: #ffffff; background-color: #2a82da; border: 1px solid white; }");
}
}
