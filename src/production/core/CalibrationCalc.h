#pragma once
// The coefficient computation of one channel range: five points (+full scale, +0.1, 0, -0.1, -full
// scale), each the sum of n raw ADC readings, give the zero CAL0 and the slopes CALP and CALM by a
// bounded integer search that brings the calibrated values at the five points closest to their targets.
// A range whose readings lie outside the windows, or whose best fit is not good enough, is rejected.
// Pure computation: no Qt objects, no allocation in the search.

#include "CalibrationSettings.h"

#include <QString>
#include <QtGlobal>

#include <array>

// The limits and targets of one range, resolved from the window settings.
struct TCalcParams
{
    int z0 = 0, z1 = 0; // window of the zero point's average
    int c0 = 0, c1 = 0; // window of both start slopes
    int D = 0;          // slope search half-width
    int D0 = 0;         // zero search half-width
    int E = 0;          // a fit is accepted when its total error is below E
    double X = 0;       // full-scale target
    double Y = 0;       // tenth-scale target
    bool voltage = true;
    int n = 1; // readings per point (the sums are divided by it)

    static TCalcParams voltageParams(const TCalibrationSettings& s);
    static TCalcParams currentParams(const TCalibrationSettings& s);
};

struct TCalcResult
{
    // 0: fewer than five points so far; 1: coefficients computed; 7: range rejected (all three 0).
    int code = 0;
    qint64 zero = 0, plus = 0, minus = 0;
    // With codes 1 and 7: the line "ADC0=%g[%d %d] tempP=…" to log after kCalculateText; else empty.
    QString logLine;
};

class TCalibrationCalc
{
public:
    static constexpr int kPoints = 5;
    static constexpr int K = 26325;
    // Logged when the fifth point starts the computation.
    static constexpr const char* kCalculateText = "Calculate ADC...";

    void reset() { FCount = 0; }
    int count() const { return FCount; }
    // Adds one point's sum. The fifth computes the coefficients from the five points (in the order
    // +pred, +0.1, 0, -0.1, -pred) and empties the list, whatever the result.
    TCalcResult addPoint(double sum, const TCalcParams& params);

    // The computation on five sums; the search alone, no list.
    static TCalcResult compute(const std::array<double, kPoints>& sums, const TCalcParams& params);

private:
    std::array<double, kPoints> ListNewADC{};
    int FCount = 0;
};
