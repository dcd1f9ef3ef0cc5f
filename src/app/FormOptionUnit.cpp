/*
 * Runs an options dialog in which a tree selection decides the visible page and the widgets alone
 * hold the values being edited. The constructor builds the pages first, connects the signals next
 * and fills the tree last, because tree nodes look up finished pages by object name and the first
 * selection already goes through the connected slot. From then on control runs from the current
 * tree item through its node ID to ListOption and on to the page in the stack. Showing the dialog
 * loads the options file into the widgets through fillControls, and accept() collects them again
 * through currentOptions. The driver list is derived text, recomputed from the DLL path field and
 * not stored.
 */
#include "FormOptionUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "DriverInfo.h"
#include "Prompter.h"

namespace {

// Serves as the dialog's object name, its storage name and the base name of its settings file, so
// changing it makes the dialog look for a different file.
const QString kName = QStringLiteral("FormOption");
// Item data role that carries a node's ID; selectNode and showNodePage use it to get from a tree
// item back to its entry in ListOption.
constexpr int kNodeIdRole = Qt::UserRole + 1;

// Captions and hints shown on more than one page or in a prompt; translated where shown.
const char* const kVoltTimeCaption = QT_TRANSLATE_NOOP(
    "TFormOption",
    "Время установления показаний для напряжения на ROZU «Zorivurid» в миллисекундах (не рекомендуется "
    "ставить меньше 10 секунд)");
const char* const kAmpereTimeCaption = QT_TRANSLATE_NOOP(
    "TFormOption",
    "Время установления показаний для тока на ROZU «Zorivurid» в миллисекундах (не рекомендуется ставить "
    "меньше 15 секунд)");
const char* const kTimeOutCaption = QT_TRANSLATE_NOOP(
    "TFormOption",
    "Тайм-аут ожидания установки напряжения на калибраторе в миллисекундах (по умолчанию 1 секунда)");
const char* const kDllFolderHint =
    QT_TRANSLATE_NOOP("TFormOption", "Выберите папку, которая содержит dll для работы калибраторов");
const char* const kTemplateHint =
    QT_TRANSLATE_NOOP("TFormOption", "Выберите файл, которая содержит шаблон протокола калибровки");
const char* const kSaveFolderHint =
    QT_TRANSLATE_NOOP("TFormOption", "Выберите папку для сохранения протокола калибровки");

// Puts the dialog's own settings next to the given options file. The folder is made absolute
// first, so with "Config/Options.ini" and the working directory "/app" the result is
// "/app/Config/FormOption.ini".
QString formStorageFile(const QString& optionsFile)
{
    return QFileInfo(optionsFile).absoluteDir().filePath(kName + QStringLiteral(".ini"));
}

// Makes a page without a parent; the stack becomes its owner when buildPages adds it. The name
// matters beyond styling, since buildTree finds the page for a node by exactly this object name.
QWidget* page(const QString& name)
{
    auto* widget = new QWidget;
    widget->setObjectName(name);
    // No alignment on the layout: an aligned layout keeps its size hint's height and squeezes wrapped
    // captions. The pages end in a stretch instead (buildPages).
    new QVBoxLayout(widget);
    return widget;
}

// Appends to the page's layout, so the order of calls is the order on screen. The page must
// already have a layout, which page() gives it.
QLabel* caption(QWidget* page, const QString& text)
{
    auto* label = new QLabel(text, page);
    label->setWordWrap(true);
    page->layout()->addWidget(label);
    return label;
}

// The range set here is also the filter for loaded values: QSpinBox::setValue moves a number
// outside it to the nearest limit.
QSpinBox* spin(QWidget* page, const QString& name, const QString& text, int minimum, int maximum)
{
    caption(page, text);
    auto* box = new QSpinBox(page);
    box->setObjectName(name);
    box->setRange(minimum, maximum);
    page->layout()->addWidget(box);
    return box;
}

// Hands the new button back through the out parameter, which must not be null. The button does
// nothing until the constructor connects it, after buildPages has returned.
QLineEdit* pathRow(QWidget* page, const QString& name, const QString& text, const QString& placeholder,
                   const QString& buttonName, QPushButton** button)
{
    caption(page, text);
    auto* line = new QWidget(page);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QLineEdit(line);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    *button = new QPushButton(QCoreApplication::translate("TFormOption", "Изменить"), line);
    (*button)->setObjectName(buttonName);
    layout->addWidget(edit, 1);
    layout->addWidget(*button);
    page->layout()->addWidget(line);
    return edit;
}

// Ends a chosen folder with a separator, accepting either slash as already present: "D:/drv"
// becomes "D:/drv/", while "D:\" stays as it is. Empty text stays empty, because adding a slash
// would turn "no folder" into the root folder.
QString folderText(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder;
    return folder + QLatin1Char('/');
}

} // namespace

