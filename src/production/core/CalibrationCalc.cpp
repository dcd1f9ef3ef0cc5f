/*
 * Turns the five summed ADC readings of one range into a zero and two slopes. addPoint collects
 * the sums and hands the full set to the stateless compute, which averages them, derives a start
 * slope for each polarity and then tries whole numbers around those starts. The windows, search
 * widths and targets come in with the params, so one search serves voltage and current, which
 * differ only in the direction their readings run.
 */
#include "CalibrationCalc.h"

#include <charconv>
#include <cmath>
#include <limits>

TCalcParams TCalcParams::voltageParams(const TCalibrationSettings& s)
{
    TCalcParams p;
    p.z0 = 32768 - s.V_CAL0MIN;
    p.z1 = 32768 + s.V_CAL0MAX;
    // The settings are distances from the centre: V_CALMIN = 500 puts the lower slope limit at
    // 9500.
    p.c0 = 10000 - s.V_CALMIN;
    p.c1 = 10000 + s.V_CALMAX;
    p.D = s.V_CALMINMAXDELTA;
    p.D0 = s.V_CALMINMAXDELTA0;
    p.E = s.V_CALMAXERROR;
    p.X = 10000;
    p.Y = 1000;
    p.voltage = true;
    p.n = s.dot_count;
    return p;
}

TCalcParams TCalcParams::currentParams(const TCalibrationSettings& s)
{
    TCalcParams p;
    p.z0 = 32768 - s.A_CAL0MIN;
    p.z1 = 32768 + s.A_CAL0MAX;
    // Slope limits and targets scale together with A_mK: with A_mK = 2, slopes from 6400 to 6800
    // are accepted for a full-scale target of 6000.
    p.c0 = s.A_mK * 3200;
    p.c1 = s.A_mK * 3400;
    p.D = s.A_CALMINMAXDELTA;
    p.D0 = s.A_CALMINMAXDELTA0;
    p.E = s.A_CALMAXERROR;
    p.X = double(s.A_mK) * 3000;
    p.Y = double(s.A_mK) * 300;
    p.voltage = false;
    p.n = s.dot_count_ampere;
    return p;
}

namespace {

// trunc(v) as an integer; NaN gives 0 and values beyond the 64-bit range saturate (such a value lies
// outside every window anyway).
qint64 truncated(double v)
{
    if (std::isnan(v))
        return 0;
    // Converting a double beyond the integer's range is undefined in C++, so the cut lies just
    // below 2^63, about 9.22e18.
    if (v >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (v <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(v));
}

// printf's %g in the C locale, whatever the process's locale: six significant digits, a point.
QString formatG(double v)
{
    char text[32];
    const auto r = std::to_chars(text, text + sizeof(text), v, std::chars_format::general, 6);
    // to_chars writes no terminating zero, hence the explicit length.
    return QString::fromLatin1(text, r.ptr - text);
}

struct Calibrated
{
    bool voltage;
    double h;

    // The calibrated value of reading x with slopes p (d >= 0) and m (d < 0).
    double operator()(double x, qint64 p, qint64 m) const
    {
        // Voltage readings fall as the input rises and current readings climb; d is positive for a
        // positive input in both. With h = 32768, x = 6443 and p = 10000, a voltage gives 10000 *
        // 26325 / 26325 = 10000.
        const double d = voltage ? h - x : x - h;
        return double(d < 0 ? m : p) * d / TCalibrationCalc::K;
    }
};

} // namespace

TCalcResult TCalibrationCalc::addPoint(double sum, const TCalcParams& params)
{
    // FCount stays below kPoints between calls, which keeps this index in range.
    ListNewADC[size_t(FCount)] = sum;
    ++FCount;
    if (FCount < kPoints)
        return {};
    FCount = 0;
    return compute(ListNewADC, params);
}

TCalcResult TCalibrationCalc::compute(const std::array<double, kPoints>& sums, const TCalcParams& params)
{
    const double n = params.n;
    const double A1 = sums[0] / n;
    const double A01 = sums[1] / n;
    const double A0 = sums[2] / n;
    const double AM01 = sums[3] / n;
    const double AM1 = sums[4] / n;
    const double X = params.X;
    const double Y = params.Y;

    // Two equal averages make the divisor zero; the resulting infinity is caught by the isfinite
    // tests below.
    const double startP = params.voltage ? X * K / (A0 - A1) : X * K / (A1 - A0);
    const double startM = params.voltage ? X * K / (AM1 - A0) : X * K / (A0 - AM1);
    const qint64 P0 = truncated(startP);
    const qint64 M0 = truncated(startM);

    TCalcResult result;
    const QString ints = QString::asprintf("[%d %d] tempP=%lld[%d %d] tempM=%lld[%d %d]", params.z0,
                                           params.z1, static_cast<long long>(P0), params.c0, params.c1,
                                           static_cast<long long>(M0), params.c0, params.c1);
    result.logLine = QLatin1String("ADC0=") + formatG(A0) + ints + QLatin1String(" ADC01=") + formatG(A01) +
                     QLatin1String(" ADC1=") + formatG(A1) + QLatin1String(" ADCM01=") + formatG(AM01) +
                     QLatin1String(" ADCM1=") + formatG(AM1);

    // The start values are checked before truncation's saturation can bring a NaN or an overflow inside.
    const bool inside = params.z0 <= A0 && A0 <= params.z1 && std::isfinite(startP) &&
                        std::isfinite(startM) && params.c0 <= P0 && P0 <= params.c1 && params.c0 <= M0 &&
                        M0 <= params.c1;
    if (!inside) {
        result.code = 7;
        return result;
    }

    const qint64 D = params.D;
    qint64 P = P0;
    qint64 Mh = 0;
    double best = 10000;
    qint64 bestH = 0, bestP = 0, bestM = 0;
    const qint64 hFirst = truncated(A0 - params.D0);
    const qint64 hLast = truncated(A0 + params.D0);
    // Each candidate zero gets its own best pair of slopes. A0 = 32768.4 with D0 = 2 tries 32766
    // to 32770.
    for (qint64 h = hFirst; h <= hLast; ++h) {
        const Calibrated value{params.voltage, double(h)};

        double errM = 10000;
        for (qint64 m = M0 - D; m <= M0 + D; ++m) {
            // The tenth-scale point weighs three times the full-scale one. P, left from the
            // previous h, matters only if a reading lies on the plus side of h.
            const double e = 3 * std::fabs(value(AM01, P, m) + Y) + std::fabs(value(AM1, P, m) + X);
            if (e < errM) {
                errM = e;
                Mh = m;
            }
        }

        double errP = 10000;
        for (qint64 p = P0 - D; p <= P0 + D; ++p) {
            const double e = 3 * std::fabs(value(A01, p, Mh) - Y) + std::fabs(value(A1, p, Mh) - X);
            if (e < errP) {
                errP = e;
                P = p;
            }
        }

        const double total = 3 * std::fabs(value(A0, P, Mh)) + errM + errP;
        // Between equal totals the zero nearest to the measured average wins.
        if (total < best || (total == best && std::fabs(double(h) - A0) < std::fabs(double(bestH) - A0))) {
            best = total;
            bestH = h;
            bestP = P;
            bestM = Mh;
        }
    }

    // A total error equal to E is already a rejection.
    if (params.E > best) {
        result.code = 1;
        result.zero = bestH;
        result.plus = bestP;
        result.minus = bestM;
    } else {
        result.code = 7;
    }
    return result;
}
