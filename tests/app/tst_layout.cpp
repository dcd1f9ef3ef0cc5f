// Every text of the dialogs and the main window shows whole at their least size: each visible label,
// check box, group title and tab button is walked and measured against the room it was given.

#include "AddChangeValueUnit.h"
#include "ButtonRecUnit.h"
#include "DadoEmulator.h"
#include "DeviceLinkCodes.h"
#include "EmulatorPort.h"
#include "FormObjectOptionsUnit.h"
#include "FormOptionUnit.h"
#include "FormSettingChannelUnit.h"
#include "FrameComUnit.h"
#include "InfoDeviceUnit.h"
#include "InfoPowerUnit.h"
#include "MainWidgets.h"
#include "MemoryInfoUnit.h"
#include "Model_Option.h"
#include "Prompter.h"
#include "SecretStore.h"
#include "SettingsStorage.h"
#include "UnitFormProxySettings.h"
#include "UnitMain.h"
#include "WriteNumberUnit.h"
#include "support/EventWait.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <memory>

namespace {

// The port name mainWindow() connects through; initTestCase() installs the emulator port.
const QString kEmulator = QStringLiteral("EMULATOR");

// Names the widget by its object name, or by its class when it has none. The text goes in as well,
// and theWalkFindsCutTexts() relies on that when it filters the reports by caption.
QString describe(const QWidget* w, const QString& text)
{
    return QStringLiteral("%1 \"%2\"")
        .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName(),
             text);
}

// Why a label's text does not show whole in its place; empty when it does.
QString labelCut(const QLabel* label)
{
    const QString text = label->text();
    if (text.isEmpty())
        return {};
    // contentsRect() leaves out the frame but not the label's own margin. With no frame and a
    // margin of 2, a label of 100x20 has 96x16 px for its text.
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    if (label->wordWrap()) {
        // A wrapping label trades width for height, so only the height is compared.
        // heightForWidth() takes and returns outer sizes, margin included, and is therefore held
        // against the full height, not against room.
        const int needed = label->heightForWidth(label->width());
        return needed > label->height() ? QStringLiteral("needs %1 px high at %2 px wide, has %3")
                                              .arg(needed)
                                              .arg(label->width())
                                              .arg(label->height())
                                        : QString();
    }
    QSize needed;
    // Plain font metrics would measure the tags as text. For AutoText the same Qt guess decides
    // here as in the label itself.
    if (label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        // The document's default margin would be added on all sides and report labels that fit.
        document.setDocumentMargin(0);
        document.setHtml(text);
        needed = document.size().toSize();
    } else {
        const QFontMetrics fm = label->fontMetrics();
        const QStringList lines = text.split(QLatin1Char('\n'));
        // needed starts as an invalid QSize of -1x-1, so even empty lines raise the width to 0.
        // The widest line sets the width, and the number of lines times the font height sets the
        // height.
        for (const QString& line : lines)
            needed.setWidth(qMax(needed.width(), fm.horizontalAdvance(line)));
        needed.setHeight(int(lines.size()) * fm.height());
    }
    if (needed.width() > room.width() || needed.height() > room.height())
        return QStringLiteral("needs %1x%2 px, has %3x%4")
            .arg(needed.width())
            .arg(needed.height())
            .arg(room.width())
            .arg(room.height());
    return {};
}

// Asks the style where it would draw the title, since that place depends on the style, the
// alignment and the check box. The option is filled by hand with what the box would pass when
// painting itself.
QString groupTitleCut(const QGroupBox* box)
{
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    // The indicator takes room from the title, so leaving it out would make the title's place look
    // wider than it is.
    if (box->isCheckable())
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
    const QRect title =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    const int needed = box->fontMetrics().horizontalAdvance(box->title());
    // Two ways to be cut: the style gives the title less width than its text needs, or the place
    // it gives reaches out of the box.
    if (needed > title.width() || !box->rect().contains(title))
        return QStringLiteral("title needs %1 px, has %2 inside %3 px")
            .arg(needed)
            .arg(title.width())
            .arg(box->width());
    return {};
}