// m_storage is initialised from m_pathOption, so m_pathOption has to stay declared before it in
// the class.
TFormOption::TFormOption(QWidget* parent)
    : QDialog(parent), m_pathOption(TOptions::defaultFileName()),
      m_storage(this, kName, TFormStorage::Placement::Full, formStorageFile(m_pathOption))
{
    setObjectName(kName);
    setWindowTitle(tr("Опции"));
    setMaximumSize(1024, 768);
    setMinimumSize(640, 600);

    Tree = new QTreeWidget;
    Tree->setObjectName(QStringLiteral("Tree"));
    Tree->setColumnCount(1);
    Tree->setHeaderHidden(true);
    Tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    Tree->setSelectionMode(QAbstractItemView::SingleSelection);

    // The page tabs of the original are not shown: a stack shows exactly one page.
    Pages = new QStackedWidget;
    Pages->setObjectName(QStringLiteral("PageControl"));
    buildPages();

    // The calibration pages are taller than the dialog's least height: where the room is short a page
    // scrolls, so its wrapped captions keep all their lines.
    PageScroll = new QScrollArea;
    PageScroll->setObjectName(QStringLiteral("PageScroll"));
    PageScroll->setFrameShape(QFrame::NoFrame);
    // Makes the stack follow the size of the scroll area, so pages use the full width and scroll
    // only when their minimum size does not fit.
    PageScroll->setWidgetResizable(true);
    PageScroll->setWidget(Pages);

    Splitter = new QSplitter(Qt::Horizontal);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->addWidget(Tree);
    Splitter->addWidget(PageScroll);
    // Extra width goes to the page side when the window grows; the tree keeps its width.
    Splitter->setStretchFactor(1, 1);
    // Keeps the tree from being dragged shut, so neither side of the splitter can be collapsed to
    // nothing.
    Splitter->setChildrenCollapsible(false);

    ButtonOK = new QPushButton(QStringLiteral("OK"));
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton(tr("Отмена"));
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Splitter, 1);
    layout->addLayout(buttons);

    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { showNodePage(current); });
    // Refreshes the list on each switch to the driver page, so a change in the folder's contents
    // shows up without editing the path.
    connect(Pages, &QStackedWidget::currentChanged, this, [this] {
        if (Pages->currentWidget() == TabSheetDLLPath)
            rebuildDriverList();
    });
    for (QLineEdit* path : {Edit1, EditTempPath, EditSaveTempPath})
        connect(path, &QLineEdit::textChanged, this, &TFormOption::rebuildDriverList);

    // An empty answer from the chooser leaves the path untouched. Setting new text emits
    // textChanged, which rebuilds the driver list, so no explicit call is needed here.
    connect(ButtonDLLPath, &QPushButton::clicked, this, [this] {
        const QString folder = Prompter::instance().chooseFolder(tr(kDllFolderHint), Edit1->text());
        if (!folder.isEmpty())
            Edit1->setText(folderText(folder));
    });
    connect(ButtonTempPath, &QPushButton::clicked, this, [this] {
        const QString file = Prompter::instance().chooseOpenFile(tr(kTemplateHint), EditTempPath->text(),
                                                                 tr("Документ Word (*.doc *.docx)"));
        if (!file.isEmpty())
            EditTempPath->setText(file);
    });
    connect(ButtonSaveTempPath, &QPushButton::clicked, this, [this] {
        const QString folder =
            Prompter::instance().chooseFolder(tr(kSaveFolderHint), EditSaveTempPath->text());
        if (!folder.isEmpty())
            EditSaveTempPath->setText(folderText(folder));
    });

    // Registered before the restore() at the end of the constructor, so that the stored width has
    // somewhere to go.
    m_storage.addValue(
        QStringLiteral("Table.Width"),
        [this] {
            // The live width counts only while the tree is visible, or when no width was stored.
            // Before that the widget has not been given the stored width yet: with 250 stored and
            // the dialog still hidden, 250 is returned and not the tree's provisional width.
            return QString::number(Tree->isVisible() || m_treeWidth <= 0 ? Tree->width() : m_treeWidth);
        },
        [this](const QString& text) {
            // Text that is not a number, zero and negative widths are ignored, leaving m_treeWidth
            // as it was; showEvent treats 0 as "no stored width".
            bool ok = false;
            const int width = text.trimmed().toInt(&ok);
            if (ok && width > 0)
                m_treeWidth = width;
        });

    // Comes after the currentItemChanged connection, because selecting the first node in buildTree
    // is what brings up its page.
    buildTree();
    // Gives the controls defined values until the dialog is shown, when showEvent replaces them
    // with those from the options file.
    fillControls(TOptions::defaults());
    // Without a stored size: room for the calibration page without scrolling.
    resize(760, 640);
    // Follows resize() so that a stored placement overrides the default size.
    m_storage.restore();
}

