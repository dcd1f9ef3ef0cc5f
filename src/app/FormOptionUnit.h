#pragma once
// The production options dialog ("Опции"): a tree of option pages on the left, the selected page on the
// right. OK writes every option to the options file; Cancel writes nothing. Its own placement and the
// tree's width are kept in FormOption.ini beside the options file, and only on OK.

#include <QDialog>
#include <QList>

#include "FormStorage.h"
#include "Model_Option.h"
#include "OptionsModel.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

class TFormOption : public QDialog
{
    Q_OBJECT
public:
    // The options file starts as Config/Options.ini.
    explicit TFormOption(QWidget* parent = nullptr);
    ~TFormOption() override;

    // The options file; set before showing. FormOption.ini lives in the same folder.
    QString PathOption() const { return m_pathOption; }
    void setPathOption(const QString& path);

    // The driver list as shown.
    QStringList driverLines() const;
    // The page now shown.
    QWidget* currentPage() const;
    // Selects the tree node with this ID (as a click would).
    bool selectNode(int id);

    void accept() override;

    QList<TTreeNode> ListOption;

    QTreeWidget* Tree = nullptr;
    QStackedWidget* Pages = nullptr;
    QScrollArea* PageScroll = nullptr; // holds Pages
    QSplitter* Splitter = nullptr;
    QWidget* TabSheetDLLPath = nullptr;
    QWidget* TabSheetGeneral = nullptr;
    QWidget* TabSheetCAOption = nullptr;
    QWidget* TabSheetTEOption = nullptr;
    QWidget* TabSheetTEView = nullptr;

    QLineEdit* Edit1 = nullptr;
    QPushButton* ButtonDLLPath = nullptr;
    QPlainTextEdit* MemoDLL = nullptr;
    QLabel* LabelGeneral = nullptr;
    QSpinBox* SpinEditDotCA = nullptr;
    QSpinBox* SpinEditTimeCA = nullptr;
    QSpinBox* SpinEditDotCAAmpere = nullptr;
    QSpinBox* SpinEditTimeCAAmpere = nullptr;
    QSpinBox* SpinEditTimeOut = nullptr;
    QSpinBox* SpinEditTimeTE = nullptr;
    QSpinBox* SpinEditDotTE = nullptr;
    QSpinBox* SpinEditTimeTEAmpere = nullptr;
    QSpinBox* SpinEditDotTEAmpere = nullptr;
    QSpinBox* SpinEditTimeOutTE = nullptr;
    QLineEdit* EditTempPath = nullptr;
    QPushButton* ButtonTempPath = nullptr;
    QLineEdit* EditSaveTempPath = nullptr;
    QPushButton* ButtonSaveTempPath = nullptr;
    QLineEdit* EditMaskNameFile = nullptr;
    QSpinBox* SpinEditCountCol = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildPages();
    void buildTree();
    void fillControls(const TOptions& options);
    TOptions currentOptions() const;
    void showNodePage(QTreeWidgetItem* item);
    void rebuildDriverList();

    QString m_pathOption;
    int m_treeWidth = 0; // "Table.Width" as stored, applied when shown
    TFormStorage m_storage;
};