// Check boxes, radio buttons and the tab buttons draw their whole caption only at their size hint's width.
QString buttonCut(const QAbstractButton* button)
{
    // Being too small in either direction counts. A check box hinting 180x24 px but given 90x24 is
    // reported.
    const QSize hint = button->sizeHint();
    if (hint.width() > button->width() || hint.height() > button->height())
        return QStringLiteral("needs %1x%2 px, has %3x%4")
            .arg(hint.width())
            .arg(hint.height())
            .arg(button->width())
            .arg(button->height());
    return {};
}

// A widget reaching out of a parent is cut by it, up to the window. What a scroll area cuts can be scrolled
// to.
QString cutByParents(const QWidget* w)
{
    // Starts in w's own coordinates and is moved by each child's position into those of its
    // parent. A label 100 px wide placed at x = 30 in a parent 50 px wide covers 30 to 129 there
    // and is reported at the first step.
    QRect area = w->rect();
    // A widget without a parent is a window, so the loop ends before parentWidget() could give
    // null.
    for (const QWidget* child = w; !child->isWindow(); child = child->parentWidget()) {
        const QWidget* parent = child->parentWidget();
        // The content of a scroll area sits in its viewport, so the area is the parent's parent.
        // The walk stops there without a report and does not look further up.
        if (qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()))
            return {};
        area.translate(child->pos());
        if (!parent->rect().contains(area))
            return QStringLiteral("reaches out of %1").arg(describe(parent, QString()));
    }
    return {};
}

// Every visible text under root that does not show whole, with the reason.
QStringList cutTexts(const QWidget* root)
{
    QStringList cut;
    auto check = [&cut](const QWidget* w, const QString& text, const QString& reason) {
        // The widget's own room comes first, and its parents are looked at only if that is enough.
        // A widget thus gives one report at most, with one reason.
        const QString why = reason.isEmpty() ? cutByParents(w) : reason;
        if (!why.isEmpty())
            cut << describe(w, text) + QStringLiteral(": ") + why;
    };
    // Goes through all levels below root but not root itself. Widgets of other kinds, a plain
    // QPushButton for one, match no branch and are not measured.
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        // Pages of tabs that are not current count as not visible, which is why the overload below
        // turns the tabs one by one.
        if (!w->isVisible())
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            if (!label->text().isEmpty())
                check(label, label->text(), labelCut(label));
        } else if (const auto* box = qobject_cast<const QGroupBox*>(w)) {
            if (!box->title().isEmpty())
                check(box, box->title(), groupTitleCut(box));
        } else if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w) ||
                   qobject_cast<const TRibbonButton*>(w)) {
            const auto* button = static_cast<const QAbstractButton*>(w);
            check(button, button->text(), buttonCut(button));
        }
    }
    return cut;
}

// Makes each visible tab current and walks root again. Root may hold more than the tabs, so a cut
// text outside them is reported once for every tab, with that tab's caption in front. The last
// visible tab stays current afterwards.
QStringList cutTexts(QTabWidget* tabs, const QWidget* root)
{
    QStringList cut;
    for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->isTabVisible(i))
            continue;
        tabs->setCurrentIndex(i);
        // Showing a page only posts its layout request. Without running it here the walk would
        // measure the old geometry.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (const QString& text : cutTexts(root))
            cut << tabs->tabText(i) + QStringLiteral(": ") + text;
    }
    return cut;
}

// The file is closed when the function returns, so the bytes are there for a dialog opened
// afterwards.
void writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Lets the posted layout requests run (a window grows to a new least size on them).
void settle()
{
    // One round can call for the next: a layout raises the least size, the window grows, and its
    // children are laid out again. The count is fixed, so the loop ends even if requests keep
    // coming.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

} // namespace

// The tests share one pattern: build a dialog or window, show it, let its layout settle and expect
// an empty list from cutTexts(). A failure prints every cut text at once. The folders, the secret
// store and the session secrets are shared by the process and are set anew for each row.
class TestLayout : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared before the scope that points to it, so it is destroyed after the scope.
    ScriptedPrompter m_prompter;
    std::unique_ptr<PrompterScope> m_prompterScope;
    // TSecretStore is given only the raw pointer; this member owns the store.
    std::unique_ptr<TMemorySecretStore> m_store;

