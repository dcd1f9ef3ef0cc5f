// The calibration run against the in-process emulated device: the table's rows, the whole run with
// instruments that apply their values to the emulated inputs, the operator's answers, the ends of a run.
#include "BenchRunTestSupport.h"
#include "CalibrationRun.h"
#include "CalibrationTable.h"
#include "InstrumentDrivers.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <memory>

namespace {

// The ranges of the production database as delivered: nine ranges on three channels.
QList<TKalibConstRow> defaultRows()
{
    // The three numbers after pred switch the range on for channels 1, 2 and 3, and each set flag
    // gives one range of its own: 3 + 2 + 1 + 1 + 1 + 1 = 9. Sorted by channel, pred and key they
    // become the boxes 0 to 8 that the cases check by number: box 5 is key 30 on channel 2, box 8
    // is the 30 mA range on channel 3.
    return {
        {1, 1, 1, 1, 1, QStringLiteral("V")},   {2, 10, 1, 1, 0, QStringLiteral("V")},
        {3, 100, 1, 0, 0, QStringLiteral("V")}, {4, 0.1, 0, 0, 1, QStringLiteral("V")},
        {5, 30, 0, 0, 1, QStringLiteral("mA")}, {30, 10, 0, 1, 0, QStringLiteral("V")},
    };
}

// What the database was asked and what it holds; shared by the database objects the run creates.
struct DatabaseRecord
{
    // Each FakeDatabase method takes this lock before it touches the record. The cases set the
    // errors and rows before a run starts and read the lists after it has ended, without the lock;
    // a check made during a run has to take it.
    QMutex mutex;
    QList<TKalibConstRow> rows = defaultRows();
    QString openError;   // open() fails with it
    QString insertError; // insertDetail() fails with it
    QList<bool> loads;   // the oldFirmware flag of each load
    QList<int> headerSerials;
    QList<TKalibDetail> details;
    // Every addHeader() hands out this same number, it is not counted up, so the detail rows of a
    // run can be checked against the fixed key 70.
    int nextHeader = 70;
};

class FakeDatabase : public TKalibDatabase
{
public:
    // The record is shared, not owned: the run creates and destroys its database objects as it
    // likes, while the case keeps its own reference and can still read what was stored.
    explicit FakeDatabase(std::shared_ptr<DatabaseRecord> record) : m_record(std::move(record)) {}
    bool open(QString* error) override
    {
        QMutexLocker lock(&m_record->mutex);
        *error = m_record->openError;
        // An empty text means success, so a case makes the open fail just by setting openError,
        // and the same text is expected back in the outcome.
        return error->isEmpty();
    }
    bool loadKalibConsts(bool oldFirmware, QList<TKalibConstRow>* rows, QString* error) override
    {
        QMutexLocker lock(&m_record->mutex);
        m_record->loads.append(oldFirmware);
        rows->clear();
        // Leaves out keys 5 and 30 for old firmware, which turns the six default rows into four
        // and the nine ranges into seven. A case that needs a mA range on old firmware has to add
        // a row with another key. The as_const keeps the loop from detaching the shared list.
        for (const TKalibConstRow& r : std::as_const(m_record->rows)) {
            if (!oldFirmware || (r.id_dado_kalib_consts != 5 && r.id_dado_kalib_consts != 30))
                rows->append(r);
        }
        error->clear();
        return true;
    }
    bool addHeader(int serialNumber, int* id_header, int* kalib_num, QString* error) override
    {
        QMutexLocker lock(&m_record->mutex);
        // The serial is noted so that a case can tell which number the header was made for: the
        // one the device reported at the start, or the one written to it during the run. The fixed
        // calibration number 3 comes back in the window's status text.
        m_record->headerSerials.append(serialNumber);
        *id_header = m_record->nextHeader;
        *kalib_num = 3;
        error->clear();
        return true;
    }
    bool insertDetail(const TKalibDetail& detail, QString* error) override
    {
        QMutexLocker lock(&m_record->mutex);
        *error = m_record->insertError;
        // A refused insert returns before the row is recorded, so the size of details counts
        // successful inserts only.
        if (!error->isEmpty())
            return false;
        m_record->details.append(detail);
        return true;
    }

private:
    std::shared_ptr<DatabaseRecord> m_record;
};

// A bipolar calibrator wired to all three inputs of the emulated device (no switch needed): its output
// reaches the inputs while it operates; the current terminals are reversed, like the bench's. A value
// that it accepts puts the output on: the run sends standby after every current point and only the
// next value before the next one.
class FakeCalibrator : public TCalibratorDriver
{
public:
    QString ProductName() const override { return QStringLiteral("Fake calibrator"); }
    QString Connect(int) override
    {
        record(QStringLiteral("Connect"));
        return QStringLiteral("FAKE 1.0");
    }
    // Puts the output on with the last accepted value and units, so after a standby the inputs get
    // the earlier value again without a new Voltage() call.
    QString Oper(int) override
    {
        record(QStringLiteral("Oper"));
        m_operate = true;
        apply();
        return QStringLiteral("OK");
    }
    QString Stby(int) override
    {
        record(QStringLiteral("Stby"));
        m_operate = false;
        apply();
        return QStringLiteral("OK");
    }
    QString Voltage(double value, const QString& units, int, int) override
    {
        // Recorded before the refusal below, so calls() also holds the values that were turned
        // down. The text has the form "Voltage 0.1 V"; cases search it by prefix and by unit, so a
        // change of the format must be made there too.
        record(QStringLiteral("Voltage %1 %2").arg(value).arg(units));
        // A refused value gives a null string and leaves value, units and output as they were, so
        // the inputs keep what they had. Zero passes in this state as well, which lets a run get
        // through its preparation and fail at its first real point.
        if (m_refuseNonZero.loadRelaxed() && value != 0)
            return QString();
        m_value = value;
        m_units = units;
        m_operate = true;
        apply();
        return QStringLiteral("OK");
    }
    quint8 CodeError() override { return quint8(m_codeError.loadRelaxed()); }
    bool NeedSwitch() override { return m_needSwitch; }
    bool VoltageSupport(double, int) override { return m_support; }

    QStringList calls() const
    {
        // The copy is made under the lock, so a case can read the list while a run is still adding
        // to it. The mutex is mutable because this method is const.
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

    // Plain flags without protection: change them while no run is using the calibrator. The two
    // counters below are atomic and are read with loadRelaxed() at each call.
    bool m_needSwitch = false;
    bool m_support = true;
    QAtomicInt m_codeError = 0;
    QAtomicInt m_refuseNonZero = 0; // only 0 is accepted

private:
    void record(const QString& call)
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(call);
    }
    // Carries the current state to the emulated inputs and must follow each change of m_operate,
    // m_value or m_units; otherwise the device would go on measuring the previous value.
    void apply()
    {
        // Standby applies a real 0 to the inputs, not an empty optional.
        std::optional<double> input = 0.0;
        if (m_operate) {
            // The emulated input takes amperes with the sign turned: 30 mA becomes -0.03 and -30
            // mA becomes 0.03, while 10 V stays 10. The unit is compared without regard to case.
            const bool current = m_units.compare(QLatin1String("mA"), Qt::CaseInsensitive) == 0;
            input = current ? -m_value / 1000.0 : m_value;
        }
        onEmulator([input](DadoEmulator& e) {
            // All three channels get the same value, so the run may measure whichever channel it
            // likes without a switch routing the signal.
            for (int ch = 0; ch < 3; ++ch)
                e.setApplied(ch, input);
        });
    }

    mutable QMutex m_mutex;
    QStringList m_calls;
    bool m_operate = false;
    double m_value = 0;
    QString m_units = QStringLiteral("V");
};

// Everything a run showed, and the write-number requests.
struct RunView : BenchRunView<TCalibrationRun, TTable_dado_kalib_consts, TCalibrationOutcome>
{
    int writeNumberRequests = 0;

