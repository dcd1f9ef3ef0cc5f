#pragma once
// The logging category of the helper library ("zorivurid.common"): ZIVAddons and the Prompter.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCommon)
