// The IPP recording options and time points: the size of a recording against the free memory, the
// record a confirmed dialog gives, the checks and row names of the time points; then the two dialogs.

#include "AnsiCodec.h"
#include "FormObjectOptionsIPPUnit.h"
#include "FormTempDotsUnit.h"
#include "IppDialogsLogic.h"
#include "LocationLookup.h"
#include "Model_ModeIPP.h"
#include "Prompter.h"
#include "SettingsStorage.h"
#include "support/EventWait.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace IppDialogsLogic;

namespace {

// Spelled out here instead of being taken from notMultipleText(), so a changed wording fails
// outOfRangeTextIsClear() and the dialog tests.
const QString kNotMultiple = QStringLiteral("Значение должно быть кратно 50!");
const QString kMemoryQuestion = QStringLiteral(
    "Недостаточно места во внутренней энергонезависимой памяти прибора!\r\nВы желаете продолжить?");

// A sample series answer of the device, framed and split at every ';' as the link hands it over.
QStringList series(int packet, const QString& data)
{
    // A ';' inside data makes further fields: "-12.25;0" becomes two samples between the packet
    // number and the date. The control characters at both ends end up as fields of their own.
    return QString(u'\x02' + QStringLiteral(";S;%1;%2;2024;03;05;14;07;09;5B;").arg(packet).arg(data) +
                   u'\x03')
        .split(u';');
}

// Types the text key by key as a keyboard of its language would (QTest::keyClicks knows Latin-1 only).
void type(QWidget* widget, const QString& text)
{
    // One click event per character, so the widget's key handling sees and can refuse each one
    // separately. Pasting or setting the text would bypass that.
    for (const QChar c : text) {
        // Qt's key codes for ASCII letters are the upper-case ones, so 'z' is sent as Key_Z. A
        // Cyrillic letter goes out as Key_unknown and is carried by the event's text alone.
        const Qt::Key key = c.unicode() < 0x80 ? Qt::Key(QChar(c).toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(c), Qt::NoModifier);
    }
}

QByteArray fileBytes(const QString& path)
{
    // A file that can't be opened reads as empty, so two missing files would compare equal. A
    // caller comparing contents needs to know first that the file is there.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The numbers as they stand in the fields, in row order. They can differ from dotsValue(), which
// keeps the device's list until OK accepts the fields.
QList<int> spinValues(const TFormTempDots& dialog)
{
    QList<int> values;
    for (const QSpinBox* spin : dialog.upp_value)
        values << spin->value();
    return values;
}

} // namespace

// Tests of the pure functions come first, then those of the two dialogs. Message boxes and
// balloons go to the two recorders below, so no test waits for a user, and each test gets an empty
// settings directory.
class TestIppDialogs : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedPrompter m_prompter;
    RecordingNotifier m_notifier;
    // Declared after m_prompter, which it points to: members are destroyed in reverse order, so
    // the scope ends while the prompter still exists.
    std::unique_ptr<PrompterScope> m_prompterScope;
    // The notifier in place before the tests, put back in cleanupTestCase() because m_notifier
    // goes away with this object.
    Notifier* m_previousNotifier = nullptr;

    // The paths are built on each call from the current m_dir, so they change with every init(). A
    // path kept from an earlier test would point into a deleted directory.
    QString optionsFile() const { return m_dir->filePath(QStringLiteral("FormObjectOptionsIPP.ini")); }
    QString dotsFile() const { return m_dir->filePath(QStringLiteral("FormTempDots.ini")); }
    QString proxyFile() const { return m_dir->filePath(QStringLiteral("FormProxySettings.ini")); }

    // Gives a dialog bound to this test's files. Its free memory is set to 2^40, far above the few
    // hundred characters of an estimate here, so the memory question stays away unless a test
    // lowers the value.
    std::unique_ptr<TFormObjectOptionsIPP> makeOptions()
    {
        auto dialog = std::make_unique<TFormObjectOptionsIPP>(nullptr, optionsFile(), proxyFile());
        dialog->setFreeMemory(1LL << 40);
        return dialog;
    }