    void attach(TCalibrationRun& run)
    {
        BenchRunView::attach(run);
        // With the run as context object the counter changes in the thread the run object lives
        // in, whichever thread emits the signal, and the connection ends together with the run.
        QObject::connect(&run, &TCalibrationRun::writeNumberRequested, &run,
                         [this] { ++writeNumberRequests; });
    }
};

// Builds the window's tick list, which is keyed by table row and not by range: box b covers rows
// 5b to 5b + 4, so box 7 ticks rows 35 to 39. All 45 rows get an entry, the unticked ones an
// explicit false. Boxes run from 0 to 8; a larger one would add keys beyond the table.
QMap<int, bool> checkedBoxes(std::initializer_list<int> boxes)
{
    QMap<int, bool> checked;
    for (int i = 0; i < 45; ++i)
        checked[i] = false;
    for (const int box : boxes) {
        for (int row = box * 5; row < box * 5 + 5; ++row)
            checked[row] = true;
    }
    return checked;
}

QMap<int, bool> allBoxes()
{
    return checkedBoxes({0, 1, 2, 3, 4, 5, 6, 7, 8});
}

// Settings for a fast run: no wait before the readings and eight readings a point. The limits of
// the coefficient windows stay at their defaults, which the case with the shifted zero relies on.
TCalibrationSettings quickSettings()
{
    TCalibrationSettings s;
    s.Volt_Delay_Manual = 0;
    s.Volt_Delay_Manual_ampere = 0;
    s.dot_count = 8;
    s.dot_count_ampere = 8;
    return s;
}

// Copies the coefficients the device holds now, keyed by the range's code character, each entry as
// zero, plus slope, minus slope. The capture by reference is sound because onEmulator() has run
// the function by the time it returns. Taken before and after a run, two copies show which ranges
// were written.
QMap<char, std::array<qint32, 3>> storedADC()
{
    QMap<char, std::array<qint32, 3>> stored;
    onEmulator([&stored](DadoEmulator& e) { stored = e.state().storedADC; });
    return stored;
}

// The detail rows stored under a header, read back with a connection of the test's own.
QList<TKalibDetail> storedDetails(const TSqlServerSettings& s, int header)
{
    QList<TKalibDetail> details;
    readDatabase(s, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        // The values below are fetched by position, so the order of these columns and the indexes
        // 0 to 12 must be changed together. If the query gives nothing, the list stays empty and
        // the caller's check of its size fails.
        q.prepare(QStringLiteral("select pred, channel, cal0_old, calp_old, calm_old, cal0_new, calp_new, "
                                 "calm_new, adc0, adc01, adc1, adcm01, adcm1 from Dado_kalib_detal "
                                 "where headers_key = :key order by channel, pred"));
        q.bindValue(QStringLiteral(":key"), header);
        q.exec();
        while (q.next()) {
            TKalibDetail d;
            d.headers_key = header;
            d.pred = q.value(0).toDouble();
            d.channel = q.value(1).toInt();
            d.cal0_old = q.value(2).toLongLong();
            d.calp_old = q.value(3).toLongLong();
            d.calm_old = q.value(4).toLongLong();
            d.cal0_new = q.value(5).toLongLong();
            d.calp_new = q.value(6).toLongLong();
            d.calm_new = q.value(7).toLongLong();
            d.adc0 = q.value(8).toInt();
            d.adc01 = q.value(9).toInt();
            d.adc1 = q.value(10).toInt();
            d.adcm01 = q.value(11).toInt();
            d.adcm1 = q.value(12).toInt();
            details.append(d);
        }
    });
    return details;
}

} // namespace

// Each case runs a TCalibrationRun against objects made anew in init(): an empty database record,
// a calibrator in standby and a freshly installed emulated device. Cases may therefore change the
// device's state or script faults without undoing it. The helpers config(), checkedBoxes() and
// runToEnd() carry the common part; a case changes the few settings it is about.
class TestCalibrationRun : public QObject
{
    Q_OBJECT

    std::shared_ptr<DatabaseRecord> db;
    // The configuration gets the bare pointer, so this object must outlive the run; it is replaced
    // in init(), when the run of the previous case is gone.
    std::unique_ptr<FakeCalibrator> calibrator;
    DeviceWatch requests;
    BenchTimeline timeline;
    std::unique_ptr<CaseTraffic> traffic;

    // The common starting point: the fake calibrator chosen by index, no switch, no pauses and all
    // ranges ticked. Cases overwrite single fields afterwards. Without a switch driver a
    // calibrator that asks for one makes the run end early.
    TCalibrationRun::Config config(QMap<int, bool> checked = allBoxes())
    {
        TCalibrationRun::Config c;
        c.ComPort = kPort;
        c.settings = quickSettings();
        c.modeSettleMs = 0; // the emulated device settles at once
        c.pacing = BenchPacing::none();
        c.ListChecked = std::move(checked);
        c.calibrators = {calibrator.get()};
        c.calibratorIndex = 0;
        // The factory holds its own reference to the record of this moment. Each call gives a new
        // database object over the same record, so what several runs of one configuration store
        // adds up.
        c.openDatabase = [record = db] {
            return std::unique_ptr<TKalibDatabase>(new FakeDatabase(record));
        };
        return c;
    }

private Q_SLOTS:
    // The port is removed and installed again so that the device starts from its initial state;
    // firmware, true coefficients, work mode and scripted faults set by an earlier case are gone.
    // The watcher is attached last, after its record and the timeline were emptied, so neither
    // starts with older events.
    void init()
    {
        db = std::make_shared<DatabaseRecord>();
        calibrator = std::make_unique<FakeCalibrator>();
        uninstallEmulatorPort();
        installEmulatorPort({}, kPort);
        requests.reset();
        timeline.reset();
        traffic = std::make_unique<CaseTraffic>();
        requests.setTimeline(&timeline);
        requests.attach();
    }
    // The reverse order of init(): the watcher lets go of the device before the port that serves
    // it is removed, and the traffic record goes last.
    void cleanup()
    {
        requests.detach();
        uninstallEmulatorPort();
        traffic.reset();
    }

    // --- the table ---

    void rangesFromRows()
    {
        // One row on channels 1 and 3 gives two records with the same key; sorted by channel, pred, key.
        const QList<TKalibConstRow> rows{{7, 10, 0, 1, 0, "V"},
                                         {3, 1, 1, 0, 1, "V"},
                                         {2, 1, 0, 1, 0, "mA"},
                                         {9, 0.5, 0, 0, 0, "V"},
                                         {1, 10, 0, 1, 0, "V"}};
        // Five rows give 1 + 2 + 1 + 0 + 1 = 5 ranges: key 3 has two channels, key 9 has none and
        // disappears. Keys 1 and 7 agree in channel 2 and pred 10, so the key decides and 1 comes
        // before 7 although it was given later.
        const QList<TTable_dado_kalib_consts> r = CalibrationTable::rangesFromRows(rows);
        QCOMPARE(r.size(), 5);
        const QList<std::tuple<int, double, int, QString>> expected{
            {1, 1, 3, "V"}, {2, 1, 2, "mA"}, {2, 10, 1, "V"}, {2, 10, 7, "V"}, {3, 1, 3, "V"}};
        for (int i = 0; i < r.size(); ++i) {
            QCOMPARE(r[i].Fch_number, std::get<0>(expected[i]));
            QCOMPARE(r[i].Fpred, std::get<1>(expected[i]));
            QCOMPARE(r[i].Fid_dado_kalib_consts, std::get<2>(expected[i]));
            QCOMPARE(r[i].FMeasureUnit, std::get<3>(expected[i]));
        }
    }

