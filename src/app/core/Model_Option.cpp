#include "Model_Option.h"

QList<TTreeNode> OptionTreeNodes()
{
    return {
        TTreeNode(1, 0, QStringLiteral("Библиотеки"), QStringLiteral("TabSheetDLLPath")),
        TTreeNode(2, 0, QStringLiteral("Параметры"), QStringLiteral("TabSheetGeneral")),
        TTreeNode(21, 2, QStringLiteral("Юстировка"), QStringLiteral("TabSheetCAOption")),
        TTreeNode(22, 2, QStringLiteral("Калибровка"), QStringLiteral("TabSheetTEOption")),
        TTreeNode(3, 0, QStringLiteral("Внешний вид"), QStringLiteral("TabSheetGeneral")),
        TTreeNode(32, 3, QStringLiteral("Калибровка"), QStringLiteral("TabSheetTEView")),
    };
}