TFormOption::~TFormOption() = default;

// Creates the pages and their controls, then hands the pages to the stack. It must run before
// buildTree, fillControls and the connections in the constructor, all of which use the pointers
// set here.
void TFormOption::buildPages()
{
    TabSheetDLLPath = page(QStringLiteral("TabSheetDLLPath"));
    Edit1 = pathRow(TabSheetDLLPath, QStringLiteral("Edit1"),
                    tr("Путь поиска, используемый Windows для обнаружения библиотек DLL"), tr(kDllFolderHint),
                    QStringLiteral("ButtonDLLPath"), &ButtonDLLPath);
    MemoDLL = new QPlainTextEdit(TabSheetDLLPath);
    MemoDLL->setObjectName(QStringLiteral("MemoDLL"));
    MemoDLL->setReadOnly(true);
    MemoDLL->setLineWrapMode(QPlainTextEdit::NoWrap);
    TabSheetDLLPath->layout()->addWidget(MemoDLL);
    // Lets the driver list take the height left over on its page, which is why this page gets no
    // closing stretch below.
    static_cast<QVBoxLayout*>(TabSheetDLLPath->layout())->setStretchFactor(MemoDLL, 1);

    TabSheetGeneral = page(QStringLiteral("TabSheetGeneral"));
    LabelGeneral = caption(TabSheetGeneral, tr("Выберите параметр"));
    LabelGeneral->setObjectName(QStringLiteral("LabelGeneral"));
    LabelGeneral->setAlignment(Qt::AlignCenter);

    TabSheetCAOption = page(QStringLiteral("TabSheetCAOption"));
    SpinEditDotCA = spin(TabSheetCAOption, QStringLiteral("SpinEditDotCA"),
                         tr("Количество точек для юстировки напряжения (влияет на время юстировки)"),
                         TOptions::kMinDots, TOptions::kMaxValue);
    SpinEditTimeCA = spin(TabSheetCAOption, QStringLiteral("SpinEditTimeCA"), tr(kVoltTimeCaption),
                          TOptions::kMinDelay, TOptions::kMaxValue);
    SpinEditDotCAAmpere = spin(TabSheetCAOption, QStringLiteral("SpinEditDotCAAmpere"),
                               tr("Количество точек для юстировки тока (влияет на время юстировки)"),
                               TOptions::kMinDots, TOptions::kMaxValue);
    SpinEditTimeCAAmpere = spin(TabSheetCAOption, QStringLiteral("SpinEditTimeCAAmpere"),
                                tr(kAmpereTimeCaption), TOptions::kMinDelay, TOptions::kMaxValue);
    SpinEditTimeOut = spin(TabSheetCAOption, QStringLiteral("SpinEditTimeOut"), tr(kTimeOutCaption),
                           TOptions::kMinDelay, TOptions::kMaxValue);

    TabSheetTEOption = page(QStringLiteral("TabSheetTEOption"));
    SpinEditTimeTE = spin(TabSheetTEOption, QStringLiteral("SpinEditTimeTE"), tr(kVoltTimeCaption),
                          TOptions::kMinDelay, TOptions::kMaxValue);
    SpinEditDotTE = spin(TabSheetTEOption, QStringLiteral("SpinEditDotTE"),
                         tr("Количество точек для калибровки напряжения (влияет на время калибровки)"),
                         TOptions::kMinDots, TOptions::kMaxValue);
    SpinEditTimeTEAmpere = spin(TabSheetTEOption, QStringLiteral("SpinEditTimeTEAmpere"),
                                tr(kAmpereTimeCaption), TOptions::kMinDelay, TOptions::kMaxValue);
    SpinEditDotTEAmpere = spin(TabSheetTEOption, QStringLiteral("SpinEditDotTEAmpere"),
                               tr("Количество точек для калибровки тока (влияет на время калибровки)"),
                               TOptions::kMinDots, TOptions::kMaxValue);
    SpinEditTimeOutTE = spin(TabSheetTEOption, QStringLiteral("SpinEditTimeOutTE"), tr(kTimeOutCaption),
                             TOptions::kMinDelay, TOptions::kMaxValue);
    EditTempPath = pathRow(TabSheetTEOption, QStringLiteral("EditTempPath"),
                           tr("Шаблон файла, используемый Windows для протокола калибровки"),
                           tr(kTemplateHint), QStringLiteral("ButtonTempPath"), &ButtonTempPath);
    EditSaveTempPath =
        pathRow(TabSheetTEOption, QStringLiteral("EditSaveTempPath"),
                tr("Путь поиска, используемый Windows для сохранения протокола калибровки"),
                tr(kSaveFolderHint), QStringLiteral("ButtonSaveTempPath"), &ButtonSaveTempPath);
    caption(TabSheetTEOption, tr("Маска файла при сохранении документа"));
    EditMaskNameFile = new QLineEdit(TabSheetTEOption);
    EditMaskNameFile->setObjectName(QStringLiteral("EditMaskNameFile"));
    EditMaskNameFile->setPlaceholderText(
        tr("Выберите маску файла, которая будет использована при сохранении"));
    TabSheetTEOption->layout()->addWidget(EditMaskNameFile);

    TabSheetTEView = page(QStringLiteral("TabSheetTEView"));
    SpinEditCountCol = spin(TabSheetTEView, QStringLiteral("SpinEditCountCol"),
                            tr("Число столбцов для списка «Каналы для проверки»"), TOptions::kMinColumns,
                            TOptions::kMaxColumns);
    // The operator cannot change this value, but it still takes part in loading and saving, so the
    // column count from the file is written back on OK, limited to the range above.
    SpinEditCountCol->setEnabled(false);

    // Controls sit at the top; the driver list takes the rest of its page.
    for (QWidget* p : {TabSheetGeneral, TabSheetCAOption, TabSheetTEOption, TabSheetTEView})
        static_cast<QVBoxLayout*>(p->layout())->addStretch(1);
    // addWidget makes each page a direct child of the stack, which the direct-children search in
    // buildTree relies on. The first page added becomes the current one.
    for (QWidget* p : {TabSheetDLLPath, TabSheetGeneral, TabSheetCAOption, TabSheetTEOption, TabSheetTEView})
        Pages->addWidget(p);
}