    // Balloon texts in the order they were shown, repeats included, so a test can count the
    // messages as well as read them.
    QStringList balloonTexts() const
    {
        QStringList texts;
        for (const auto& b : m_notifier.balloons())
            texts << b.text;
        return texts;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Both recorders have to be in place before the first dialog is used; otherwise a question
        // would open a real box and block the run.
        m_prompterScope = std::make_unique<PrompterScope>(&m_prompter);
        m_previousNotifier = Notifier::setInstance(&m_notifier);
    }

    void cleanupTestCase() { Notifier::setInstance(m_previousNotifier); }

    // Runs before each test function and before each data row. Replacing m_dir removes the former
    // directory with its files, so settings stored by one test can't reach the next.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_prompter.clear();
        // 0 stands for a box closed without a button. A question a test didn't expect is therefore
        // not taken as consent, and the dialog stays open.
        m_prompter.setDefaultAnswer(0);
        m_notifier.clear();
    }

    // Runs after failed tests too, so a box left open is reported at the test that opened it
    // instead of disturbing the following ones.
    void cleanup() { QVERIFY2(!QApplication::activeModalWidget(), "a modal box was left open"); }

    // ---- without widgets ----

    void tempDotsChecked_data()
    {
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<QString>("message");
        // The index of the first refused value, or -1 when the whole list is accepted.
        QTest::addColumn<int>("badIndex");

        const QString range = outOfRangeText();
        // Both limits, 0 and 60000, belong to the allowed range, and 59950 is the last multiple
        // below the upper one.
        QTest::newRow("all good") << QList<int>{0, 50, 200, 1000, 59950, 60000} << QString() << -1;
        QTest::newRow("125 not a multiple")
            << QList<int>{200, 400, 125, 800, 1000, 1200} << kNotMultiple << 2;
        QTest::newRow("one above a multiple") << QList<int>{51, 0, 0, 0, 0, 0} << kNotMultiple << 0;
        // 60050 is 1201 * 50, so the multiple rule holds and the range rule alone refuses it.
        QTest::newRow("multiple above 60000") << QList<int>{0, 0, 0, 0, 0, 60050} << range << 5;
        // 60001 breaks both rules. The range message is expected, so within one row the range is
        // checked before the multiple; -25 below shows the same at the lower end.
        QTest::newRow("just above 60000") << QList<int>{0, 0, 0, 60001, 0, 0} << range << 3;
        QTest::newRow("negative multiple") << QList<int>{0, -50, 0, 0, 0, 0} << range << 1;
        QTest::newRow("negative, not a multiple") << QList<int>{0, -25, 0, 0, 0, 0} << range << 1;
        // Rows 1 and 2 are both bad for different reasons. The list is judged row by row, not rule
        // by rule, which this row and the next prove together by swapping the two values.
        QTest::newRow("first offending row wins") << QList<int>{0, 70000, 125, 0, 0, 0} << range << 1;
        QTest::newRow("first offending row wins, other way")
            << QList<int>{0, 125, 70000, 0, 0, 0} << kNotMultiple << 1;
        QTest::newRow("empty list") << QList<int>{} << QString() << -1;
    }

    void tempDotsChecked()
    {
        QFETCH(QList<int>, values);
        QFETCH(QString, message);
        QFETCH(int, badIndex);
        // A value the function would not give, so the comparison with -1 proves that the index is
        // written for a good list too.
        int bad = 12345;
        QCOMPARE(checkTempDots(values, &bad), message);
        QCOMPARE(bad, badIndex);
        QCOMPARE(checkTempDots(values), message); // the index is optional
    }

    void outOfRangeTextIsClear()
    {
        // The data rows above take the range message from outOfRangeText() itself and would accept
        // a changed wording; this literal is what fixes it.
        QCOMPARE(outOfRangeText(), QStringLiteral("Значение должно быть в пределах от 0 до 60000!"));
        QCOMPARE(notMultipleText(), kNotMultiple);
    }

    void tempDotRows()
    {
        const QList<int> dots = {200, 0, 60000};
        QCOMPARE(tempDotName(dots, 0), QStringLiteral("Uпп[200]"));
        QCOMPARE(tempDotName(dots, 1), QStringLiteral("Uпп[0]"));
        QCOMPARE(tempDotName(dots, 2), QStringLiteral("Uпп[60000]"));
        QCOMPARE(tempDotValue(dots, 2), 60000);
        // Rows the device gave no value for.
        for (int index : {3, 5, -1}) {
            // With three values, 3 is the first index past the end, 5 the dialog's last row and -1
            // lies before the start. Each gives the "-" name and the value 0 instead of reading
            // outside the list.
            QCOMPARE(tempDotName(dots, index), QStringLiteral("Uпп[-]"));
            QCOMPARE(tempDotValue(dots, index), 0);
        }
        QCOMPARE(tempDotName({}, 0), QStringLiteral("Uпп[-]"));
    }

    void sizeOfARecording()
    {
        // Without a sample series the recording is the header and the remarks.
        TModeIPP model;
        QCOMPARE(lenMeasures(model.snapshot()), qint64(0));
        // 363 is the fixed part of the estimate, present even with empty remarks and no samples.
        QCOMPARE(estimateSize(QString(), QString(), 0), qint64(363));

        // Two packets of samples after the switch-off field; a sample of another packet series counts
        // with its stale marker (one character).
        model.addToListData(series(16, QStringLiteral("[812];-0.51 ;-0,5")));
        model.addToListData(series(16, QStringLiteral("-12.25;0")));
        model.addToListData(series(17, QStringLiteral("-0.47")));
        const TModeIPPData data = model.snapshot();
        // Five samples from three packets: the leading "[812]" is not among them.
        QCOMPARE(data.listData.size(), 5);
        const qint64 len = lenMeasures(data);
        // In order: "-0.51" without its trailing space is 5, "-0,5" is 4, "-12.25" is 6, "0" is 1,
        // and the sample of packet 17 counts 1 for its marker instead of its own 5 characters. The
        // sum is 17.
        QCOMPARE(len, qint64(5 + 4 + 6 + 1 + 1));

        // Trimmed character counts, not bytes: "Объект 7" is 8, "К1" 2.
        const qint64 estimate = estimateSize(QStringLiteral("  Объект 7 \n"), QStringLiteral(" К1 "), len);
        // 363 + 8 + 2 + 17 = 390. The blanks and the line break around the remarks add nothing.
        // Counted as UTF-8 bytes, the name alone would give 14 instead of 8.
        QCOMPARE(estimate, qint64(363 + 8 + 2 + 17));

        // Below the free memory nothing is asked; at it or above the question comes.
        QVERIFY(!needsMemoryQuestion(estimate, estimate + 1));
        // With an estimate of 390, free memory of 390 still asks and 391 does not: the recording
        // has to be strictly smaller than the free memory.
        QVERIFY(needsMemoryQuestion(estimate, estimate));
        QVERIFY(needsMemoryQuestion(estimate, estimate - 1));
        QVERIFY(needsMemoryQuestion(estimate, 0));
        QCOMPARE(memoryQuestionText(), kMemoryQuestion);
    }

    void optionsRecord()
    {
        const TObjectOptions o =
            buildOptions(QStringLiteral("Подстанция №5"), QStringLiteral("К1"), 90.0, -45.0);
        QCOMPARE(o.remark0(), QStringLiteral("Подстанция №5"));
        QCOMPARE(o.remark1(), QStringLiteral("К1"));
        // Latitude is scaled so that 90 degrees gives the largest signed 32-bit value, 2147483647.
        QCOMPARE(o.Latitude(), qint64(2147483647));
        // Longitude is scaled by 180 degrees: -45 / 180 * 2147483647 is -536870911.75, and the
        // fraction is cut off toward zero. Rounding would give -536870912.
        QCOMPARE(o.Longitude(), qint64(-536870911));
        // Nothing else is filled.
        const TObjectOptions blank;
        QCOMPARE(o.remark2(), QString());
        QCOMPARE(o.remark3(), QString());
        QCOMPARE(o.timeStart(), blank.timeStart());
        QCOMPARE(o.timeEnd(), blank.timeEnd());
        QCOMPARE(o.period(), blank.period());
        QCOMPARE(o.writeAKB(), blank.writeAKB());
        // The comment as stored bytes: 0xCA is the Cyrillic К in the Windows code page, then "1",
        // then 20 spaces, which fill the field to its 22 bytes.
        QCOMPARE(o.getRemarksFill(1), QByteArray("\xca", 1) + QByteArray("1") + QByteArray(20, ' '));
    }
    // ---- the recording options dialog ----

    void optionsDialogCreated()
    {
        auto dialog = makeOptions();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Настройка записи"));
        QCOMPARE(dialog->LabelLocation->text(), QStringLiteral("Местоположение не определено"));
        QCOMPARE(dialog->ButtonLocation->text(),
                 QStringLiteral("Определить местоположение\n(требуется доступ в Интернет)"));
        QVERIFY(dialog->ButtonLocation->isEnabled());
        QCOMPARE(dialog->GP2->title(), QStringLiteral("Описание объекта"));
        QCOMPARE(dialog->Memo1->tag(), 0);
        QCOMPARE(dialog->Memo2->tag(), 1);
        QCOMPARE(dialog->Memo1->limit(), kObjectNameLimit);
        QCOMPARE(dialog->Memo2->limit(), kCommentLimit);
        QCOMPARE(dialog->Memo1->remark(), QString());
        QCOMPARE(dialog->Memo2->remark(), QString());
        QCOMPARE(dialog->ButtonLastSettings->text(), QStringLiteral("Загрузить последние настройки"));
        QCOMPARE(dialog->ButtonOK->text(), QStringLiteral("OK"));
        QCOMPARE(dialog->ButtonCancel->text(), QStringLiteral("Отмена"));
        QCOMPARE(dialog->Latitude, 0.0);
        QCOMPARE(dialog->Longitude, 0.0);
        QCOMPARE(dialog->lenMeasures, qint64(0));
        QStringList labels;
        // The search covers the group box alone, so the location label doesn't appear in the list.
        // The order is that of the child objects, which makes the comparison below sensitive to
        // the order of creation.
        for (const QLabel* label : dialog->GP2->findChildren<QLabel*>())
            labels << label->text();
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE(labels, (QStringList{QStringLiteral("Название объекта"),
                                      QStringLiteral("Дополнительный комментарий")}));

        // Laid out within 1024x768 with every button caption whole.
        dialog->show();
        dialog->adjustSize();
        QVERIFY(dialog->width() <= 1024 && dialog->height() <= 768);
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            // The widest line of the caption. The location button's caption has two lines, and
            // measuring the text as one would ask for far too much width.
            int needed = 0;
            for (const QString& line : b->text().split(u'\n'))
                needed = qMax(needed, b->fontMetrics().horizontalAdvance(line));
            QVERIFY2(b->width() >= needed, qPrintable(b->objectName()));
        }
        dialog->reject();
    }

    // The object's name holds 48 and the comment 22 bytes of the Windows Cyrillic code page, where a
    // Cyrillic letter is one byte.
    void memoLimits()
    {
        auto dialog = makeOptions();
        dialog->show();
        // 48 letters Ж fill the name exactly. They would take 96 bytes in UTF-8, so a limit
        // counted that way would already stop at the 24th letter.
        const QString name(48, QChar(0x0416));
        QCOMPARE(AnsiCodec::fromUnicode(name).size(), 48);
        type(dialog->Memo1, name);
        QCOMPARE(dialog->Memo1->remark(), name);
        QVERIFY(m_notifier.balloons().isEmpty());
        // One Cyrillic and one Latin letter past the limit. Both are refused, and each key press
        // brings its own balloon, hence two equal texts.
        type(dialog->Memo1, QStringLiteral("Жz"));
        QCOMPARE(dialog->Memo1->remark(), name);
        QCOMPARE(balloonTexts(),
                 QStringList(2, QStringLiteral("Превышен лимит на максимальное количество символов")));

        m_notifier.clear();
        // The И is the 22nd character, so everything from the П on is dropped.
        type(dialog->Memo2, QStringLiteral("Комментарий к опоре КИП-7;"));
        // ';' is refused, and the comment ends at 22 characters.
        QCOMPARE(dialog->Memo2->remark(), QStringLiteral("Комментарий к опоре КИ"));
        QVERIFY(
            balloonTexts().contains(QStringLiteral("Превышен лимит на максимальное количество символов")));
        // options() reads the fields as they are now; OK need not have been pressed.
        QCOMPARE(dialog->options().remark0(), name);
        QCOMPARE(dialog->options().remark1(), QStringLiteral("Комментарий к опоре КИ"));
        dialog->reject();
    }

    // OK checks the recording's size, with the length of the cycle's sample series, against the free memory.
    void sizeCheckedOnOk()
    {
        TModeIPP model;
        model.addToListData(series(16, QStringLiteral("[812];-0.51;-0.50;-0.49")));
        model.addToListData(series(16, QStringLiteral("-0.48;-0.47")));
        const qint64 len = lenMeasures(model.snapshot());
        // Five samples of five characters each; the "[812]" field is again left out.
        QCOMPARE(len, qint64(25));

        auto dialog = makeOptions();
        dialog->lenMeasures = len;
        dialog->show();
        type(dialog->Memo1, QStringLiteral(" Опора 12 "));
        type(dialog->Memo2, QStringLiteral("КИП"));
        // The typed blanks around the name are not counted: "Опора 12" is 8 and "КИП" 3, which
        // makes 399.
        QCOMPARE(dialog->estimatedSize(), qint64(363 + 8 + 3 + 25));
        dialog->setFreeMemory(dialog->estimatedSize()); // not below: asked

        // The answer has to be queued before the click, because the question is asked and answered
        // inside it.
        m_prompter.queueAnswer(TMessageKinds::mrCancel);
        dialog->ButtonOK->click();
        QCOMPARE(m_prompter.asked().size(), 1);
        QCOMPARE(m_prompter.last().text, kMemoryQuestion);
        QCOMPARE(m_prompter.last().icon, TMessageKinds::ICONWARNING);
        QCOMPARE(m_prompter.last().buttons, TMessageKinds::OKCANCEL);
        QVERIFY(dialog->isVisible());
        // A refused question must not store the remarks: the file is written on acceptance, not on
        // the press of OK.
        QVERIFY(!QFile::exists(optionsFile()));

        // A box closed some other way keeps the dialog open too.
        m_prompter.queueAnswer(0);
        // Return sent to the dialog itself works as OK and leads to the same question, so the
        // count of asked boxes rises to 2.
        QTest::keyClick(dialog.get(), Qt::Key_Return);
        QCOMPARE(m_prompter.asked().size(), 2);
        QVERIFY(dialog->isVisible());

        // Set up after the two refusals, so the count of 1 belongs to the third attempt alone.
        QSignalSpy accepted(dialog.get(), &QDialog::accepted);
        m_prompter.queueAnswer(TMessageKinds::mrOk);
        dialog->ButtonOK->click();
        QCOMPARE(accepted.count(), 1);
        QVERIFY(!dialog->isVisible());

        // With room to spare nothing is asked.
        m_prompter.clear();
        auto roomy = makeOptions();
        roomy->lenMeasures = len;
        roomy->show();
        type(roomy->Memo1, QStringLiteral(" Опора 12 "));
        // The comment is empty here, so the estimate is 363 + 8 + 25 = 396 and the free memory is
        // 397, the smallest value that passes without a question.
        roomy->setFreeMemory(363 + 8 + 25 + 1);
        roomy->ButtonOK->click();
        QCOMPARE(roomy->result(), int(QDialog::Accepted));
        QVERIFY(m_prompter.asked().isEmpty());
    }

    void optionsRecordOnOk()
    {
        auto dialog = makeOptions();
        QSignalSpy accepted(dialog.get(), &QDialog::accepted);
        dialog->show();
        type(dialog->Memo1, QStringLiteral("Опора 12"));
        type(dialog->Memo2, QStringLiteral("КИП 3"));
        // The position is put straight into the public fields, as a finished lookup would leave
        // it; options() turns it into the scaled numbers when the record is built.
        dialog->Latitude = 45.0;
        dialog->Longitude = -90.0;
        dialog->ButtonOK->click();
        QCOMPARE(accepted.count(), 1);
        const TObjectOptions o = dialog->options();
        QCOMPARE(o.remark0(), QStringLiteral("Опора 12"));
        QCOMPARE(o.remark1(), QStringLiteral("КИП 3"));
        // 45 / 90 of 2147483647 is 1073741823.5, cut to 1073741823. The longitude of -90 is half
        // of its own range and gives the same number with a minus sign.
        QCOMPARE(o.Latitude(), qint64(1073741823));
        QCOMPARE(o.Longitude(), qint64(-1073741823));
        QCOMPARE(o.remark2(), QString());
        QCOMPARE(o.period(), TObjectOptions().period());
    }

    void storedOnlyAfterOk()
    {
        {
            auto dialog = makeOptions();
            dialog->show();
            type(dialog->Memo1, QStringLiteral("Отменённый"));
            dialog->ButtonCancel->click();
            QCOMPARE(dialog->result(), int(QDialog::Rejected));
            QVERIFY(!QFile::exists(optionsFile()));
        }
        {
            auto dialog = makeOptions();
            dialog->show();
            // The quotation marks « and » are outside ASCII, so this also proves that such text
            // survives being written and read back.
            type(dialog->Memo1, QStringLiteral("Газопровод «Север»"));
            type(dialog->Memo2, QStringLiteral("КИП 3"));
            dialog->ButtonOK->click();
            QCOMPARE(dialog->result(), int(QDialog::Accepted));
        }
        // Opened after the dialog has been destroyed, so the values come from the file and not
        // from the widgets.
        const TIniSettings ini(optionsFile(), TFormObjectOptionsIPP::formName());
        QCOMPARE(ini.readString(QStringLiteral("Remark0")), QStringLiteral("Газопровод «Север»"));
        QCOMPARE(ini.readString(QStringLiteral("Remark1")), QStringLiteral("КИП 3"));
        // The whole file is kept as bytes, so that a cancelled dialog can be shown to leave it
        // unchanged, not merely the two remarks.
        const QByteArray saved = fileBytes(optionsFile());

        // A new dialog starts empty; the stored values come back only when asked for.
        auto cancelled = makeOptions();
        QCOMPARE(cancelled->Memo1->remark(), QString());
        cancelled->show();
        type(cancelled->Memo1, QStringLiteral("другое"));
        QTest::keyClick(cancelled.get(), Qt::Key_Escape);
        QVERIFY(!cancelled->isVisible());
        QCOMPARE(fileBytes(optionsFile()), saved);
    }

    void lastSettings()
    {
        {
            TIniSettings ini(optionsFile(), TFormObjectOptionsIPP::formName());
            // Longer than the 48 characters the field holds, as a file edited by hand could be.
            ini.writeString(QStringLiteral("Remark0"), QString(60, u'o'));
            ini.writeString(QStringLiteral("Remark1"), QStringLiteral("К1;x"));
            // The dialog reads the file through its own object, so the values must be on disk
            // before the button is pressed.
            QVERIFY(ini.flush());
        }
        auto dialog = makeOptions();
        dialog->show();
        // Text already in the field: answering No has to keep it, and Yes has to replace it.
        type(dialog->Memo1, QStringLiteral("набрано"));

        m_prompter.queueAnswer(TMessageKinds::mrNo);
        dialog->ButtonLastSettings->click();
        QCOMPARE(m_prompter.last().text, QStringLiteral("Восстановить последние настройки?"));
        QCOMPARE(m_prompter.last().icon, TMessageKinds::ICONWARNING);
        QCOMPARE(m_prompter.last().buttons, TMessageKinds::YESNO);
        QCOMPARE(dialog->Memo1->remark(), QStringLiteral("набрано"));
        QCOMPARE(dialog->Memo2->remark(), QString());

        m_prompter.queueAnswer(TMessageKinds::mrYes);
        dialog->ButtonLastSettings->click();
        QCOMPARE(dialog->Memo1->remark(), QString(48, u'o'));       // never more than the limit
        QCOMPARE(dialog->Memo2->remark(), QStringLiteral("К1\nx")); // a stored ';' is a line break
        dialog->reject();
    }

    // The location area looks the position up for this dialog too; a failed lookup leaves no earlier
    // position behind.
    void locationLookup()
    {
        // A small local web server plays the map service, so the lookup runs over a real
        // connection without needing the Internet.
        QTcpServer server;
        // No port is given, so the system picks a free one; the address used below takes it from
        // serverPort().
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [&server] {
            QTcpSocket* socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                const QByteArray head = socket->readAll();
                // The request path chooses the answer: "/found" gets a link with the coordinates,
                // where %2C is the encoded comma between them, and other paths get a page without
                // a position.
                const QByteArray body =
                    head.startsWith("GET /found")
                        ? QByteArray("<a href=\"/maps?center=55.751244%2C37.618423&z=9\">")
                        : QByteArray("<html>no map here</html>");
                // The length and the closed connection tell the client that the answer is
                // complete.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
        });
        auto dialog = makeOptions();
        dialog->show();
        LocationLookup* lookup = dialog->locationLookup();
        // With the platform's own source on, the result would depend on the machine running the
        // test. The pause is set to zero so that the web request follows without delay.
        lookup->setPlatformSourceEnabled(false);
        lookup->setNoSensorsPauseMs(0);
        TProxySettings direct;
        // Without a proxy the request goes straight to the local server, whatever proxy the
        // machine has configured.
        direct.useProxy = false;
        lookup->setProxySettings(direct);
        // Starts a lookup and waits for its end, for which the button is the sign: disabled by the
        // click, enabled again when the lookup is over. The waiting also lets the server above
        // answer, as it lives in the same thread.
        auto lookUp = [&](const QString& path) {
            lookup->setUrl(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path)));
            dialog->ButtonLocation->click();
            QVERIFY(!dialog->ButtonLocation->isEnabled());
            WAIT_VERIFY(dialog->ButtonLocation->isEnabled(), 30000);
        };

        lookUp(QStringLiteral("/found"));
        QCOMPARE(dialog->LabelLocation->text(),
                 QStringLiteral("Местоположение определено\nШирота: 55.751244\nДолгота: 37.618423"));
        QCOMPARE(dialog->Latitude, 55.751244);
        QCOMPARE(dialog->Longitude, 37.618423);
        TObjectOptions expected;
        // The expected numbers come from the record's own setters, so this checks that the dialog
        // passes the position on; the scaling itself is fixed in optionsRecord().
        expected.setLatitude(55.751244);
        expected.setLongitude(37.618423);
        QCOMPARE(dialog->options().Latitude(), expected.Latitude());
        QCOMPARE(dialog->options().Longitude(), expected.Longitude());

        // Run after a successful lookup on purpose: the fields hold a position at this point, and
        // the failure has to set them back to 0.
        lookUp(QStringLiteral("/empty"));
        QCOMPARE(dialog->LabelLocation->text(), QStringLiteral("Местоположение не определено"));
        QCOMPARE(dialog->Latitude, 0.0);
        QCOMPARE(dialog->options().Longitude(), qint64(0));
        dialog->reject();
    }

    // ---- the time points dialog ----

    void tempDotsDialogCreated()
    {
        TFormTempDots dialog(nullptr, dotsFile());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Изменить значение"));
        QCOMPARE(dialog.ButtonOK->text(), QStringLiteral("OK"));
        QCOMPARE(dialog.ButtonCancel->text(), QStringLiteral("Отмена"));
        for (const QSpinBox* spin : dialog.upp_value) {
            QCOMPARE(spin->minimum(), 0);
            QCOMPARE(spin->maximum(), 60000);
            QCOMPARE(spin->singleStep(), 50);
        }

        // Rows the device gave no value for show "-" and 0.
        dialog.setDotsValue({200, 0, 60000, 1250});
        QStringList names;
        for (const QLabel* label : dialog.upp_name)
            names << label->text();
        QCOMPARE(names, (QStringList{QStringLiteral("Uпп[200]"), QStringLiteral("Uпп[0]"),
                                     QStringLiteral("Uпп[60000]"), QStringLiteral("Uпп[1250]"),
                                     QStringLiteral("Uпп[-]"), QStringLiteral("Uпп[-]")}));
        // The last two rows had no device value and show 0, the same number as the real 0 of the
        // second row; the names tell them apart.
        QCOMPARE(spinValues(dialog), (QList<int>{200, 0, 60000, 1250, 0, 0}));

        // The fields take no negative value and nothing above 60000; the arrows step by 50.
        dialog.show();
        QSpinBox* spin = dialog.upp_value[0];
        // With the text selected, the typed characters replace it instead of being added to it.
        spin->selectAll();
        QTest::keyClicks(spin, QStringLiteral("-50"));
        QVERIFY(spin->value() >= 0);
        // QSpinBox brings a value outside its range to the nearest limit, so 70000 becomes 60000.
        spin->setValue(70000);
        QCOMPARE(spin->value(), 60000);
        spin->setValue(100);
        spin->stepBy(1);
        QCOMPARE(spin->value(), 150);
        dialog.reject();
    }

    void tempDotsCheckedOnOk()
    {
        TFormTempDots dialog(nullptr, dotsFile());
        const QList<int> device = {100, 200, 300, 400, 500, 600};
        dialog.setDotsValue(device);
        dialog.show();
        // Keyboard focus needs an active window, and the focus check further down depends on it.
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));

        // 125 typed into the fourth row and Enter: refused, that field gets the focus.
        QSpinBox* fourth = dialog.upp_value[3];
        fourth->setFocus();
        fourth->selectAll();
        QTest::keyClicks(fourth, QStringLiteral("125"));
        // The field takes 125 because it lies between 0 and 60000. The step of 50 governs the
        // arrows, not typed numbers, so the multiple rule is left to the check on OK.
        QCOMPARE(fourth->value(), 125);
        // Moves the focus away from the bad row; otherwise the later check would pass even if the
        // dialog didn't set the focus itself.
        dialog.upp_value[0]->setFocus();
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        dialog.ButtonOK->click();
        QCOMPARE(m_prompter.asked().size(), 1);
        QCOMPARE(m_prompter.last().text, kNotMultiple);
        QCOMPARE(m_prompter.last().icon, TMessageKinds::ICONERROR);
        QCOMPARE(m_prompter.last().buttons, TMessageKinds::OK);
        QVERIFY(dialog.isVisible());
        QCOMPARE(accepted.count(), 0);
        QCOMPARE(dialog.focusWidget(), fourth);
        // The refused list leaves the dialog's result as the device gave it, including the rows
        // that were good.
        QCOMPARE(dialog.dotsValue(), device);
        QVERIFY(!QFile::exists(dotsFile()));

        // Enter in a field is OK too.
        fourth->selectAll();
        QTest::keyClicks(fourth, QStringLiteral("150"));
        QTest::keyClick(fourth, Qt::Key_Return);
        QCOMPARE(accepted.count(), 1);
        // Still the one question from the first attempt, so the second OK passed without a
        // message.
        QCOMPARE(m_prompter.asked().size(), 1);
        QCOMPARE(dialog.dotsValue(), (QList<int>{100, 200, 300, 150, 500, 600}));
        // The window's placement is kept after OK.
        const TIniSettings ini(dotsFile(), TFormTempDots::formName());
        // 0 is the default for a missing key, so a positive width proves that the entry was
        // written.
        QVERIFY(ini.readInteger(QStringLiteral("Width"), 0) > 0);
    }

    void tempDotsEscapeChangesNothing()
    {
        TFormTempDots dialog(nullptr, dotsFile());
        const QList<int> device = {50, 100};
        dialog.setDotsValue(device);
        dialog.show();
        // 5000 is a valid value that OK would accept, so it is the Escape key that discards it.
        dialog.upp_value[1]->setValue(5000);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(rejected.count(), 1);
        QVERIFY(!dialog.isVisible());
        // The result still has two entries: the list is not filled up to the dialog's six rows.
        QCOMPARE(dialog.dotsValue(), device);
        QVERIFY(m_prompter.asked().isEmpty());
        QVERIFY(!QFile::exists(dotsFile()));
    }
};

// Supplies main() with the QApplication the dialogs need. The generated meta-object code is
// included after it because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestIppDialogs)
#include "tst_ippdialogs.moc"