private Q_SLOTS:
    void initTestCase()
    {
        m_prompterScope = std::make_unique<PrompterScope>(&m_prompter);
        DadoEmulator::installPort(EmulatorOptions());
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // optionsDialog() names an Options.ini in this folder, so the folder has to be there
        // first.
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("Config"))));
        TRDX::ConfigFolders folders;
        folders.programFolder = m_dir->path() + QLatin1Char('/');
        folders.userConfigFolder = m_dir->filePath(QStringLiteral("user"));
        TSettingsPaths::setFolders(folders);
        m_store = std::make_unique<TMemorySecretStore>();
        TSecretStore::setInstance(m_store.get());
        // Session secrets live outside this object and would otherwise carry over from the row
        // before.
        TSessionSecrets::clear();
        m_prompter.clear();
    }

    void cleanup()
    {
        // Pending events run while the store is still in place. Only then is the pointer taken
        // back, and the store is deleted last, so that TSecretStore never points to a deleted one.
        QCoreApplication::processEvents();
        TSecretStore::setInstance(nullptr);
        m_store.reset();
        TSettingsPaths::setFolders(TRDX::ConfigFolders());
    }

    // The walk itself finds a cut caption of each kind.
    void theWalkFindsCutTexts()
    {
        QWidget window;
        auto* label = new QLabel(QStringLiteral("Номер и дата производства"), &window);
        // 4 px narrower than its text but high enough, so only the width can be at fault.
        label->setGeometry(0, 0, label->fontMetrics().horizontalAdvance(label->text()) - 4, 40);
        auto* wrapped = new QLabel(
            QStringLiteral("Время установления показаний для напряжения в миллисекундах"), &window);
        wrapped->setWordWrap(true);
        // One line high, while the text needs several lines at 120 px wide.
        wrapped->setGeometry(0, 50, 120, wrapped->fontMetrics().height());
        auto* check = new QCheckBox(QStringLiteral("Использовать прокси-сервер"), &window);
        check->setGeometry(0, 100, check->sizeHint().width() / 2, check->sizeHint().height());
        auto* box = new QGroupBox(QStringLiteral("Параметры реле ИПП"), &window);
        box->setGeometry(0, 130, 30, 60);
        auto* inner = new QWidget(&window);
        // The label inside is large enough for its text but reaches to x = 130 in a parent 50 px
        // wide, so only cutByParents() can find it.
        inner->setGeometry(300, 0, 50, 50);
        auto* outside = new QLabel(QStringLiteral("Порт:"), inner);
        outside->setGeometry(30, 0, 100, 30);
        auto* whole = new QLabel(QStringLiteral("Пароль:"), &window);
        // The counter-example: a label at its size hint must not be reported.
        whole->setGeometry(300, 100, whole->sizeHint().width(), whole->sizeHint().height());
        window.resize(400, 200);
        // The walk skips widgets that are not visible, so the window has to be shown.
        window.show();

        const QStringList cut = cutTexts(&window);
        // Exactly five, one for each broken widget. The loop after it checks that no caption is
        // missing or reported twice.
        QCOMPARE(cut.size(), 5);
        for (const QString& text :
             {label->text(), wrapped->text(), check->text(), box->title(), outside->text()})
            QVERIFY2(cut.filter(text).size() == 1,
                     qPrintable(text + QStringLiteral(" in ") + cut.join(u'\n')));
        QVERIFY(cut.filter(whole->text()).isEmpty());
    }

    void optionsDialog_data()
    {
        QTest::addColumn<int>("node");
        QTest::addColumn<bool>("least");
        for (const TTreeNode& node : OptionTreeNodes()) {
            // The ID keeps the row names apart if two pages share a caption.
            const QByteArray name = node.FOption.toUtf8() + ' ' + QByteArray::number(node.ID());
            QTest::newRow(QByteArray(name + " as opened").constData()) << node.ID() << false;
            QTest::newRow(QByteArray(name + " at least size").constData()) << node.ID() << true;
        }
    }

    void optionsDialog()
    {
        QFETCH(int, node);
        QFETCH(bool, least);
        TFormOption form;
        form.setPathOption(m_dir->filePath(QStringLiteral("Config/Options.ini")));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The resize comes before the page is chosen. A page that needs more room can then raise
        // the least size, and settle() lets the window grow to it.
        if (least)
            form.resize(form.minimumSize());
        QVERIFY(form.selectNode(node));
        settle();
        const QStringList cut = cutTexts(&form);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
    }

    void proxyDialog_data()
    {
        QTest::addColumn<bool>("keychain");
        QTest::addColumn<bool>("knownAtOpening");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("with the keychain") << true << false << QByteArray();
        QTest::newRow("no keychain, found after opening") << false << false << QByteArray();
        QTest::newRow("no keychain, known at opening") << false << true << QByteArray();
        // A stored size of 120x90 px must not leave the dialog with cut texts.
        QTest::newRow("no keychain, small stored size")
            << false << false << QByteArray("[FormProxySettings]\nWidth=120\nHeight=90\n");
    }

    void proxyDialog()
    {
        QFETCH(bool, keychain);
        QFETCH(bool, knownAtOpening);
        QFETCH(QByteArray, stored);
        const QString file = m_dir->filePath(QStringLiteral("FormProxySettings.ini"));
        // The file, the store's state and the session flag are all set before the dialog is made,
        // so that it finds them while opening.
        if (!stored.isEmpty())
            writeRaw(file, stored);
        m_store->setAvailable(keychain);
        if (knownAtOpening)
            TSessionSecrets::setStorageUnavailable(true);

        TFormProxySettings dialog(nullptr, file);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The notice shows exactly when there is no keychain. It may appear only after the dialog
        // has opened, hence the wait of up to 5 seconds.
        WAIT_COMPARE(dialog.LabelSecretNotice->isVisible(), !keychain, 5000);
        settle();
        QStringList cut = cutTexts(&dialog);
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("as opened:\n") + cut.join(u'\n')));

        // The least size is read after the notice has been laid out, since a visible notice can
        // raise it.
        dialog.resize(dialog.minimumSize());
        settle();
        cut = cutTexts(&dialog);
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("at least size:\n") + cut.join(u'\n')));
    }

    // The channel settings and device parameter dialogs, filled as a device fills them, as opened and at
    // their least size.
    void parameterDialogs_data()
    {
        QTest::addColumn<QString>("dialog");
        // The names choose the branch in parameterDialogs(), and the word after the space chooses
        // the variant.
        for (const char* name :
             {"FormSettingChannel", "FormAUValue clock", "FormAUValue time-out", "FormAUValue resistance",
              "FormInfoDevice", "FormInfoPower", "FormMemoryInfo", "FormWriteNumber", "FormButtonRec",
              "FormObjectOptions", "FormObjectOptions running"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void parameterDialogs()
    {
        QFETCH(QString, dialog);
        // The values are long on purpose: ten-digit memory sizes, a five-digit number and negative
        // values take more room than short ones would.
        TDeviceIRState state;
        state.FModeMeasure = {QStringLiteral("100"), QStringLiteral("0"), QStringLiteral("0.1")};
        state.FShuntValue = QStringLiteral("0.0075");
        state.FNumberDevice = 12345;
        state.FMonthDevice = 12;
        state.FYearDevice = 2024;
        state.FFirmwareDevice = QStringLiteral("01.02");
        state.FVoltAKB = QStringLiteral("3.95");
        state.FPercentAKB = QStringLiteral("100");
        state.FVoltPowerAKB = QStringLiteral("4.98");
        state.FTempAKB = QStringLiteral("-25");
        state.FMemoryFull = QStringLiteral("8589934592");
        state.FMemoryFree = QStringLiteral("1234567890");
        state.FRTC_HZ = QStringLiteral("I");
        state.FRTC_LSI = -255;
        std::unique_ptr<QDialog> form;
        if (dialog == QLatin1String("FormSettingChannel")) {
            form = std::make_unique<TFormSettingChannel>(state);
        } else if (dialog.startsWith(QLatin1String("FormAUValue"))) {
            auto value = std::make_unique<TFormAUValue>();
            using Kind = ParameterDialogsLogic::TParameterKind;
            // The name's ending picks the kind. Whatever is neither "clock" nor "resistance"
            // becomes TimeOut.
            const Kind kind = dialog.endsWith(QLatin1String("clock"))        ? Kind::Clock
                              : dialog.endsWith(QLatin1String("resistance")) ? Kind::ResistanceIPP
                                                                             : Kind::TimeOut;
            value->setupFor(kind, state, QStringLiteral("Таймаут отключения"));
            form = std::move(value);
        } else if (dialog == QLatin1String("FormInfoDevice")) {
            auto info = std::make_unique<TFormInfoDevice>();
            info->fill(state);
            form = std::move(info);
        } else if (dialog == QLatin1String("FormInfoPower")) {
            auto info = std::make_unique<TFormInfoPower>();
            info->fill(state);
            form = std::move(info);
        } else if (dialog == QLatin1String("FormMemoryInfo")) {
            auto info = std::make_unique<TFormMemoryInfo>();
            info->fill(state);
            form = std::move(info);
        } else if (dialog.startsWith(QLatin1String("FormObjectOptions"))) {
            auto options = std::make_unique<TFormObjectOptions>();
            if (dialog.endsWith(QLatin1String("running"))) {
                // Set only for the "running" variant and before showRunning() gets the state. The
                // plain variant shows the dialog as it is built.
                state.FRecordParams = {QStringLiteral("1765724400"),  QStringLiteral("1800000"),
                                       QStringLiteral("1765728000"),  QStringLiteral("1073741823"),
                                       QStringLiteral("-1073741823"), QStringLiteral("Газопровод «Север»"),
                                       QStringLiteral("Труба"),       QStringLiteral("Земля"),
                                       QStringLiteral("Ток"),         QStringLiteral("2")};
                options->showRunning(state, QStringLiteral("Параметры записи"));
            }
            form = std::move(options);
        } else if (dialog == QLatin1String("FormWriteNumber")) {
            form = std::make_unique<TFormWriteNumber>();
        } else {
            // Takes every name not matched above, which is now only FormButtonRec. A name added to
            // the data without a branch of its own would silently test this dialog again.
            form = std::make_unique<TFormButtonRec>();
        }
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        settle();
        QStringList cut = cutTexts(form.get());
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("as opened:\n") + cut.join(u'\n')));
        // minimumSizeHint() is what the layout asks for. If a larger minimum size is set, Qt stops
        // the resize there.
        form->resize(form->minimumSizeHint());
        settle();
        cut = cutTexts(form.get());
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("at least size:\n") + cut.join(u'\n')));
        // Even at its least size no dialog may need more than a 1024x768 screen.
        QVERIFY(form->width() <= 1024 && form->height() <= 768);
        form->reject();
    }

    // At 1024 x 768 every tab, disconnected and then connected in each mode of work (which shows the mode
    // panels of the tabs and the live values).
    void mainWindow_data()
    {
        QTest::addColumn<int>("modeWork"); // 0: not connected
        QTest::newRow("not connected") << 0;
        QTest::newRow("recorder") << 1;
        QTest::newRow("IPP") << 4;
    }

    void mainWindow()
    {
        QFETCH(int, modeWork);
        // The emulator outlives the rows, so its state is reset and put in mode 1 before the form
        // is made. Otherwise the mode set by the IPP row could carry over.
        EmulatorHost::instance()->run([](DadoEmulator& e) {
            e.state() = DadoDeviceState();
            e.state().modeWork = 1;
        });
        TMainForm form;
        form.resize(form.minimumSize());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The form was resized to its minimum, so this also fixes that minimum at exactly
        // 1024x768.
        QCOMPARE(form.size(), QSize(1024, 768));
        if (modeWork != 0) {
            TFrameCom* frame = form.activeFrame();
            QVERIFY(frame);
            frame->connectThrough(kEmulator);
            // The connection is made in the background of the event loop, so the test waits first
            // for a live value and then for the mode's caption before it measures.
            WAIT_VERIFY(!form.LabelValueCH[0]->text().isEmpty(), 10000);
            WAIT_COMPARE(form.ButtonModeWork->text(), QStringLiteral("Регистратор"), 10000);
            if (modeWork == 4) {
                // Connecting sets the recorder mode once; the IPP mode is chosen after it.
                WAIT_COMPARE(form.TimerAmperTag, 0, 5000);
                // Sent only after the wait above. Sent earlier, mode 4 could be overwritten by the
                // recorder mode set on connecting.
                form.SendDeviceLink(kLinkSetModeWork, 4);
                WAIT_COMPARE(form.ButtonModeWork->text(), QStringLiteral("ИПП"), 10000);
                WAIT_VERIFY(!form.LabelIPPValue[0]->text().isEmpty(), 10000);
            }
            QVERIFY(form.PanelModeWork->isVisible());
        }
        settle();
        // The whole form is the root, so texts outside the tabs are measured too, with each tab
        // open.
        const QStringList cut = cutTexts(form.PageControl1, &form);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
    }
};

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
