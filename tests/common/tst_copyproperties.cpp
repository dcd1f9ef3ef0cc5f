/*
 * Checks that Qt properties are copied from one instance to another of the same class, for gadgets
 * as well as for QObjects. The fixtures declare a mix of property kinds: plain values that must
 * arrive, and pointers, read-only properties and a window procedure that must stay behind. Each
 * test fills a source with values unlike the defaults, copies, and then looks at the target's
 * fields directly. Setter calls are logged in a file-wide list, which shows both that setters are
 * used and in what order. Mismatched classes and null arguments must end in std::invalid_argument.
 */
#include "CopyProperties.h"
#include "ZIVAddons.h"

#include <QDateTime>
#include <QSharedPointer>
#include <QtTest>

#include <functional>
#include <stdexcept>

namespace {

// Shared by all TRecordFixture instances, so a test that checks it has to clear it right before
// the copy.
QStringList g_writes; // setter calls, in order

using TNotifyEvent = std::function<int()>;
using TCallback = int (*)(int);

// Gives the callback property a non-null value; only its address matters, as it is never called
// here.
int twice(int v)
{
    return 2 * v;
}

} // namespace

class TRecordFixture
{
    // Of the three properties with a setter only first and second log their writes, so one full
    // copy leaves exactly two entries in g_writes. MEMBER properties are assigned by the
    // meta-object without a setter.
    Q_GADGET
    Q_PROPERTY(int first READ first WRITE setFirst)
    Q_PROPERTY(QString second READ second WRITE setSecond)
    Q_PROPERTY(Mode mode MEMBER m_mode)
    Q_PROPERTY(QList<double> values MEMBER m_values)
    Q_PROPERTY(QDateTime stamp MEMBER m_stamp)
    Q_PROPERTY(QVariant any MEMBER m_any)
    Q_PROPERTY(TNotifyEvent onChange READ onChange WRITE setOnChange)
    Q_PROPERTY(int readOnly READ readOnly)
    Q_PROPERTY(QObject* owner MEMBER m_owner)
    Q_PROPERTY(int* raw MEMBER m_raw)
    Q_PROPERTY(TCallback callback MEMBER m_callback)
    Q_PROPERTY(QString windowproc MEMBER m_windowProc)
public:
    enum class Mode
    {
        Off,
        On,
    };
    Q_ENUM(Mode)

    int first() const { return m_first; }
    void setFirst(int v)
    {
        g_writes << QStringLiteral("first");
        m_first = v;
    }
    QString second() const { return m_second; }
    void setSecond(const QString& v)
    {
        g_writes << QStringLiteral("second");
        m_second = v;
    }
    int readOnly() const { return m_readOnly; }
    TNotifyEvent onChange() const { return m_onChange; }
    void setOnChange(const TNotifyEvent& v) { m_onChange = v; }

    int m_first = 0;
    QString m_second;
    Mode m_mode = Mode::Off;
    QList<double> m_values;
    QDateTime m_stamp;
    QVariant m_any;
    TNotifyEvent m_onChange;
    // The property has no WRITE or MEMBER part, so only a test that assigns the field directly can
    // change it.
    int m_readOnly = 0;
    QObject* m_owner = nullptr;
    int* m_raw = nullptr;
    TCallback m_callback = nullptr;
    // The property name is all lower case here and WindowProc in TObjectFixture; both have to be
    // skipped, which needs a comparison that ignores case.
    QString m_windowProc;
};

// Its own meta-object holds only extra; first and the rest come from the base class's meta-object,
// so a copy that began at propertyOffset() would miss them.
class TDerivedRecordFixture : public TRecordFixture
{
    Q_GADGET
    Q_PROPERTY(double extra MEMBER m_extra)
public:
    double m_extra = 0;
};

class TObjectFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int level READ level WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(QString text MEMBER m_text)
    Q_PROPERTY(QObject* peer MEMBER m_peer)
    Q_PROPERTY(QSharedPointer<QObject> shared MEMBER m_shared)
    Q_PROPERTY(int count READ count)
    Q_PROPERTY(QString WindowProc MEMBER m_windowProc)
public:
    int level() const { return m_level; }
    void setLevel(int v)
    {
        // The signal is sent only on a real change, which lets a test count effective writes.
        if (v != m_level) {
            m_level = v;
            Q_EMIT levelChanged();
        }
    }
    int count() const { return m_count; }

    int m_level = 0;
    QString m_text;
    QObject* m_peer = nullptr;
    QSharedPointer<QObject> m_shared;
    int m_count = 0;
    QString m_windowProc;

Q_SIGNALS:
    void levelChanged();
};

class TOtherObjectFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int level MEMBER m_level)
public:
    int m_level = 0;
};

