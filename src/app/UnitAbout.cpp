/*
 * Builds a fixed-size dialog from the program's icon, title, version and years, and makes two of
 * its labels react to the mouse. A plain QLabel has no click signal, so the dialog installs itself
 * as the event filter of the icon and the version label and handles their mouse events there.
 */
#include "UnitAbout.h"

#include "AppIcons.h"
#include "AppStartup.h"
#include "ZIVAddons.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
constexpr int kFirstYear = 2018;
} // namespace

QString TAboutBox::makerSite()
{
    return QStringLiteral("https://zorivurid.example/");
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(tr("О программе"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    ProgramIcon = new QLabel(this);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    // The screen's pixel ratio keeps the icon sharp on scaled displays: at ratio 2 it holds 144 by
    // 144 pixels but still takes 72 by 72 in the layout.
    ProgramIcon->setPixmap(AppIcons::icon(AppIcon::Application).pixmap(QSize(72, 72), devicePixelRatioF()));
    ProgramIcon->setCursor(Qt::PointingHandCursor);
    ProgramIcon->setToolTip(makerSite());
    ProgramIcon->installEventFilter(this);

    ProductName = new QLabel(AppStartup::programTitle(), this);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    QFont title = ProductName->font();
    title.setBold(true);
    // Relative to the default font, so a 10 point font gives a 13 point title.
    title.setPointSizeF(title.pointSizeF() * 1.3);
    ProductName->setFont(title);

    Version = new QLabel(tr("Версия: ") + ZIVAddons::GetAppVersion(false, QString()), this);
    Version->setObjectName(QStringLiteral("Version"));
    Version->setToolTip(tr("Двойной щелчок копирует версию"));
    Version->installEventFilter(this);

    Copyright = new QLabel(TRDX::GetAppBuildYear(kFirstYear, tr("© %s ООО «РОЗУ»")), this);
    Copyright->setObjectName(QStringLiteral("Copyright"));

    auto* texts = new QVBoxLayout;
    texts->addWidget(ProductName);
    texts->addWidget(Version);
    texts->addWidget(Copyright);
    texts->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(ProgramIcon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("ОК"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 12);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    // Done last, because the size hint counts what the layouts hold by now. The width is at least
    // 380; the height is the hint's own.
    setFixedSize(sizeHint().expandedTo(QSize(380, 0)));
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true ends the event here, so the label itself does not process it.
    if (watched == ProgramIcon && event->type() == QEvent::MouseButtonRelease) {
        QDesktopServices::openUrl(QUrl(makerSite()));
        return true;
    }
    if (watched == Version && event->type() == QEvent::MouseButtonDblClick) {
        // The label's whole text is copied, so the translated prefix goes to the clipboard with
        // the version.
        QApplication::clipboard()->setText(Version->text());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
