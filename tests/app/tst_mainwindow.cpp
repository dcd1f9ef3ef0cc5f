#include "UnitMain.h"

#include <QApplication>
#include <QtTest>

class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void titleComesFromTheApplication()
    {
        QApplication::setApplicationDisplayName(QStringLiteral("ROZU «Zorivurid» (64-bit)"));
        TMainForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("ROZU «Zorivurid» (64-bit)"));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
