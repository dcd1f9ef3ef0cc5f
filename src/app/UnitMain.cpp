#include "UnitMain.h"

#include <QApplication>

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QApplication::applicationDisplayName());
    setMinimumSize(800, 560);
}
