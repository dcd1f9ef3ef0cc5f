#include "Prompter.h"
#include "WidgetPrompter.h"
#include "ZIVAddons.h"
#include "ZIVAddonsUI.h"

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// What the answering timer saw of the modal box.
struct SeenBox
{
    // Stays false when the timer gave up without finding a box. The other fields then hold only
    // their defaults, so tests look at this one first.
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Flags of all the standard buttons shown, while defaultButton below is the single one that
    // Enter would press.
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QStringList buttonTexts;
    QWidget* parent = nullptr;
};

// Answers the next modal message box: records it, then clicks `click` (or presses Esc when NoButton).
// Gives up after a few seconds so a missing box fails the test instead of hanging it.
void answerNextBox(SeenBox* seen, QMessageBox::StandardButton click)
{
    // The timer and its counter live on the heap because they outlast this function: it returns at
    // once, and the ticks arrive later, while the caller is blocked in the dialog. The SeenBox is
    // only pointed to and must live until the box has been answered.
    auto* timer = new QTimer;
    auto* tries = new int(0);
    timer->setInterval(20);
    // Captured by value, so the lambda keeps copies of the pointers and not references to locals
    // that are gone by the first tick.
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            // 500 tries at 20 ms come to about ten seconds.
            if (++*tries > 500) {
                timer->deleteLater();
                delete tries;
            }
            return;
        }
        // Stopped before answering, so that one call deals with one box and a second box needs a
        // second call.
        timer->stop();
        timer->deleteLater();
        delete tries;
        // Everything is copied out before the click, because the click ends the dialog and the box
        // may be gone once its caller continues.
        seen->seen = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = box->standardButtons();
        // Turns the button pointer into its enum value, which can be compared after the box no
        // longer exists.
        seen->defaultButton = box->standardButton(box->defaultButton());
        seen->parent = box->parentWidget();
        for (QAbstractButton* b : box->buttons())
            seen->buttonTexts << b->text();
        if (click == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(click)->click();
    });
    timer->start();
}

} // namespace