    void fillRows()
    {
        // Nine ranges of five points make the 45 rows that the run cases count on.
        const QList<TTable_dado_kalib_consts> rows =
            CalibrationTable::fillRows(CalibrationTable::rangesFromRows(defaultRows()));
        QCOMPARE(rows.size(), 45);
        // This order of points holds throughout the file: in a range's five rows offset 0 is
        // +pred, 1 is +0.1 pred, 2 is zero, 3 is -0.1 pred and 4 is -pred. Expressions such as box
        // * 5 + 2 depend on it.
        const double factors[5] = {1, 0.1, 0, -0.1, -1};
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].FNumber, i);
            QCOMPARE(rows[i].FNumberIndex, i);
            QCOMPARE(rows[i].FDot, factors[i % 5] * rows[i].Fpred);
            // The range caption and coefficients on the zero point of each range.
            QCOMPARE(rows[i].FignoreCH, i % 5 != 2);
            // Each channel has 15 rows: its caption on the middle one.
            QCOMPARE(rows[i].FignoreDC, i != 7 && i != 22 && i != 37);
        }
        // The caption of a range is spread over its rows: for the last range, rows 40 to 44, the
        // first row and the zero row together give number and unit. It also shows that the stored
        // unit mA appears in Cyrillic letters.
        QCOMPARE(rows[40].getRangeName() + rows[42].getRangeName(), QString::fromUtf8("30 мА"));
        // Channel 2 has two 10 V ranges, keys 2 and 30. The key puts 30 second, at box 5, and that
        // is the range measured in IPP work.
        QCOMPARE(rows[25].Fid_dado_kalib_consts, 30);

        // Channel groups of an even row count: the row before the middle.
        QList<TKalibConstRow> two{{1, 1, 1, 0, 0, "V"}, {2, 10, 1, 0, 0, "V"}, {4, 0.1, 0, 0, 1, "V"}};
        // Channel 1 has two ranges and so ten rows, 0 to 9; channel 3 has one and so rows 10 to
        // 14. Ten rows have no middle one, so the caption goes to the first of the two in
        // question, row 4; five rows have it at 10 + 2 = 12.
        const QList<TTable_dado_kalib_consts> even =
            CalibrationTable::fillRows(CalibrationTable::rangesFromRows(two));
        QList<int> captions;
        for (const auto& row : even) {
            if (!row.FignoreDC)
                captions.append(row.FNumber);
        }
        QCOMPARE(captions, (QList<int>{4, 12}));
        QVERIFY(CalibrationTable::fillRows({}).isEmpty());
    }

    void detailAndCopy()
    {
        // Two ranges that differ in nothing but the key, 2 and 3. This shows that rows are matched
        // by key: matching by channel and pred alone would mix their readings and coefficients.
        QList<TTable_dado_kalib_consts> rows = CalibrationTable::fillRows(
            CalibrationTable::rangesFromRows({{2, 10, 1, 0, 0, "V"}, {3, 10, 1, 0, 0, "V"}}));
        for (int i = 0; i < rows.size(); ++i)
            rows[i].FACP = 1000.9 * (i + 1);
        // After this the first range occupies rows 0 to 3 and the second one starts at row 4,
        // which is why the indexes below are one lower than in a full table.
        rows.removeAt(1);                     // the +0.1 point of the first range is missing
        TTable_dado_kalib_consts R = rows[3]; // the -pred point of the first range
        // Values with fractions, to show that the stored numbers are cut towards zero and not
        // rounded: 32768.9 becomes 32768, -9999.9 becomes -9999 where rounding down would give
        // -10000, and 10100.5 becomes 10100.
        R.FZero_Old = 32768.9;
        R.FPlus_Old = -9999.9;
        R.FMinus_Old = 10000;
        R.FZero_New = 32770;
        R.FPlus_New = 10100.5;
        R.FMinus_New = 9900;
        const TKalibDetail d = CalibrationTable::detailFor(R, rows, 71);
        QCOMPARE(d.headers_key, 71);
        QCOMPARE(d.pred, 10.0);
        QCOMPARE(d.channel, 1);
        QCOMPARE(d.cal0_old, 32768);
        QCOMPARE(d.calp_old, -9999);
        QCOMPARE(d.calm_old, 10000);
        QCOMPARE(d.cal0_new, 32770);
        QCOMPARE(d.calp_new, 10100);
        QCOMPARE(d.calm_new, 9900);
        // The readings were 1000.9 times the row number from one on, taken before the removal:
        // 1000.9, 3002.7, 4003.6 and 5004.5 are cut to whole counts. The missing +0.1 point is
        // marked with -1, so it can't be mistaken for a reading of 0.
        QCOMPARE(d.adc1, 1000);
        QCOMPARE(d.adc01, -1);
        QCOMPARE(d.adc0, 3002);
        QCOMPARE(d.adcm01, 4003);
        QCOMPARE(d.adcm1, 5004);

        // The return value lists the rows that changed, so that a caller can refresh just those.
        // All four remaining rows of the first range get the new values, the row the values came
        // from included; row 4, the first of the other range, keeps 0.
        const QList<int> changed = CalibrationTable::copyNewCoefficients(rows, R);
        QCOMPARE(changed, (QList<int>{0, 1, 2, 3}));
        QCOMPARE(rows[2].FPlus_New, 10100.5);
        QCOMPARE(rows[4].FPlus_New, 0.0);
    }

    void outcomeTexts()
    {
        // An outcome without any error text gives an empty box text. CurrentComPort picks the
        // party named in the last line: 0 is ROZU, 1 the switch, 2 the calibrator. Once
        // exceptionText is set it takes the place of LastErrorDesc, which still holds the
        // calibrator's error here.
        TCalibrationOutcome o;
        QCOMPARE(o.errorBoxText(), QString());
        o.LastErrorDesc = QStringLiteral("Ошибка ожидания ответа!");
        o.CurrentComPort = 2;
        QCOMPARE(o.errorBoxText(),
                 QString::fromUtf8("Произошла ошибка:\r\nОшибка ожидания ответа!\r\n(Калибратор)"));
        o.exceptionText = QStringLiteral("database gone");
        o.CurrentComPort = 1;
        QCOMPARE(o.errorBoxText(),
                 QString::fromUtf8("Произошла ошибка:\r\ndatabase gone\r\n(Переключатель)"));
        QCOMPARE(TCalibrationOutcome::partyText(0), QStringLiteral("ROZU"));
    }

    // --- runs ---

    // Every range calibrated: the coefficients written into the device are the hardware's true ones
    // (within a count), the table carries them, one detail row per range is stored; each point of the IPP
    // range gives the device its settling time first.
    void fullRun()
    {
        TCalibrationRun run;
        RunView view;
        TCalibrationRun::Config c = config();
        QCOMPARE(TCalibrationRun::Config().modeSettleMs, 3000); // the bench's device, unless told otherwise
        // Long enough to be told apart from ordinary delays on the timeline, and far shorter than
        // the default of 3000, which would be spent at each of the five points of the IPP range.
        c.modeSettleMs = 150;
        QVERIFY(runToEnd(run, view, c));
        QVERIFY2(view.outcome.completed, qPrintable(view.outcome.errorBoxText() + view.outcome.endReason));
        QVERIFY(!view.outcome.stopped);
        QCOMPARE(view.outcome.errorBoxText(), QString());

        QMap<char, std::array<qint32, 3>> truth;
        onEmulator([&truth](DadoEmulator& e) { truth = e.state().trueADC; });
        const QMap<char, std::array<qint32, 3>> stored = storedADC();
        // The code characters of the ranges in table order, one for each box: 1, 2 and J on
        // channel 1, 3, 4 and V on channel 2, 5, 6 and H on channel 3. Index k below is 0 for the
        // zero, 1 for the plus and 2 for the minus slope.
        const QByteArray codes("12J34V56H");
        QCOMPARE(view.rows.size(), 45);
        QCOMPARE(db->details.size(), 9);
        for (int box = 0; box < 9; ++box) {
            const char code = codes.at(box);
            const TTable_dado_kalib_consts& zeroRow = view.rows[box * 5 + 2];
            QCOMPARE(char(zeroRow.getCode()), code);
            for (int k = 0; k < 3; ++k) {
                QVERIFY2(std::abs(stored[code][k] - truth[code][k]) <= 1,
                         qPrintable(QStringLiteral("%1[%2]: %3 vs %4")
                                        .arg(QLatin1Char(code))
                                        .arg(k)
                                        .arg(stored[code][k])
                                        .arg(truth[code][k])));
            }
            // The coefficients come from all five points together, so every row of the range must
            // show the same new values, while FACP is each row's own reading.
            for (int i = box * 5; i < box * 5 + 5; ++i) {
                QCOMPARE(view.rows[i].FZero_New, double(stored[code][0]));
                QCOMPARE(view.rows[i].FPlus_New, double(stored[code][1]));
                QCOMPARE(view.rows[i].FMinus_New, double(stored[code][2]));
                QVERIFY(view.rows[i].FACP > 0);
            }
            // Rows are inserted as each range is finished, so the index in details is the box
            // number when all boxes are ticked. With some unticked it would not be.
            const TKalibDetail& d = db->details[box];
            QCOMPARE(d.headers_key, 70);
            QCOMPARE(d.channel, zeroRow.Fch_number);
            QCOMPARE(d.pred, zeroRow.Fpred);
            QCOMPARE(d.cal0_new, qint64(stored[code][0]));
            QCOMPARE(d.adc0, int(view.rows[box * 5 + 2].FACP));
            QCOMPARE(d.adcm1, int(view.rows[box * 5 + 4].FACP));
            // The old coefficients are taken from the -pred row: it is the fifth point, the one
            // that completes the range and on which the detail row is made.
            QCOMPARE(d.cal0_old, qint64(view.rows[box * 5 + 4].FZero_Old));
        }
        QCOMPARE(db->loads, QList<bool>{false});
        // The serial number the emulated device starts with. The same number must reach the header
        // and the status text.
        QCOMPARE(db->headerSerials, QList<int>{2417});
        QCOMPARE(view.statusOf(0), QStringLiteral("Fake calibrator"));
        QCOMPARE(view.statusOf(5), QString::fromUtf8("Номер юстировки: 3"));
        QVERIFY(view.statusOf(3).contains(QStringLiteral("2417")));
        QCOMPARE(view.currentRows.size(), 45);
        // The log of one range, in order.
        const QStringList expectedOrder{"Finalize Com port...",
                                        "Initialization Com port...",
                                        "Initialization ADO is ok!",
                                        "Detect calibrator...",
                                        "Off receive data...",
                                        "Receive data is ok!",
                                        "Get serial number...",
                                        "Get serial number is ok!",
                                        "Parse datas _sqlDado_kalib_consts...",
                                        "Fill Table...",
                                        "Fill Table is ok!",
                                        "Add header...",
                                        "Checked mode...",
                                        "Checked mode to REGISTRATOR...",
                                        "Change mode is Done.",
                                        "Ch=1 Range=1 Dot=1...",
                                        "Set volt (ampere) +1 В...",
                                        "Set value +1 В is OK",
                                        "Try number 1 get measure ADC...",
                                        "Get stored measure ADC...",
                                        "Calculate ADC...",
                                        "Save new measure ADC...",
                                        "Save new measure ADC is OK!",
                                        "Insert datas _sqlInsertDado_kalib_detal...",
                                        "Deinitialization ADO...",
                                        "Finalize Com port is Ok!",
                                        "Thread completed"};
        // Looks for the lines as an ordered selection: other lines may stand between them, but
        // each one is searched after the place where the previous one was found. A line that came
        // too early therefore counts as missing.
        qsizetype at = 0;
        for (const QString& line : expectedOrder) {
            const qsizetype found = view.log.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable(line));
            at = found + 1;
        }
        QCOMPARE(view.log.last(), QStringLiteral("Thread completed"));
        QVERIFY(view.log.contains(QStringLiteral("Checked mode to IPP...")));
        QVERIFY(view.log.contains(QStringLiteral("Set value -30 мА is OK")));
        QVERIFY(view.log.contains(QStringLiteral("Ch=2 Range=10 Dot=-1...")));
        // The packets sent are logged.
        QVERIFY(
            view.log.contains(QStringLiteral("MessageData=") +
                              QString::fromLatin1(TDeviceCommands().getMeasuringADC().toHex(' ').toUpper())));
        // The calibrator ended in standby.
        QCOMPARE(calibrator->calls().last(), QStringLiteral("Stby"));
        QCOMPARE(calibrator->calls().first(), QStringLiteral("Connect"));
        // Current firmware is told to stop its stream with this request, once for the whole run;
        // old firmware gets the RES_NO_TRANS one instead.
        QCOMPARE(requests.count(TDeviceCommands().getMeasuring(RES_NO_USB_TRANS)), 1);
        // Work mode 4 is entered once, since the IPP range's points follow one another, while the
        // voltage request after it is repeated for each of the five points.
        QCOMPARE(requests.count(TDeviceCommands().setModeWork(4)), 1);
        QCOMPARE(requests.count(TDeviceCommands().setVoltIPPWork(1)), 5);
        // The gaps below can be measured only after the requests have been given their times from
        // the traffic file, so this call comes first.
        QVERIFY(timeline.timeRequests(traffic->file()));
        const QString wrong = gapsAtLeast(
            timeline,
            timeline.gaps(is(BenchTimeline::device(TDeviceCommands().setVoltIPPWork(1))), anyEvent()), 5,
            c.modeSettleMs);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // The device acknowledges the switch to IPP voltage work only after the settling time asked for (here
    // none), while the point waits: the late acknowledgement is never taken for a reading's answer.
    void lateIppWorkAcknowledgement()
    {
        onEmulator([](DadoEmulator& e) {
            e.scriptFault(RequestFault{"F1", RequestFault::Kind::Delay, -1, 100});
        });
        TCalibrationRun run;
        RunView view;
        TCalibrationRun::Config c = config(checkedBoxes({5}));
        // The wait before the readings is longer than the scripted delay of 100, so the late
        // acknowledgement arrives while the point waits. A run that kept it in its input would
        // read it as the first measurement and the coefficients would miss the true ones.
        c.settings.Volt_Delay_Manual = 300;
        QVERIFY(runToEnd(run, view, c));
        QVERIFY2(view.outcome.completed, qPrintable(view.outcome.errorBoxText() + view.outcome.endReason));
        QCOMPARE(requests.count(TDeviceCommands().setVoltIPPWork(1)), 5);
        std::array<qint32, 3> truth{};
        onEmulator([&truth](DadoEmulator& e) { truth = e.state().trueADC['V']; });
        const std::array<qint32, 3> stored = storedADC()['V'];
        for (int k = 0; k < 3; ++k)
            QVERIFY2(std::abs(stored[k] - truth[k]) <= 1,
                     qPrintable(QStringLiteral("%1 vs %2").arg(stored[k]).arg(truth[k])));
        QCOMPARE(db->details.size(), 1);
    }

    // The device, in IPP work at the start, acknowledges the end of its IPP measuring late, with no pause
    // asked for after it: the acknowledgement is never taken for a reading's answer.
    void lateIppCancelAcknowledgement()
    {
        onEmulator([](DadoEmulator& e) {
            e.state().modeWork = 4;
            e.scriptFault(RequestFault{"D", RequestFault::Kind::Delay, -1, 30});
        });
        QMap<int, bool> checked = checkedBoxes({});
        // Ticks a single row, not a whole box: one point is measured and, as the range stays
        // incomplete, no coefficients are computed.
        checked[0] = true;
        TCalibrationRun::Config c = config(checked);
        c.settings.Volt_Delay_Manual = 200; // the late acknowledgement would come before the readings
        TCalibrationRun run;
        RunView view;
        QVERIFY(runToEnd(run, view, c));
        QVERIFY2(view.outcome.completed, qPrintable(view.outcome.errorBoxText() + view.outcome.endReason));
        QCOMPARE(requests.count(TDeviceCommands().cancelMeasuringIPP()), 1);
        QCOMPARE(requests.count(TDeviceCommands().setModeWork(1)), 1);
        // Each reading's answer was its own: the stored values' answer came after the last of them.
        QCOMPARE(requests.count(TDeviceCommands().getMeasuringADC()), c.settings.dot_count);
        // The device's stored values are asked for once per measured point, so a single ticked row
        // gives one request where a full range gives five.
        QCOMPARE(requests.count(TDeviceCommands().getStoredADC('1')), 1);
        QVERIFY(view.rows[0].FACP > 0);
    }

    // A range whose zero reading lies outside the window ends the run on its fifth point; the ranges
    // before it stay written.
    void rangeOutsideWindows()
    {
        // The zero of this range is set to 32400, below the default window of 32668 to 32868, so
        // the computation refuses the range. The slopes of 10000 are within their limits and are
        // not the reason.
        onEmulator([](DadoEmulator& e) { e.state().trueADC['2'] = {32400, 10000, 10000}; });
        const QMap<char, std::array<qint32, 3>> before = storedADC();
        TCalibrationRun run;
        RunView view;
        // Box 0 comes before the bad range and must be kept, box 1 is the bad one and box 2 must
        // not be reached: its code J keeps the stored values, and one detail row is all the
        // database gets.
        QVERIFY(runToEnd(run, view, config(checkedBoxes({0, 1, 2}))));
        QVERIFY(!view.outcome.completed);
        QCOMPARE(view.outcome.LastErrorDesc, QString::fromUtf8("Ошибка вычисления юстировок 1 DC (-10 В)"));
        QCOMPARE(view.outcome.CurrentComPort, 0);
        QCOMPARE(
            view.outcome.errorBoxText(),
            QString::fromUtf8("Произошла ошибка:\r\nОшибка вычисления юстировок 1 DC (-10 В)\r\n(ROZU)"));
        const QMap<char, std::array<qint32, 3>> after = storedADC();
        QVERIFY(after['1'] != before['1']);
        QCOMPARE(after['2'], before['2']);
        QCOMPARE(after['J'], before['J']);
        QCOMPARE(db->details.size(), 1);
        for (int i = 5; i < 10; ++i)
            QCOMPARE(view.rows[i].FZero_New, 0.0);
        // Row 9 is the -10 V point of box 1, the fifth of its range. The refusal can't come
        // sooner, because the computation needs all five averages.
        QCOMPARE(view.currentRows.last(), 9);
        QCOMPARE(calibrator->calls().last(), QStringLiteral("Stby"));
    }

    // Old firmware: the ranges 5 and 30 are not asked for, the stream is stopped the old way, no mode is
    // asked and every current point is skipped.
    void oldFirmware()
    {
        onEmulator([](DadoEmulator& e) { e.state().firmware = "00.05"; });
        // Key 6 passes the filter that drops 5 and 30. Channel 1 now has 1 V, 10 V, 30 mA and 100
        // V, so the new range is box 2, rows 10 to 14, and the table has eight ranges or 40 rows.
        db->rows.append({6, 30, 1, 0, 0, QStringLiteral("mA")}); // a current range that old firmware keeps
        TCalibrationRun run;
        RunView view;
        TCalibrationRun::Config c = config(checkedBoxes({0, 2, 7}));
        // The flag in the configuration decides how the run talks to the device; the emulator's
        // firmware text above only makes the device agree with it. Both have to be set.
        c.oldFirmwareDevice = true;
        QVERIFY(runToEnd(run, view, c));
        QVERIFY2(view.outcome.completed, qPrintable(view.outcome.errorBoxText()));
        QCOMPARE(db->loads, QList<bool>{true});
        QCOMPARE(view.rows.size(), 40);
        QCOMPARE(view.rows[10].FMeasureUnit, QStringLiteral("mA"));
        QCOMPARE(requests.count(TDeviceCommands().getMeasuring(RES_NO_TRANS)), 1);
        QCOMPARE(requests.count(TDeviceCommands().getModeWork()), 0);
        QVERIFY(!view.log.contains(QStringLiteral("Checked mode...")));
        // Box 2 is the current range here: nothing was applied or measured for it.
        QVERIFY(!view.log.contains(QStringLiteral("Set volt (ampere) +30 мА...")));
        for (const QString& call : calibrator->calls())
            QVERIFY2(!call.contains(QStringLiteral("mA")), qPrintable(call));
        // Three boxes were ticked but the current one was skipped, which leaves the rows of boxes
        // 0 and 7.
        QCOMPARE(db->details.size(), 2);
    }

    // Stopped in the middle: the run ends soon, the calibrator in standby, the port and database released.
    void stopInTheMiddle()
    {
        TCalibrationRun run;
        RunView view;
        // Attached by hand, as the run is started here directly: a call that waits for the end
        // would leave no moment to stop it.
        view.attach(run);
        TCalibrationRun::Config c = config();
        c.settings.Volt_Delay_Manual = 60000; // every point waits a minute before its readings
        run.start(c);
        QVERIFY(run.isRunning());
        // Once this line is logged the run has entered, or is about to enter, the minute of
        // waiting. Stopping there and finishing in under a second shows that the wait itself can
        // be broken off.
        QTRY_VERIFY_WITH_TIMEOUT(view.log.contains(QStringLiteral("Set value +1 В is OK")), 30000);
        QElapsedTimer clock;
        clock.start();
        run.stop();
        QTRY_VERIFY_WITH_TIMEOUT(view.finished, 5000);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(view.outcome.stopped);
        QVERIFY(!view.outcome.completed);
        QCOMPARE(view.outcome.errorBoxText(), QString());
        QVERIFY(!run.isRunning());
        QCOMPARE(calibrator->calls().last(), QStringLiteral("Stby"));
        QVERIFY(view.log.contains(QStringLiteral("Finalize Com port is Ok!")));
        QVERIFY(view.log.contains(QStringLiteral("Deinitialization ADO is ok!")));
        // The port is free again.
        std::unique_ptr<DevicePort> port = DevicePortFactory::create(kPort);
        // Opening succeeds only if the run has really given the port back, which the log line
        // alone would not prove.
        QVERIFY(port->open());
    }

    // Manual mode: no instrument is called; the operator's OK measures the point, Cancel skips it and
    // leaves the range uncalibrated.
    void manualMode()
    {
        BenchOperator bench;
        PrompterScope scope(&bench);
        RecordingSwitch sw;
        TCalibrationRun run;
        RunView view;
        TCalibrationRun::Config c = config(checkedBoxes({0, 1}));
        // No calibrator chosen and no automatic search means manual mode. With
        // autoDetectCalibrator set, as in benchRun(), the same index starts the search instead.
        c.calibratorIndex = -1;
        c.switchDriver = &sw;
        // Five answers for the 1 V range, the sixth for +10 V of the next range, the seventh
        // cancels its +1 V point. The queue is then empty, yet all ten points are asked about; the
        // three left over are answered by the operator object itself, and row 7 shows that the run
        // goes on measuring after a cancel.
        bench.queueAnswer(TMessageKinds::mrOk);
        bench.queueAnswer(TMessageKinds::mrOk);
        bench.queueAnswer(TMessageKinds::mrOk);
        bench.queueAnswer(TMessageKinds::mrOk);
        bench.queueAnswer(TMessageKinds::mrOk);
        bench.queueAnswer(TMessageKinds::mrOk);
        bench.queueAnswer(TMessageKinds::mrCancel); // 10 V range, +1 V point
        const QMap<char, std::array<qint32, 3>> before = storedADC();
        QVERIFY(runToEnd(run, view, c));
        QVERIFY2(view.outcome.completed, qPrintable(view.outcome.errorBoxText()));
        QVERIFY(calibrator->calls().isEmpty());
        // The switch is only reset at the start.
        QCOMPARE(sw.calls(), QStringList{QStringLiteral("R")});
        QCOMPARE(view.statusOf(0), QString::fromUtf8("Ручная"));
        const QList<ScriptedPrompter::Question> asked = bench.asked();
        QCOMPARE(asked.size(), 10);
        QCOMPARE(asked[0].text, QString::fromUtf8("Подайте значение: +1 В и нажмите ОК"));
        QCOMPARE(asked[0].icon, TMessageKinds::ICONWARNING);
        QCOMPARE(asked[0].buttons, TMessageKinds::OKCANCEL);
        // The second range's +0.1 point is 0.1 * 10 = +1 V, so its question reads just like the
        // very first one; only its position in the list tells them apart.
        QCOMPARE(asked[6].text, QString::fromUtf8("Подайте значение: +1 В и нажмите ОК"));
        QVERIFY(view.log.contains(QString::fromUtf8("Set value +1 В is Cancel!")));
        QVERIFY(view.log.contains(QString::fromUtf8("Set value +1 В is OK")));
        const QMap<char, std::array<qint32, 3>> after = storedADC();
        QVERIFY(after['1'] != before['1']);
        // With one of the five points missing the range is not computed, so the device keeps its
        // old coefficients and no detail row is made, although the run itself counts as completed.
        QCOMPARE(after['2'], before['2']);
        QCOMPARE(db->details.size(), 1);
        QCOMPARE(view.rows[6].FACP, 0.0);
        QVERIFY(view.rows[7].FACP > 0);
    }

    // Unchecked ranges: neither the instruments nor the device hear of them; their rows keep nothing.
    void uncheckedRangeSkipped()
    {
        TCalibrationRun run;
        RunView view;
        QVERIFY(runToEnd(run, view, config(checkedBoxes({1}))));
        QVERIFY(view.outcome.completed);
        const TDeviceCommands commands;
        QCOMPARE(requests.count(TDeviceCommands().getStoredADC('1')), 0);
        // One request for each of the five points of box 1, and none for its neighbours.
        QCOMPARE(requests.count(TDeviceCommands().getStoredADC('2')), 5);
        QCOMPARE(requests.count(TDeviceCommands().getStoredADC('J')), 0);
        // The 10 V range applies 10, 1, 0, -1 and -10. The values 0.1 and 100 can come only from
        // other ranges, so they give those away; 1 would not, as it occurs here too. The space
        // after the number keeps longer numbers from matching.
        for (const QString& call : calibrator->calls())
            QVERIFY2(!call.startsWith(QStringLiteral("Voltage 0.1 ")) &&
                         !call.startsWith(QStringLiteral("Voltage 100 ")),
                     qPrintable(call));
        for (int i = 0; i < 45; ++i) {
            if (i >= 5 && i < 10)
                continue;
            QCOMPARE(view.rows[i].FACP, 0.0);
            QCOMPARE(view.rows[i].FZero_Old, 0.0);
        }
        QCOMPARE(db->details.size(), 1);
    }

    // The number, the date and the charge setting written, the clock synchronised, the memory cleared and
    // the device renamed, each followed by its pause (here a twenty-fifth of the bench's); a refused
    // charge setting ends the run with the refusal, the clock's acknowledgement before it not taken for
    // its own.
    void writeNumber()
    {
        TCalibrationRun run;
        RunView view;
        // No range is ticked, so nothing is measured and the timeline holds little besides the
        // requests for the number.
        TCalibrationRun::Config c = config(checkedBoxes({}));
        c.writeSN = true;
        c.pacing = BenchPacing::scaled(4);
        // Connects an answering slot to a run, used for both runs below. It has to be called
        // before the run starts, as the run waits for answerWriteNumber() after its signal. The
        // run is captured by reference and must therefore outlive the connection, which being its
        // context guarantees.
        const auto answer = [](TCalibrationRun& run) {
            QObject::connect(&run, &TCalibrationRun::writeNumberRequested, &run, [&run] {
                TWriteNumberAnswer a;
                a.ok = true;
                a.NumberDevice = 3141;
                a.MonthDevice = 7;
                a.YearDevice = 25;
                a.isChargeUSB = false;
                a.isSyncTime = true;
                a.isClearMemory = true;
                a.isChangeName = true;
                run.answerWriteNumber(a);
            });
        };
        answer(run);
        QVERIFY(runToEnd(run, view, c));
        QVERIFY2(view.outcome.completed, qPrintable(view.outcome.errorBoxText()));
        QCOMPARE(view.writeNumberRequests, 1);
        TDeviceCommands commands;
        QCOMPARE(requests.count(TDeviceCommands().setSN(3141, 7, 25)), 1);
        QCOMPARE(requests.count(TDeviceCommands().setChargeAKBFromUSB(false)), 1);
        QVERIFY(timeline.timeRequests(traffic->file()));
        const auto dev = [](const QByteArray& packet) {
            return is(BenchTimeline::device(packet));
        };
        // The packet carries the current time, so the one built here differs from the one the run
        // sent. Only the first 14 characters of the event's text are compared, the part before the
        // time can differ.
        const auto timeSync = startsWith(BenchTimeline::device(commands.setCurrentTime()).left(14));
        const BenchPacing& pace = c.pacing;
        // Each entry names two requests by the gaps between them and the least time that must lie
        // there. In the first one two pauses follow each other between the same two requests, so
        // their sum is demanded.
        const struct
        {
            QList<qint64> gaps;
            int ms;
        } pauses[] = {
            {timeline.gaps(timeSync, dev(commands.setChargeAKBFromUSB(false))),
             pace.afterTimeSyncMs + pace.afterNumberMs},
            {timeline.gaps(dev(commands.setChargeAKBFromUSB(false)), dev(commands.getMemoryClear())),
             pace.afterChargeMs},
            {timeline.gaps(dev(commands.getMemoryClear()), dev(commands.getMemoryState())),
             pace.memoryClearMs},
            {timeline.gaps(dev(commands.getBluetoothRename()), dev(commands.getVersion())),
             pace.bluetoothRenameMs},
        };
        for (const auto& p : pauses) {
            const QString wrong = gapsAtLeast(timeline, p.gaps, 1, p.ms);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
        // Start values that differ from all the expected ones, the charge flag included, so that
        // the checks can't pass on values that were not read from the device.
        int serial = 0, month = 0, year = 0;
        bool charge = true;
        onEmulator([&](DadoEmulator& e) {
            serial = e.state().serialNumber;
            month = e.state().productionMonth;
            year = e.state().productionYear;
            charge = e.state().chargeFromUsb;
        });
        QCOMPARE(serial, 3141);
        QCOMPARE(month, 7);
        QCOMPARE(year, 25);
        QVERIFY(!charge);
        // The header is made for the number the device reports after the write.
        QCOMPARE(db->headerSerials, QList<int>{3141});
        QVERIFY(view.log.contains(QStringLiteral("Write serial number is ok!")));
        QVERIFY(view.log.contains(QStringLiteral("Change charge USB is ok!")));
        QVERIFY(view.log.contains(QStringLiteral("Memory clear is ok!")));
        QVERIFY(view.log.contains(QStringLiteral("Bluetooth rename is ok!")));

        onEmulator([](DadoEmulator& e) {
            e.scriptFault(RequestFault{"6D", RequestFault::Kind::Refuse, -1, 0});
        });
        // The second run does without pauses, so the clock's acknowledgement and the refusal
        // follow each other as closely as they can and a mix-up would show. The missing log line
        // proves that the refusal was not passed over.
        c.pacing = BenchPacing::none();
        TCalibrationRun refused;
        RunView refusedView;
        answer(refused);
        QVERIFY(runToEnd(refused, refusedView, c));
        QVERIFY(!refusedView.outcome.completed);
        QCOMPARE(refusedView.outcome.LastErrorDesc, QStringLiteral("Произошла неизвестная ошибка!"));
        QVERIFY(!refusedView.log.contains(QStringLiteral("Change charge USB is ok!")));
    }

    void writeNumberRefused()
    {
        ScriptedPrompter prompter;
        PrompterScope scope(&prompter);
        TCalibrationRun run;
        RunView view;
        // All ranges are ticked here, so if nothing is measured it is because of the refusal and
        // not because there was nothing to do.
        TCalibrationRun::Config c = config();
        c.writeSN = true;
        QObject::connect(&run, &TCalibrationRun::writeNumberRequested, &run,
                         [&run] { run.answerWriteNumber(TWriteNumberAnswer{}); });
        QVERIFY(runToEnd(run, view, c));
        const QString text = QString::fromUtf8("Вы не подтвердили запись номера, юстировка прервана!");
        // A third way to end, neither completed nor stopped. The run has already shown the message
        // itself, so errorBoxText() stays empty and the window doesn't show a second box; the text
        // is kept in endReason.
        QVERIFY(!view.outcome.completed && !view.outcome.stopped);
        QCOMPARE(view.outcome.errorBoxText(), QString());
        QCOMPARE(view.outcome.endReason, text);
        QCOMPARE(prompter.asked().size(), 1);
        QCOMPARE(prompter.last().text, text);
        QCOMPARE(prompter.last().icon, TMessageKinds::ICONINFORMATION);
        QVERIFY(view.log.contains(QStringLiteral("Write serial number cancel by user!")));
        QVERIFY(db->loads.isEmpty());
        const QList<QByteArray> sent = requests.requests();
        // The semicolon also ends the hex escape; a digit directly after the 02 would be read as
        // part of it and change the byte.
        QVERIFY(std::none_of(sent.cbegin(), sent.cend(),
                             [](const QByteArray& r) { return r.startsWith("\x02;4"); }));
    }

    // The database cannot be reached: the run ends with its message; the rows measured before a failed
    // insert have reached the window already.
    void databaseFailures()
    {
        {
            // The three blocks share one record, so an error set in one stays for the next until
            // it is cleared. This one ends before the table is built, hence no rows.
            db->openError = QStringLiteral("could not connect to server: Connection refused");
            TCalibrationRun run;
            RunView view;
            QVERIFY(runToEnd(run, view, config()));
            QCOMPARE(view.outcome.exceptionText, db->openError);
            QCOMPARE(view.outcome.errorBoxText(),
                     QString::fromUtf8(
                         "Произошла ошибка:\r\ncould not connect to server: Connection refused\r\n(ROZU)"));
            QCOMPARE(view.log.last(), QStringLiteral("Thread completed after Exception"));
            QVERIFY(view.rows.isEmpty());
        }
        {
            db->openError.clear();
            db->insertError = QStringLiteral("insert refused");
            TCalibrationRun run;
            RunView view;
            QVERIFY(runToEnd(run, view, config(checkedBoxes({0}))));
            QCOMPARE(view.outcome.exceptionText, QStringLiteral("insert refused"));
            const QMap<char, std::array<qint32, 3>> stored = storedADC();
            // The new coefficients are written to the device and passed to the window before the
            // insert is tried. When the insert fails, the device is therefore already changed and
            // the rows show it, although the database has no record of it.
            for (int i = 0; i < 5; ++i)
                QCOMPARE(view.rows[i].FZero_New, double(stored['1'][0]));
            QCOMPARE(view.rows[2].FZero_Old == 0, false);
        }
        {
            TCalibrationRun run;
            RunView view;
            TCalibrationRun::Config c = config();
            // A configuration without a database factory must end as an ordinary failed run with a
            // text. The text itself is left open.
            c.openDatabase = nullptr;
            QVERIFY(runToEnd(run, view, c));
            QVERIFY(!view.outcome.exceptionText.isEmpty());
        }
    }

    // The device refuses a request (0x06): the run ends with the device as the failing party.
    void deviceRefuses()
    {
        onEmulator([](DadoEmulator& e) {
            e.scriptFault(RequestFault{"0", RequestFault::Kind::Refuse, -1, 0});
        });
        TCalibrationRun run;
        RunView view;
        QVERIFY(runToEnd(run, view, config()));
        // A refusal by the device is reported in LastErrorDesc, not as an exception like the
        // database's errors, and the party stays ROZU.
        QCOMPARE(view.outcome.LastErrorDesc, QString::fromUtf8("Произошла неизвестная ошибка!"));
        QCOMPARE(view.outcome.errorBoxText(),
                 QString::fromUtf8("Произошла ошибка:\r\nПроизошла неизвестная ошибка!\r\n(ROZU)"));
    }

    // The calibrator's side: a switch it needs and does not have, a value it never accepts, an error
    // code after a value.
    void calibratorFailures()
    {
        {
            ScriptedPrompter prompter;
            PrompterScope scope(&prompter);
            // The configuration has no switch driver, so the demand can't be met. The run shows
            // this box itself, which is why errorBoxText() is empty. The flag is taken back after
            // the run because the next blocks use the same calibrator.
            calibrator->m_needSwitch = true;
            TCalibrationRun run;
            RunView view;
            QVERIFY(runToEnd(run, view, config(checkedBoxes({0}))));
            calibrator->m_needSwitch = false;
            const QString text = QString::fromUtf8("Произошла ошибка:\r\nSwitch не подключен!");
            QCOMPARE(prompter.last().text, text);
            QCOMPARE(prompter.last().icon, TMessageKinds::ICONERROR);
            QCOMPARE(view.outcome.endReason, text);
            QCOMPARE(view.outcome.errorBoxText(), QString());
        }
        {
            // An error code after an accepted value is logged, with the code and the value, but
            // does not end the run: the value did reach the inputs, so the points are measured and
            // the run completes.
            calibrator->m_codeError.storeRelaxed(3);
            TCalibrationRun run;
            RunView view;
            QVERIFY(runToEnd(run, view, config(checkedBoxes({0}))));
            calibrator->m_codeError.storeRelaxed(0);
            QVERIFY(view.outcome.completed);
            QVERIFY(view.log.contains(QString::fromUtf8("Произошла ошибка (3) при подаче значения +0.1 В!")));
        }
        {
            TCalibrationRun run;
            RunView view;
            TCalibrationRun::Config c = config(checkedBoxes({0}));
            // A refused value is offered again until this limit passes, so it is kept short here.
            // The refusal flag set below needs no reset, since init() makes a new calibrator for
            // the next case.
            c.voltageAcceptLimitMs = 300;
            // The calibrator accepts the preparation (0 V) and then nothing.
            calibrator->m_refuseNonZero.storeRelaxed(1);
            QVERIFY(runToEnd(run, view, c));
            QCOMPARE(view.outcome.LastErrorDesc,
                     TCalibrationRun::valueNotAcceptedText(QString::fromUtf8("+1 В")));
            QCOMPARE(view.outcome.CurrentComPort, 2);
        }
    }

    // The whole calibration through the bench's simulated calibrator and switch (the driver plug-ins)
    // into the production database: the device ends with its true coefficients, the database with one
    // detail row per range.
    void benchRun_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }
    void benchRun()
    {
#ifndef ZORIVURID_PLUGIN_DIR
        QSKIP("The bench plug-ins are not built");
#else
        QFETCH(bool, postgres);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        TSqlServerSettings server;
        // The SQLite database lies in the temporary folder and goes with it; for the other row
        // these settings are replaced as a whole by those of the test server.
        server.Source = folder.filePath(QStringLiteral("Production.sqlite"));
        if (postgres) {
            const std::optional<TSqlServerSettings> fixture = fixtureServer();
            if (!fixture)
                QSKIP("No PostgreSQL server (run through CTest with the postgres fixture)");
            server = *fixture;
        }
        // A bench of this test's own, served by a device installed after the name was set.
        qputenv("ZORIVURID_BENCH", QStringLiteral("zorivurid-calibrationrun-%1")
                                       .arg(QUuid::createUuid().toString(QUuid::Id128))
                                       .toUtf8());
        requests.detach();
        uninstallEmulatorPort();
        installEmulatorPort({}, kPort);
        requests.reset();
        requests.attach();

        const TInstrumentDrivers drivers = LoadDrivers(QStringLiteral(ZORIVURID_PLUGIN_DIR));
        QVERIFY(!drivers.ListDll.empty());
        // Checked before use: the configuration below takes bare pointers from the loaded drivers,
        // which must stay alive until the run has ended.
        QVERIFY(drivers.DLLSwitchClass);
        TCalibrationRun::Config c = config();
        c.settings.dot_count = 10;
        c.settings.dot_count_ampere = 10;
        c.calibrators = drivers.calibrators();
        c.switchDriver = drivers.DLLSwitchClass.get();
        // With the automatic search the index of -1 means that the calibrator is to be found, not
        // that the operator applies the values. The status text must then name the first loaded
        // driver.
        c.autoDetectCalibrator = true;
        c.calibratorIndex = -1;
        // The settings are copied into the factory, so it doesn't depend on the local variable.
        // This goes to the real database classes, not to the fake one of the other cases.
        c.openDatabase = [server] {
            return createKalibDatabase(server);
        };
        TCalibrationRun run;
        RunView view;
        QVERIFY(runToEnd(run, view, c));
        QVERIFY2(view.outcome.completed, qPrintable(view.outcome.errorBoxText() + view.outcome.endReason));
        const QByteArray codes("12J34V56H");
        QCOMPARE(view.statusOf(0), drivers.ListDll.front()->ProductName());

        QMap<char, std::array<qint32, 3>> truth;
        onEmulator([&truth](DadoEmulator& e) { truth = e.state().trueADC; });
        const QMap<char, std::array<qint32, 3>> stored = storedADC();
        for (const char code : codes) {
            for (int k = 0; k < 3; ++k)
                QVERIFY2(std::abs(stored[code][k] - truth[code][k]) <= 1,
                         qPrintable(QStringLiteral("%1[%2]: %3 vs %4")
                                        .arg(QLatin1Char(code))
                                        .arg(k)
                                        .arg(stored[code][k])
                                        .arg(truth[code][k])));
        }
        // Read back from the device through its own answer.
        {
            std::unique_ptr<DevicePort> port = DevicePortFactory::create(kPort);
            QVERIFY(port->open());
            QVERIFY(port->write(TDeviceCommands().getStoredADC('6')));
            QByteArray answer;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    // An answer may arrive in pieces, so they are collected until the closing byte
                    // 0x03 is there. The device is asked through a port of the test's own, which
                    // can open because the run has closed its one.
                    port->waitForReadyRead(50);
                    answer += port->readAll();
                    return answer.contains('\x03');
                },
                5000));
            QVERIFY2(answer.contains(QByteArray(";6;%1;%2;%3;")
                                         .replace("%1", QByteArray::number(stored['6'][0]))
                                         .replace("%2", QByteArray::number(stored['6'][1]))
                                         .replace("%3", QByteArray::number(stored['6'][2]))),
                     answer.constData());
        }
        QVERIFY(view.outcome.id_header >= 0);
        const QList<TKalibDetail> details = storedDetails(server, view.outcome.id_header);
        QCOMPARE(details.size(), codes.size());
        // The ranges in table order; in the database by channel, then pred (the two 10 V ranges of
        // channel 2 in either order).
        for (int box = 0; box < codes.size(); ++box) {
            const TTable_dado_kalib_consts& zeroRow = view.rows[box * 5 + 2];
            const char code = codes.at(box);
            // Channel and pred are not enough, since codes 4 and V are both 10 V on channel 2; the
            // new coefficients tell their rows apart. The pred comes back from a database column,
            // hence the small tolerance and not an exact comparison.
            const auto it = std::find_if(details.cbegin(), details.cend(), [&](const TKalibDetail& d) {
                return d.channel == zeroRow.Fch_number && std::abs(d.pred - zeroRow.Fpred) < 1e-9 &&
                       d.cal0_new == stored[code][0] && d.calp_new == stored[code][1] &&
                       d.calm_new == stored[code][2];
            });
            QVERIFY2(it != details.cend(), qPrintable(QString(QLatin1Char(code))));
            QCOMPARE(it->adc0, int(view.rows[box * 5 + 2].FACP));
            QCOMPARE(it->adc01, int(view.rows[box * 5 + 1].FACP));
            QCOMPARE(it->adcm1, int(view.rows[box * 5 + 4].FACP));
            QCOMPARE(it->cal0_old, qint64(view.rows[box * 5 + 4].FZero_Old));
        }
        // The name would otherwise stay in the environment for the cases that follow in this
        // process.
        qunsetenv("ZORIVURID_BENCH");
