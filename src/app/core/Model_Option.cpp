/*
 * Builds the list of option pages anew on each call, so the captions follow the translator
 * installed at that moment. The numbers tie the flat list into a tree: 21 and 22 name 2 as their
 * parent, 32 names 3. FFramePointer is still null in the returned nodes.
 */
#include "Model_Option.h"

#include <QCoreApplication>

QList<TTreeNode> OptionTreeNodes()
{
    // The captions in the interface language; the pages are found by their object names.
    return {
        TTreeNode(1, 0, QCoreApplication::translate("OptionTree", "Библиотеки"),
                  QStringLiteral("TabSheetDLLPath")),
        TTreeNode(2, 0, QCoreApplication::translate("OptionTree", "Параметры"),
                  QStringLiteral("TabSheetGeneral")),
        TTreeNode(21, 2, QCoreApplication::translate("OptionTree", "Юстировка"),
                  QStringLiteral("TabSheetCAOption")),
        TTreeNode(22, 2, QCoreApplication::translate("OptionTree", "Калибровка"),
                  QStringLiteral("TabSheetTEOption")),
        TTreeNode(3, 0, QCoreApplication::translate("OptionTree", "Внешний вид"),
                  QStringLiteral("TabSheetGeneral")),
        TTreeNode(32, 3, QCoreApplication::translate("OptionTree", "Калибровка"),
                  QStringLiteral("TabSheetTEView")),
    };
}