class TestPrompter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // ---- core: captions, button sets, the scripted prompter, the process-wide instances

    void captions_data()
    {
        // Enums travel through the table as plain int and are cast back in captions(), so they
        // need no meta-type registration.
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("caption");
        QTest::newRow("warning RUS") << int(TRDX::ICONWARNING) << int(TRDX::RUS) << "Предупреждение";
        QTest::newRow("information RUS") << int(TRDX::ICONINFORMATION) << int(TRDX::RUS) << "Информация";
        QTest::newRow("question RUS") << int(TRDX::ICONQUESTION) << int(TRDX::RUS) << "Подтверждение";
        QTest::newRow("error RUS") << int(TRDX::ICONERROR) << int(TRDX::RUS) << "Ошибка";
        QTest::newRow("warning ENG") << int(TRDX::ICONWARNING) << int(TRDX::ENG) << "Warning";
        QTest::newRow("information ENG") << int(TRDX::ICONINFORMATION) << int(TRDX::ENG) << "Information";
        QTest::newRow("question ENG") << int(TRDX::ICONQUESTION) << int(TRDX::ENG) << "Question";
        QTest::newRow("error ENG") << int(TRDX::ICONERROR) << int(TRDX::ENG) << "Error";
    }
    void captions()
    {
        QFETCH(int, icon);
        QFETCH(int, language);
        QFETCH(QString, caption);
        QCOMPARE(Prompter::caption(TRDX::TMesssageIcon(icon), TRDX::TMessageLanguage(language)), caption);
    }

    void scriptedAnswersAndRecords()
    {
        ScriptedPrompter p;
        // Answers are handed out in the order they were queued: Yes goes to askYesNo() and Retry
        // to the dialog after it.
        p.queueAnswer(TRDX::mrYes);
        p.queueAnswer(TRDX::mrRetry);
        QVERIFY(p.askYesNo(QStringLiteral("Продолжить?")));
        QCOMPARE(p.messageDialog(QStringLiteral("again"), TRDX::ICONERROR, TRDX::RETRYCANCEL, TRDX::ENG),
                 int(TRDX::mrRetry));

        // Empty queue: the answer of a box closed without a choice.
        QCOMPARE(p.messageDialog(QStringLiteral("a"), TRDX::ICONWARNING, TRDX::OK, TRDX::RUS),
                 int(TRDX::mrOk));
        // A box without a Cancel button needs another answer for being closed: No for Yes/No and
        // Abort for Abort/Retry/Ignore. Where Cancel exists, it is Cancel.
        QCOMPARE(p.messageDialog(QStringLiteral("b"), TRDX::ICONQUESTION, TRDX::YESNO, TRDX::RUS),
                 int(TRDX::mrNo));
        QCOMPARE(p.messageDialog(QStringLiteral("c"), TRDX::ICONQUESTION, TRDX::YESNOCANCEL, TRDX::RUS),
                 int(TRDX::mrCancel));
        QCOMPARE(p.messageDialog(QStringLiteral("d"), TRDX::ICONERROR, TRDX::ABORTRETRYIGNORE, TRDX::RUS),
                 int(TRDX::mrAbort));
        QVERIFY(!p.askOkCancel(QStringLiteral("e")));

        // A default answer applies where the box offers it.
        p.setDefaultAnswer(TRDX::mrYes);
        QVERIFY(p.askYesNo(QStringLiteral("f")));
        // OK/Cancel has no Yes button, so the default answer doesn't apply and the result falls
        // back to Cancel.
        QCOMPARE(p.messageDialog(QStringLiteral("g"), TRDX::ICONQUESTION, TRDX::OKCANCEL, TRDX::RUS),
                 int(TRDX::mrCancel));

        // These three return nothing to check here, but each is logged as a box with a single OK
        // button and an icon of its own.
        p.inform(QStringLiteral("i"));
        p.warn(QStringLiteral("w"), TRDX::ENG);
        p.error(QStringLiteral("x"));

        const QList<ScriptedPrompter::Question> asked = p.asked();
        // Two queued answers, a to d, e, f, g and three notices make 2 + 4 + 1 + 1 + 1 + 3 = 12.
        // The indexes below follow that order, so a question inserted above shifts them.
        QCOMPARE(asked.size(), 12);
        QCOMPARE(asked.at(0).text, QStringLiteral("Продолжить?"));
        QCOMPARE(asked.at(0).icon, TRDX::ICONQUESTION);
        QCOMPARE(asked.at(0).buttons, TRDX::YESNO);
        // askYesNo() was called without a language, so this pins Russian as the default.
        QCOMPARE(asked.at(0).language, TRDX::RUS);
        QCOMPARE(asked.at(0).answer, int(TRDX::mrYes));
        QCOMPARE(asked.at(1).language, TRDX::ENG);
        QCOMPARE(asked.at(6).buttons, TRDX::OKCANCEL);
        QCOMPARE(asked.at(8).answer, int(TRDX::mrCancel));
        QCOMPARE(asked.at(9).icon, TRDX::ICONINFORMATION);
        QCOMPARE(asked.at(9).buttons, TRDX::OK);
        QCOMPARE(asked.at(10).icon, TRDX::ICONWARNING);
        QCOMPARE(asked.at(10).language, TRDX::ENG);
        QCOMPARE(asked.at(11).icon, TRDX::ICONERROR);
    }

    void scriptedFileChoices()
    {
        ScriptedPrompter p;
        p.queuePath(QStringLiteral("/tmp/firmware.dizuda"));
        QCOMPARE(
            p.chooseOpenFile(QStringLiteral("Открыть"), QStringLiteral("/tmp"), QStringLiteral("*.dizuda")),
            QStringLiteral("/tmp/firmware.dizuda"));
        // The only queued path has been used up, so this call and the next return an empty string,
        // which stands for a cancelled choice.
        QCOMPARE(p.chooseSaveFile(QStringLiteral("Сохранить"), QString(), QString()), QString());
        QCOMPARE(p.chooseFolder(QStringLiteral("Папка"), QStringLiteral("/home")), QString());
        const auto asked = p.asked();
        QCOMPARE(asked.size(), 3);
        // Cancelled choices are logged too, with a kind that tells the three calls apart.
        QCOMPARE(asked.at(0).kind, ScriptedPrompter::Question::OpenFile);
        QCOMPARE(asked.at(0).filter, QStringLiteral("*.dizuda"));
        QCOMPARE(asked.at(1).kind, ScriptedPrompter::Question::SaveFile);
        QCOMPARE(asked.at(2).kind, ScriptedPrompter::Question::Folder);
        QCOMPARE(asked.at(2).folder, QStringLiteral("/home"));
    }

    void scriptedFromWorkerThreads()
    {
        ScriptedPrompter p;
        // Set before the threads start, so they only read the default while adding records.
        p.setDefaultAnswer(TRDX::mrOk);
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back(QThread::create([&p] {
                for (int i = 0; i < 250; ++i)
                    p.inform(QStringLiteral("n"));
            }));
            threads.back()->start();
        }
        for (auto& t : threads)
            QVERIFY(t->wait(20000));
        // Four threads log 250 notices each. A lost update under concurrent appends would leave
        // fewer than 1000.
        QCOMPARE(p.asked().size(), 1000);
    }

    void processWideInstances()
    {
        // Without an installed prompter nobody waits: the box is closed as with Esc.
        QCOMPARE(TRDX::MessageDialog(QStringLiteral("?"), TRDX::ICONQUESTION, TRDX::YESNO), int(TRDX::mrNo));
        // Closing a Yes/No box counts as No, so code that runs without a user never takes the
        // confirming branch.
        QVERIFY(!Prompter::instance().askYesNo(QStringLiteral("?")));
        QCOMPARE(Prompter::instance().chooseOpenFile(QString(), QString(), QString()), QString());

        ScriptedPrompter p;
        {
            // Installs p until the end of the block. The inner braces matter: p is a local, and
            // the check after them needs the scope to have ended while p still exists.
            PrompterScope scope(&p);
            QCOMPARE(&Prompter::instance(), static_cast<Prompter*>(&p));
            p.queueAnswer(TRDX::mrIgnore);
            QCOMPARE(TRDX::MessageDialog(QStringLiteral("Калибратор"), TRDX::ICONERROR,
                                         TRDX::ABORTRETRYIGNORE, TRDX::ENG),
                     int(TRDX::mrIgnore));
            QCOMPARE(p.last().language, TRDX::ENG);
            // The queue is empty again, so OK here is the answer of a closed OK box. The function
            // takes no language in this call, and the record below shows Russian.
            QCOMPARE(ZIVAddons::MessageDialog(QStringLiteral("x"), TRDX::ICONWARNING, TRDX::OK),
                     int(TRDX::mrOk));
            QCOMPARE(p.last().language, TRDX::RUS);
        }
        QVERIFY(&Prompter::instance() != static_cast<Prompter*>(&p));

        RecordingNotifier n;
        // setInstance() returns the previous notifier: null here, and n itself when it is taken
        // out again below. It has to be taken out before n goes out of scope.
        QCOMPARE(Notifier::setInstance(&n), nullptr);
        Notifier::instance().showBalloon(QStringLiteral("Прошивка"), QStringLiteral("Готово"),
                                         Notifier::Kind::Information, 3000);
        QCOMPARE(Notifier::setInstance(nullptr), static_cast<Notifier*>(&n));
        // Sent after n was removed, so it must not appear among the recorded balloons; that is why
        // the count below is 1.
        Notifier::instance().showBalloon(QStringLiteral("logged"), QString(), Notifier::Kind::Error, 1500);
        const auto balloons = n.balloons();
        QCOMPARE(balloons.size(), 1);
        QCOMPARE(balloons.at(0).title, QStringLiteral("Прошивка"));
        QCOMPARE(balloons.at(0).text, QStringLiteral("Готово"));
        QCOMPARE(balloons.at(0).kind, Notifier::Kind::Information);
        QCOMPARE(balloons.at(0).durationMs, 3000);
    }

    // ---- UI: the widget prompter

    void widgetMessageBox_data()
    {
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("click");
        // Bare numbers and not mr constants, so that a changed constant shows up: OK 1, Cancel 2,
        // Abort 3, Retry 4, Ignore 5, Yes 6, No 7, the same values that the Windows MessageBox
        // function returns.
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("boxIcon");
        QTest::addColumn<int>("boxButtons");
        QTest::addColumn<int>("defaultButton");
        // Captions to look for on the buttons. An empty list leaves them unchecked, as in the
        // English rows, where only the set of buttons is compared.
        QTest::addColumn<QStringList>("texts");

        QTest::newRow("warning OK RUS")
            << int(TRDX::ICONWARNING) << int(TRDX::OK) << int(TRDX::RUS) << int(QMessageBox::Ok) << 1
            << "Предупреждение" << int(QMessageBox::Warning) << int(QMessageBox::Ok) << int(QMessageBox::Ok)
            << QStringList{QStringLiteral("ОК")};
        QTest::newRow("information OKCANCEL ENG, cancel")
            << int(TRDX::ICONINFORMATION) << int(TRDX::OKCANCEL) << int(TRDX::ENG) << int(QMessageBox::Cancel)
            << 2 << "Information" << int(QMessageBox::Information)
            << int(QMessageBox::Ok | QMessageBox::Cancel) << int(QMessageBox::Ok) << QStringList();
        QTest::newRow("question YESNO RUS, yes")
            << int(TRDX::ICONQUESTION) << int(TRDX::YESNO) << int(TRDX::RUS) << int(QMessageBox::Yes) << 6
            << "Подтверждение" << int(QMessageBox::Question) << int(QMessageBox::Yes | QMessageBox::No)
            << int(QMessageBox::Yes) << QStringList{QStringLiteral("Да"), QStringLiteral("Нет")};
        QTest::newRow("question YESNOCANCEL ENG, no")
            << int(TRDX::ICONQUESTION) << int(TRDX::YESNOCANCEL) << int(TRDX::ENG) << int(QMessageBox::No)
            << 7 << "Question" << int(QMessageBox::Question)
            << int(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) << int(QMessageBox::Yes)
            << QStringList();
        QTest::newRow("error RETRYCANCEL RUS, retry")
            << int(TRDX::ICONERROR) << int(TRDX::RETRYCANCEL) << int(TRDX::RUS) << int(QMessageBox::Retry)
            << 4 << "Ошибка" << int(QMessageBox::Critical) << int(QMessageBox::Retry | QMessageBox::Cancel)
            << int(QMessageBox::Retry) << QStringList{QStringLiteral("Повторить"), QStringLiteral("Отмена")};
        QTest::newRow("error ABORTRETRYIGNORE ENG, ignore")
            << int(TRDX::ICONERROR) << int(TRDX::ABORTRETRYIGNORE) << int(TRDX::ENG)
            << int(QMessageBox::Ignore) << 5 << "Error" << int(QMessageBox::Critical)
            << int(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore) << int(QMessageBox::Abort)
            << QStringList();
        QTest::newRow("error ABORTRETRYIGNORE RUS, abort")
            << int(TRDX::ICONERROR) << int(TRDX::ABORTRETRYIGNORE) << int(TRDX::RUS)
            << int(QMessageBox::Abort) << 3 << "Ошибка" << int(QMessageBox::Critical)
            << int(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore) << int(QMessageBox::Abort)
            << QStringList{QStringLiteral("Прервать"), QStringLiteral("Повторить"),
                           QStringLiteral("Пропустить")};
        // NoButton makes the timer press Esc. The results of the three Esc rows, 1, 2 and 7, match
        // what ScriptedPrompter gives for the same button sets with an empty queue.
        QTest::newRow("Esc on OK") << int(TRDX::ICONINFORMATION) << int(TRDX::OK) << int(TRDX::RUS)
                                   << int(QMessageBox::NoButton) << 1 << "Информация"
                                   << int(QMessageBox::Information) << int(QMessageBox::Ok)
                                   << int(QMessageBox::Ok) << QStringList();
        QTest::newRow("Esc on OKCANCEL")
            << int(TRDX::ICONWARNING) << int(TRDX::OKCANCEL) << int(TRDX::RUS) << int(QMessageBox::NoButton)
            << 2 << "Предупреждение" << int(QMessageBox::Warning)
            << int(QMessageBox::Ok | QMessageBox::Cancel) << int(QMessageBox::Ok) << QStringList();
        // Enter and Esc differ here: the default button is Yes, but leaving with Esc must give No.
        QTest::newRow("Esc on YESNO")
            << int(TRDX::ICONQUESTION) << int(TRDX::YESNO) << int(TRDX::RUS) << int(QMessageBox::NoButton)
            << 7 << "Подтверждение" << int(QMessageBox::Question) << int(QMessageBox::Yes | QMessageBox::No)
            << int(QMessageBox::Yes) << QStringList();
    }
    void widgetMessageBox()
    {
        QFETCH(int, icon);
        QFETCH(int, buttons);
        QFETCH(int, language);
        QFETCH(int, click);
        QFETCH(int, expected);
        QFETCH(QString, title);
        QFETCH(int, boxIcon);
        QFETCH(int, boxButtons);
        QFETCH(int, defaultButton);
        QFETCH(QStringList, texts);

        WidgetPrompter prompter;
        SeenBox seen;
        // Must come before messageDialog(), which doesn't return until the box is answered.
        answerNextBox(&seen, QMessageBox::StandardButton(click));
        const int code =
            prompter.messageDialog(QStringLiteral("Текст сообщения"), TRDX::TMesssageIcon(icon),
                                   TRDX::TMessageButton(buttons), TRDX::TMessageLanguage(language));
        QVERIFY(seen.seen);
        QCOMPARE(code, expected);
        QCOMPARE(seen.title, title);
        QCOMPARE(seen.text, QStringLiteral("Текст сообщения"));
        QCOMPARE(int(seen.icon), boxIcon);
        QCOMPARE(int(seen.buttons), boxButtons);
        QCOMPARE(int(seen.defaultButton), defaultButton);
        // Looks for each caption anywhere among the buttons, since their order in a message box
        // depends on the platform style.
        for (const QString& t : texts)
            QVERIFY2(seen.buttonTexts.contains(t), qPrintable(seen.buttonTexts.join(QLatin1Char('|'))));
    }

    void messageDialogOwnedByWindow()
    {
        QWidget window;
        window.show();
        SeenBox seen;
        answerNextBox(&seen, QMessageBox::Yes);
        // No prompter is installed in this test, yet a real box appears: the overload that takes a
        // window doesn't depend on the process-wide instance.
        QCOMPARE(TRDX::MessageDialog(&window, QStringLiteral("Удалить?"), TRDX::ICONQUESTION, TRDX::YESNO,
                                     TRDX::ENG),
                 int(TRDX::mrYes));
        QCOMPARE(seen.parent, &window);
        QCOMPARE(seen.title, QStringLiteral("Question"));

        // A second record and a second timer, because the first timer is finished after one box.
        SeenBox russian;
        answerNextBox(&russian, QMessageBox::Ok);
        QCOMPARE(ZIVAddons::MessageDialog(&window, QStringLiteral("Готово"), TRDX::ICONINFORMATION, TRDX::OK),
                 int(TRDX::mrOk));
        // No language was passed, so the title must be the Russian one.
        QCOMPARE(russian.title, QStringLiteral("Информация"));
        QCOMPARE(russian.parent, &window);
    }

    void widgetPrompterFromWorkerThread()
    {
        // The worker waits while the UI thread shows the box.
        WidgetPrompter prompter;
        // The worker calls the free function, which finds the prompter only through the
        // process-wide instance.
        PrompterScope scope(&prompter);
        SeenBox seen;
        // Armed on the UI thread, since a QTimer fires in the thread it belongs to and the box is
        // shown there too.
        answerNextBox(&seen, QMessageBox::Retry);
        // No button has the code -1, so a worker that never stored an answer is recognised.
        std::atomic_int code{-1};
        std::unique_ptr<QThread> worker(QThread::create([&] {
            code = TRDX::MessageDialog(QStringLiteral("Нет связи с калибратором"), TRDX::ICONERROR,
                                       TRDX::RETRYCANCEL, TRDX::RUS);
        }));
        worker->start();
        // This macro keeps processing events while it waits, which lets the UI thread show the box
        // and the timer answer it. A plain worker->wait() would block the UI thread while the
        // worker waits for it.
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 20000);
        QCOMPARE(code.load(), int(TRDX::mrRetry));
        QCOMPARE(seen.title, QStringLiteral("Ошибка"));
    }

    // ---- UI: the selection painter

    void customSelect()
    {
        const QColor top(200, 0, 0);
        const QColor bottom(0, 0, 200);
        // Covers x 10 to 69 and y 5 to 44, because QRect's right() and bottom() are the last
        // pixels inside.
        const QRect rect(10, 5, 60, 40);
        auto paint = [&](const QString& text, bool showText) {
            QImage image(100, 60, QImage::Format_RGB32);
            // A white background makes a pixel painted outside the rectangle visible.
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setPen(Qt::black);
            TRDXGraphics::CustomSelect(top, bottom, rect, &painter, text, showText);
            return image;
        };
        // Red and blue each change by 200 over 40 rows, about 5 per row, so a tolerance of 12
        // allows for a shift of roughly two rows in how the gradient is rounded.
        auto near = [](QColor a, QColor b) {
            return qAbs(a.red() - b.red()) <= 12 && qAbs(a.green() - b.green()) <= 12 &&
                   qAbs(a.blue() - b.blue()) <= 12;
        };

        const QImage plain = paint(QStringLiteral("Ж"), false);
        QVERIFY(near(plain.pixelColor(40, rect.top()), top));
        QVERIFY(near(plain.pixelColor(40, rect.bottom()), bottom));
        // The centre row is y = 24, half-way between the two colours: red falls from 200 to 100
        // and blue rises from 0 to 100.
        QVERIFY(near(plain.pixelColor(40, rect.center().y()), QColor(100, 0, 100)));
        // One pixel to the left of the rectangle, and in the next check one below it, must still
        // be white.
        QCOMPARE(plain.pixelColor(rect.left() - 1, rect.top()), QColor(Qt::white));
        QCOMPARE(plain.pixelColor(40, rect.bottom() + 1), QColor(Qt::white));

        // The text changes pixels only from 3 px right of and below the corner.
        const QImage text = paint(QStringLiteral("ЖЖ"), true);
        // Without this the loop below would also pass if no text were drawn, as there would be no
        // differing pixels to test.
        QVERIFY(text != plain);
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                if (text.pixel(x, y) != plain.pixel(x, y)) {
                    // With the corner at 10,5 the first pixel that may differ is at x = 13, y = 8.
                    QVERIFY2(x >= rect.left() + 3 && y >= rect.top() + 3,
                             qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                }
            }
        }

        // A null painter must be accepted. There is no result to compare; the test passes if the
        // call returns.
        TRDXGraphics::CustomSelect(top, bottom, rect, nullptr, QStringLiteral("x"), true);
    }
};

// Unlike a guiless main, this one creates a QApplication, without which widgets and message boxes
// can't be constructed.
QTEST_MAIN(TestPrompter)
#include "tst_prompter.moc"