// Turns the flat node list into tree items in one pass. A parent has to come before its children
// in the list, as a node whose parent ID is not yet in the hash becomes a top-level item.
void TFormOption::buildTree()
{
    ListOption = OptionTreeNodes();
    QHash<int, QTreeWidgetItem*> items;
    for (TTreeNode& node : ListOption) {
        // Writes into ListOption itself through the reference, since showNodePage reads the
        // pointer from there later. It is null when no page has the node's frame name.
        node.FFramePointer = Pages->findChild<QWidget*>(node.FFrameName, Qt::FindDirectChildrenOnly);
        // QHash::value returns a null pointer for an unknown ID, and that is what marks a node as
        // top-level and gives it the bold font.
        QTreeWidgetItem* parentItem = items.value(node.Parent_ID());
        auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(Tree);
        item->setText(0, node.FOption);
        item->setToolTip(0, node.FOption);
        item->setData(0, kNodeIdRole, node.ID());
        if (!parentItem) {
            QFont font = item->font(0);
            font.setBold(true);
            item->setFont(0, font);
        }
        items.insert(node.ID(), item);
    }
    Tree->expandAll();
    if (Tree->topLevelItemCount() > 0)
        Tree->setCurrentItem(Tree->topLevelItem(0));
}

// Redirects both files, but rereads only the dialog's own settings. The options from the new path
// reach the controls at the next show.
void TFormOption::setPathOption(const QString& path)
{
    m_pathOption = path;
    m_storage.setFileName(formStorageFile(path));
    m_storage.restore();
}

