#pragma once
// The device link shared by the bench runs (calibration, coefficient writing, checks).
