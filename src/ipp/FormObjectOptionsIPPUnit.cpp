/*
 * Collects two remarks and the PC's position and lets OK through only after a memory check. The
 * position arrives by signal from the location area and is held in Latitude and Longitude, while
 * the remarks are read from the memos whenever options() or estimatedSize() is called. The storage
 * writes the remarks on OK, but its readers ignore what they get, so stored remarks reach the
 * memos through loadLastSettings alone. remarkKey gives both directions the same keys.
 */
#include "FormObjectOptionsIPPUnit.h"
#include "DialogParts.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "IppDialogsLogic.h"
#include "LocationArea.h"
#include "Prompter.h"
#include "RecordingOptionsLogic.h"

namespace {

// The memos are the remark fields of the recording dialogs: tag 0 the object's name, tag 1 a 22-byte field.
static_assert(IppDialogsLogic::kObjectNameLimit == RecordingOptionsLogic::kObjectNameLimit);
static_assert(IppDialogsLogic::kCommentLimit == RecordingOptionsLogic::kChannelNameLimit);

// Index 0 gives "Remark0" for Memo1 and 1 gives "Remark1" for Memo2. A changed format would leave
// the values already stored unread.
QString remarkKey(int index)
{
    return QStringLiteral("Remark%1").arg(index);
}

} // namespace

TFormObjectOptionsIPP::TFormObjectOptionsIPP(QWidget* parent, const QString& fileName,
                                             const QString& proxyFileName)
    : QDialog(parent), m_storage(this, formName(), TFormStorage::Placement::SizeAndState, fileName)
{
    setObjectName(formName());
    setWindowTitle(tr("Настройка записи"));

    m_location = new TLocationArea(this, proxyFileName);
    LabelLocation = m_location->LabelLocation;
    ButtonLocation = m_location->ButtonLocation;

    GP2 = new QGroupBox(tr("Описание объекта"), this);
    GP2->setObjectName(QStringLiteral("GP2"));
    Memo1 = new TRemarkEdit(0, GP2);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo2 = new TRemarkEdit(1, GP2);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    auto* names = new QGridLayout(GP2);
    const QStringList captions = {tr("Название объекта"), tr("Дополнительный комментарий")};
    // The position in this list sets the caption, the grid row and the storage key of a memo.
    // Reordering it would swap the stored remarks, because loadLastSettings reads key 0 into Memo1
    // by name.
    const QList<TRemarkEdit*> memos = {Memo1, Memo2};
    for (int i = 0; i < memos.size(); ++i) {
        auto* label = new QLabel(captions.at(i), GP2);
        label->setBuddy(memos.at(i));
        names->addWidget(label, i, 0, Qt::AlignTop);
        names->addWidget(memos.at(i), i, 1);
    }
    names->setColumnStretch(1, 1);

    const DialogParts::LastSettingsRow lastRow = DialogParts::lastSettingsRow(this);
    ButtonLastSettings = lastRow.lastSettings;
    ButtonOK = lastRow.ok;
    ButtonCancel = lastRow.cancel;
    QHBoxLayout* buttons = lastRow.row;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_location);
    layout->addWidget(GP2);
    layout->addStretch(1);
    layout->addLayout(buttons);

    // A failed lookup leaves no earlier position behind: what is sent is what the label says.
    connect(m_location, &TLocationArea::positionChanged, this, [this](double latitude, double longitude) {
        Latitude = latitude;
        Longitude = longitude;
    });
    connect(ButtonLastSettings, &QPushButton::clicked, this, &TFormObjectOptionsIPP::loadLastSettings);
    connect(ButtonOK, &QPushButton::clicked, this, &TFormObjectOptionsIPP::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormObjectOptionsIPP::reject);

    // The values kept after OK; they come back only through ButtonLastSettings.
    for (int i = 0; i < memos.size(); ++i) {
        // The writer captures this copy of the pointer, because it is called long after the loop
        // has ended.
        TRemarkEdit* memo = memos.at(i);
        m_storage.addValue(
            remarkKey(i), [memo] { return RecordingOptionsLogic::storedRemark(memo->remark()); },
            [](const QString&) {});
    }
    m_storage.restore();
}

TFormObjectOptionsIPP::~TFormObjectOptionsIPP() = default;

LocationLookup* TFormObjectOptionsIPP::locationLookup() const
{
    return m_location->locationLookup();
}

TObjectOptions TFormObjectOptionsIPP::options() const
{
    // Reads the fields at the moment of the call, so it also works after the dialog has closed, as
    // long as the object exists.
    return IppDialogsLogic::buildOptions(Memo1->remark(), Memo2->remark(), Latitude, Longitude);
}

qint64 TFormObjectOptionsIPP::estimatedSize() const
{
    // lenMeasures has to be set before OK is pressed, since accept() compares this estimate with
    // m_freeMemory.
    return IppDialogsLogic::estimateSize(Memo1->remark(), Memo2->remark(), lenMeasures);
}

void TFormObjectOptionsIPP::loadLastSettings()
{
    // Any answer other than Yes leaves both memos untouched.
    if (Prompter::instance().messageDialog(RecordingOptionsLogic::lastSettingsQuestionText(),
                                           TMessageKinds::ICONWARNING, TMessageKinds::YESNO,
                                           TMessageKinds::RUS) != TMessageKinds::mrYes)
        return;
    // Opens the storage's own file and section directly, because the readers registered in the
    // constructor drop their text. remarkFromStored has to stay the counterpart of the
    // storedRemark call used when saving.
    const TIniSettings ini(m_storage.fileName(), m_storage.section());
    Memo1->setRemark(RecordingOptionsLogic::remarkFromStored(ini.readString(remarkKey(0))));
    Memo2->setRemark(RecordingOptionsLogic::remarkFromStored(ini.readString(remarkKey(1))));
}

void TFormObjectOptionsIPP::accept()
{
    // The question is asked only when the estimate calls for it. A refusal returns before anything
    // is saved and leaves the dialog open, so the remarks can be shortened.
    if (IppDialogsLogic::needsMemoryQuestion(estimatedSize(), m_freeMemory) &&
        Prompter::instance().messageDialog(IppDialogsLogic::memoryQuestionText(), TMessageKinds::ICONWARNING,
                                           TMessageKinds::OKCANCEL,
                                           TMessageKinds::RUS) != TMessageKinds::mrOk)
        return;
    if (!m_storage.save()) {
        // The recording still starts; only the values for the next time are lost.
        Prompter::instance().error(
            tr("Не удалось сохранить настройки в файл:\r\n%1").arg(m_storage.fileName()));
    }
    QDialog::accept();
}

void TFormObjectOptionsIPP::done(int result)
{
    // QDialog's accept() and reject() both end in done(), so a running lookup is cancelled on OK,
    // Cancel and Esc alike.
    m_location->cancel();
    QDialog::done(result);
}