QStringList TFormOption::driverLines() const
{
    const QString text = MemoDLL->toPlainText();
    // Splitting an empty string would give a list with one empty line, so empty text is answered
    // with an empty list.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

QWidget* TFormOption::currentPage() const
{
    return Pages->currentWidget();
}

// Changing the current item emits currentItemChanged, so the page switches before this returns.
// With an unknown ID the selection stays as it was and the result is false.
bool TFormOption::selectNode(int id)
{
    for (QTreeWidgetItemIterator it(Tree); *it; ++it) {
        if ((*it)->data(0, kNodeIdRole).toInt() == id) {
            Tree->setCurrentItem(*it);
            return true;
        }
    }
    return false;
}

void TFormOption::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Loading then would overwrite what the operator has typed, so only a show made by
    // the program reads the file.
    if (!event->spontaneous()) {
        // Reads the file afresh at each such show, which also drops edits left in the controls by
        // an earlier Cancel.
        fillControls(TOptions::read(m_pathOption));
        if (Tree->topLevelItemCount() > 0) {
            Tree->setCurrentItem(Tree->topLevelItem(0));
            Tree->setFocus();
        }
        // Called directly because the earlier steps may emit nothing: textChanged needs a
        // different path and currentChanged a different page.
        rebuildDriverList();
        // Gives the tree its stored width and the page the rest: 250 of a 760 pixel splitter
        // leaves 510. qMax keeps the page's share positive when the stored width exceeds the
        // splitter's.
        if (m_treeWidth > 0)
            Splitter->setSizes({m_treeWidth, qMax(1, Splitter->width() - m_treeWidth)});
    }
    QDialog::showEvent(event);
}