#endif
    }

    // The bench's pauses as the bench saw them, with its calibrator and switch and a device in IPP work at
    // the start: after the switch's reset at the start, between each point's reset and its channel, after
    // the device left IPP work, before the current point's value and around the standby after it.
    void benchPacing()
    {
#ifndef ZORIVURID_PLUGIN_DIR
        QSKIP("The bench plug-ins are not built");
#else
        qputenv("ZORIVURID_BENCH", QStringLiteral("zorivurid-calibrationrun-%1")
                                       .arg(QUuid::createUuid().toString(QUuid::Id128))
                                       .toUtf8());
        requests.detach();
        uninstallEmulatorPort();
        installEmulatorPort({}, kPort);
        // Set after the port was installed again, because the new device starts from its initial
        // state. Starting in work mode 4 makes the run cancel the IPP measuring, the request whose
        // pause is checked below.
        onEmulator([](DadoEmulator& e) { e.state().modeWork = 4; });
        requests.reset();
        timeline.reset();
        requests.attach();
        const TInstrumentDrivers drivers = LoadDrivers(QStringLiteral(ZORIVURID_PLUGIN_DIR));
        QVERIFY(!drivers.ListDll.empty());
        QVERIFY(drivers.DLLSwitchClass);
        // The recorders pass the calls on to the real drivers and note each one on the timeline
        // that also holds the device's requests, so the times of all three parties can be
        // compared.
        RecordingCalibrator bench(drivers.ListDll.front().get(), &timeline);
        RecordingSwitch sw(drivers.DLLSwitchClass.get(), &timeline);
        QMap<int, bool> checked = checkedBoxes({});
        // Two single points, each the first of its range: row 0 on channel 1 and row 40 on channel
        // 3. They are enough to see a voltage point, a current point and the change between them
        // while the pauses have their full length.
        checked[0] = true;  // +1 V
        checked[40] = true; // +30 mA
        TCalibrationRun::Config c = config(checked);
        c.settings.dot_count = 2;
        c.settings.dot_count_ampere = 2;
        c.calibrators = {&bench};
        c.switchDriver = &sw;
        c.pacing = BenchPacing();
        TCalibrationRun run;
        RunView view;
        QVERIFY(runToEnd(run, view, c));
        qunsetenv("ZORIVURID_BENCH");
        QVERIFY2(view.outcome.completed, qPrintable(view.outcome.errorBoxText() + view.outcome.endReason));
        // The whole sequence is compared at once: the reset at the start, then for each point a
        // reset before its channel, the voltage point on channel 1 with +U and the current point
        // on channel 3 with -I.
        QCOMPARE(sw.calls().join(QString()), QStringLiteral("R"
                                                            "Rch1/1+Uabcdef"
                                                            "A"
                                                            "Rch3/1-Iabcdef"
                                                            "F"));

        const BenchPacing pace;
        QVERIFY(timeline.timeRequests(traffic->file()));
        const QByteArray cancel = TDeviceCommands().cancelMeasuringIPP();
        const QList<BenchTimeline::Event> events = timeline.events();
        QVERIFY(events.size() > 3);
        QCOMPARE(events.first().what, QStringLiteral("sw R"));
        // The reset at the start is the very first event, so the distance to whatever comes next
        // is the pause after it.
        QVERIFY2(events.at(1).ms - events.first().ms >= pace.afterSwitchResetMs, qPrintable(timeline.text()));
        const auto isCurrent = [](const QString& e) {
            return e.startsWith(QLatin1String("cal Voltage 30 mA"));
        };
        // The count is the number of gaps expected: two from a reset to a channel, one for each
        // point, and one each for the cancelled IPP measuring and for the value of the current
        // point, of which there is just one.
        const struct
        {
            QList<qint64> gaps;
            int count;
            int ms;
        } pauses[] = {
            {timeline.gaps(is("sw R"), startsWith("sw ch")), 2, pace.switchResetMs},
            {timeline.gaps(is(BenchTimeline::device(cancel)), anyEvent()), 1, pace.ippCancelMs},
            {timeline.gaps(startsWith("sw "), isCurrent), 1, pace.beforeCurrentMs},
        };
        for (const auto& p : pauses) {
            const QString wrong = gapsAtLeast(timeline, p.gaps, p.count, p.ms);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
        // The current point's last request, its standby, the run's standby at its end.
        const qsizetype n = events.size();
        // Two standbys in a row are intended: the first belongs to the current point, the second
        // is the one that closes every run. Both distances, from the last request and between the
        // two, must keep the pause.
        QVERIFY2(events.at(n - 3).what.startsWith(QLatin1String("dev ")) &&
                     events.at(n - 2).what == "cal Stby" && events.at(n - 1).what == "cal Stby",
                 qPrintable(timeline.text()));
        QVERIFY2(events.at(n - 2).ms - events.at(n - 3).ms >= pace.aroundStandbyMs,
                 qPrintable(timeline.text()));
        QVERIFY2(events.at(n - 1).ms - events.at(n - 2).ms >= pace.aroundStandbyMs,
                 qPrintable(timeline.text()));
#endif
    }

    // A port that does not open ends the run with the port's text.
    void portMissing()
    {
        TCalibrationRun run;
        RunView view;
        TCalibrationRun::Config c = config();
        // Not the name the emulator was installed under, so the emulated device can't answer for
        // it. The text depends on the system and is only required to be there; the log must still
        // end the regular way, not with the line after an exception.
        c.ComPort = QStringLiteral("/dev/zorivurid-no-such-port");
        QVERIFY(runToEnd(run, view, c));
        QVERIFY(!view.outcome.LastErrorDesc.isEmpty());
        QVERIFY(!view.outcome.completed);
        QVERIFY(view.log.contains(QStringLiteral("Thread completed")));
    }
};

// A main() with an event loop but no windows, which the queued signals and timed waits need. The
// moc file is included below because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestCalibrationRun)
#include "tst_calibrationrun.moc"
