#pragma once
// The calibration window's stored settings: the point settings (readings per point, the manual delays,
// the calibrator's time-out; overridden by Options.ini) and the coefficient computation's limits.

// The computation limits and the point settings (stored with the window; the point settings are
// overridden by Options.ini).
struct TCalibrationSettings
{
    int Volt_Delay_Manual = 5000;
    int dot_count = 20;
    int Volt_Delay_Manual_ampere = 15000;
    int dot_count_ampere = 20;
    int TimeOut_Delay_CA = 1000;
    int V_CAL0MIN = 100, V_CAL0MAX = 100;
    int V_CALMIN = 300, V_CALMAX = 300;
    int V_CALMINMAXDELTA = 22, V_CALMINMAXDELTA0 = 5;
    int V_CALMAXERROR = 200;
    int A_CAL0MIN = 100, A_CAL0MAX = 100;
    int A_mK = 10;
    int A_CALMINMAXDELTA = 22, A_CALMINMAXDELTA0 = 5;
    int A_CALMAXERROR = 200;
};