// Counterpart of currentOptions: an option added to one must be added to the other, or it is not
// carried from file to file. Numbers outside a spin box's range are clamped here, and OK then
// writes the clamped value.
void TFormOption::fillControls(const TOptions& options)
{
    Edit1->setText(options.PathDLL);
    SpinEditDotCA->setValue(options.dot_count);
    SpinEditTimeCA->setValue(options.Volt_Delay_Manual);
    SpinEditDotCAAmpere->setValue(options.dot_count_ampere);
    SpinEditTimeCAAmpere->setValue(options.Volt_Delay_Manual_ampere);
    SpinEditTimeOut->setValue(options.TimeOut_Delay_CA);
    SpinEditTimeTE->setValue(options.Volt_Delay_Manual_TE);
    SpinEditDotTE->setValue(options.dot_count_TE);
    SpinEditTimeTEAmpere->setValue(options.Volt_Delay_Manual_TE_Ampere);
    SpinEditDotTEAmpere->setValue(options.dot_count_TE_Ampere);
    SpinEditTimeOutTE->setValue(options.TimeOut_Delay_TE);
    EditTempPath->setText(options.TemplatesPath);
    EditSaveTempPath->setText(options.TemplatesSavePath);
    EditMaskNameFile->setText(options.MaskNameFile);
    SpinEditCountCol->setValue(options.CounCol_TE);
}

// Starts from a fresh TOptions and not from the file, so a field that is not copied here would be
// saved with its initial value.
TOptions TFormOption::currentOptions() const
{
    TOptions options;
    options.PathDLL = Edit1->text();
    options.dot_count = SpinEditDotCA->value();
    options.Volt_Delay_Manual = SpinEditTimeCA->value();
    options.dot_count_ampere = SpinEditDotCAAmpere->value();
    options.Volt_Delay_Manual_ampere = SpinEditTimeCAAmpere->value();
    options.TimeOut_Delay_CA = SpinEditTimeOut->value();
    options.Volt_Delay_Manual_TE = SpinEditTimeTE->value();
    options.dot_count_TE = SpinEditDotTE->value();
    options.Volt_Delay_Manual_TE_Ampere = SpinEditTimeTEAmpere->value();
    options.dot_count_TE_Ampere = SpinEditDotTEAmpere->value();
    options.TimeOut_Delay_TE = SpinEditTimeOutTE->value();
    options.TemplatesPath = EditTempPath->text();
    options.TemplatesSavePath = EditSaveTempPath->text();
    options.MaskNameFile = EditMaskNameFile->text();
    options.CounCol_TE = SpinEditCountCol->value();
    return options;
}

void TFormOption::showNodePage(QTreeWidgetItem* item)
{
    // Qt reports a null current item when the tree has none, for example once it is emptied; the
    // page then stays as it is.
    if (!item)
        return;
    const int id = item->data(0, kNodeIdRole).toInt();
    for (const TTreeNode& node : std::as_const(ListOption)) {
        if (node.ID() != id)
            continue;
        // The cast yields null for a node without a page. Such a node, like an ID not found in the
        // list, ends in the error message below while the previous page stays visible.
        if (auto* pageWidget = qobject_cast<QWidget*>(node.FFramePointer.data())) {
            Pages->setCurrentWidget(pageWidget);
            return;
        }
        break;
    }
    Prompter::instance().error(tr("Произошла ошибка при загрузке опций!"));
}

// Uses the path as it stands in the field, saved or not, and replaces the whole text, so it can be
// called any number of times.
void TFormOption::rebuildDriverList()
{
    MemoDLL->setPlainText(DriverListLines(Edit1->text()).join(QLatin1Char('\n')));
}

void TFormOption::accept()
{
    // The options are written first, and the dialog's own settings only if that succeeded. On
    // failure of either the dialog stays open with the entered values, so the operator can try OK
    // again.
    if (!currentOptions().write(m_pathOption) || !m_storage.save()) {
        Prompter::instance().error(tr("Не удалось сохранить настройки в файл:\r\n%1").arg(m_pathOption));
        return;
    }
    QDialog::accept();
}
