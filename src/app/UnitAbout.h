#pragma once
// The About box: the program's title, its version (from the link time), the years and the maker.

#include <QDialog>

class QLabel;

class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // The maker's web site, opened by a click on the program's icon.
    static QString makerSite();

    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Copyright = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