class TestCopyProperties : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void gadgetCopiesValuesAndSkipsReferences()
    {
        // Real addresses are needed for the reference properties: with null in the source, a
        // wrongly copied pointer would look the same as a skipped one.
        int number = 5;
        QObject owner;
        TRecordFixture source;
        source.m_first = 7;
        source.m_second = QStringLiteral("Канал 1");
        source.m_mode = TRecordFixture::Mode::On;
        source.m_values = {1.5, -2.0};
        source.m_stamp = QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58));
        source.m_any = QVariant::fromValue(QStringList{QStringLiteral("a")});
        source.m_onChange = [] {
            return 42;
        };
        source.m_readOnly = 9;
        source.m_owner = &owner;
        source.m_raw = &number;
        source.m_callback = &twice;
        source.m_windowProc = QStringLiteral("handler");

        TRecordFixture target;
        g_writes.clear();
        CopyProperties(&source, &target);

        QCOMPARE(target.m_first, 7);
        QCOMPARE(target.m_second, QStringLiteral("Канал 1"));
        QCOMPARE(target.m_mode, TRecordFixture::Mode::On);
        QCOMPARE(target.m_values, (QList<double>{1.5, -2.0}));
        QCOMPARE(target.m_stamp, source.m_stamp);
        QCOMPARE(target.m_any, source.m_any);
        // Checked before the call below, because invoking an empty std::function throws
        // std::bad_function_call.
        QVERIFY(target.m_onChange);
        QCOMPARE(target.m_onChange(), 42);
        // skipped: read-only, object, pointer, procedure, WindowProc in any case
        QCOMPARE(target.m_readOnly, 0);
        QCOMPARE(target.m_owner, nullptr);
        QCOMPARE(target.m_raw, nullptr);
        QVERIFY(target.m_callback == nullptr);
        QCOMPARE(target.m_windowProc, QString());
        // declaration order, through the setters
        QCOMPARE(g_writes, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

        // A fresh target, so the value can only have come through the namespaced function.
        TRecordFixture viaTrdx;
        TRDX::CopyProperties(&source, &viaTrdx);
        QCOMPARE(viaTrdx.m_second, source.m_second);
    }

    void gadgetCopiesInheritedProperties()
    {
        TDerivedRecordFixture source;
        source.m_first = 3;
        source.m_extra = 0.25;
        TDerivedRecordFixture target;
        CopyProperties(&source, &target);
        QCOMPARE(target.m_first, 3);
        QCOMPARE(target.m_extra, 0.25);
    }

    void objectCopiesStateNotIdentity()
    {
        QObject peer;
        TObjectFixture source;
        source.setObjectName(QStringLiteral("source"));
        source.setLevel(4);
        source.m_text = QStringLiteral("text");
        source.m_peer = &peer;
        source.m_shared.reset(new QObject);
        source.m_count = 8;
        source.m_windowProc = QStringLiteral("proc");

        TObjectFixture target;
        target.setObjectName(QStringLiteral("target"));
        // Attached while the level is still 0, so the copy to 4 must give exactly one signal. None
        // would mean that the setter was bypassed.
        QSignalSpy changed(&target, &TObjectFixture::levelChanged);
        CopyProperties(&source, &target); // the template hands QObject types to the QObject overload

        QCOMPARE(target.level(), 4);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(target.m_text, QStringLiteral("text"));
        // objectName is an ordinary writable property of QObject, so copying all writable
        // properties would rename the target. It has to be left out explicitly.
        QCOMPARE(target.objectName(), QStringLiteral("target"));
        QCOMPARE(target.m_peer, nullptr);
        QVERIFY(target.m_shared.isNull());
        QCOMPARE(target.m_count, 0);
        QCOMPARE(target.m_windowProc, QString());

        // Both arguments have the static type QObject here, yet level is declared in
        // TObjectFixture, so the properties must come from the runtime meta-object.
        TObjectFixture viaBase;
        CopyProperties(static_cast<const QObject*>(&source), static_cast<QObject*>(&viaBase));
        QCOMPARE(viaBase.level(), 4);
    }

    void objectsOfDifferentClassesAreRefused()
    {
        TObjectFixture source;
        source.setLevel(1);
        // This class also has an int property called level. A match by name alone would copy 1
        // into it, so the 0 below proves the refusal came before a write.
        TOtherObjectFixture target;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 CopyProperties(&source, static_cast<QObject*>(&target)));
        QCOMPARE(target.m_level, 0);
    }

    void unassignedObjectsAreRefused()
    {
        // True only for std::invalid_argument with exactly this text. A call that returns normally
        // gives false, and an exception of another type escapes and fails the test.
        auto expectUnassigned = [](auto&& call) {
            try {
                call();
            } catch (const std::invalid_argument& e) {
                return QByteArray(e.what()) == "Both objects must be assigned";
            }
            return false;
        };
        TRecordFixture record;
        TObjectFixture object;
        // The template argument is spelled out because a type can't be deduced from nullptr.
        QVERIFY(expectUnassigned([&] { CopyProperties<TRecordFixture>(nullptr, &record); }));
        QVERIFY(expectUnassigned([&] { CopyProperties<TRecordFixture>(&record, nullptr); }));
        QVERIFY(expectUnassigned([&] { CopyProperties<TObjectFixture>(&object, nullptr); }));
        QVERIFY(expectUnassigned([&] { CopyProperties(static_cast<const QObject*>(nullptr), &object); }));
    }
};

QTEST_GUILESS_MAIN(TestCopyProperties)
#include "tst_copyproperties.moc"
