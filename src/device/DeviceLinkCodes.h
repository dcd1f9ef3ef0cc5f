#pragma once
#include <QtGlobal>

// The vocabulary between the windows, the connection frame and the device connection.
// Requests and replies travel as WM_DEVICE_LINK codes; the device connection's notifications use
// IDs from the same number range.

// clang-format off
inline constexpr int WM_USER = 0x0400;
inline constexpr int WM_DEVICE_LINK = WM_USER + 2; // 0x0402

// Requests, main window to the active connection frame (and replies with the same number).
inline constexpr int kLinkAKBState = 1027;            // battery: write getAKBState; reply 1027
inline constexpr int kLinkVersion = 1028;             // version: write getVersion; reply 1028
inline constexpr int kLinkMemoryState = 1029;         // memory: write getMemoryState; reply 1029
inline constexpr int kLinkSetChargeUSB = 1030;        // power dialog result: 1 allowed, 0 not
inline constexpr int kLinkFileListRelease = 1052;     // release the port for the file list window
inline constexpr int kLinkButtonRecRead = 1053;       // record-by-button settings
inline constexpr int kLinkProductionRelease = 1152;   // release the port for production / firmware
inline constexpr int kLinkSetChannels = 1161;         // channel options: copy, setChangeChannelParam
inline constexpr int kLinkStartRecording = 1162;      // recording options: copy, start recording
inline constexpr int kLinkStopRecording = 1163;       // stop recording
inline constexpr int kLinkTimeSync = 1164;            // synchronise the device clock
inline constexpr int kLinkTimeSyncBeforeRecord = 1165; // clock sync, then notification 1165
inline constexpr int kLinkReadRecordOptions = 1166;   // getRecordingInfo
inline constexpr int kLinkMemoryClear = 1168;         // clear memory, then read memory state
inline constexpr int kLinkWriteNumber = 1169;         // "N;MM;YY;R;C;M;T"
inline constexpr int kLinkTimeOutRead = 1170;         // getTimeOutOFF; reply 1170
inline constexpr int kLinkTimeOutWrite = 1171;        // setTimeOutOFF(seconds); getTimeOutOFF
inline constexpr int kLinkTimeRangeRead = 1172;       // getTimeRangeReg; reply 1172
inline constexpr int kLinkTimeRangeWrite = 1173;      // setTimeRangeReg(ms); getTimeRangeReg
inline constexpr int kLinkTimeSourceRead = 1174;      // getTimeSource; reply 1174
inline constexpr int kLinkTimeSourceWrite = 1175;     // "value;code": setTimeSource; getTimeSource
inline constexpr int kLinkSetModeWork = 1180;         // 1 recorder, 4 IPP
inline constexpr int kLinkResistanceRead = 1183;      // getResistanceIPP; reply 1183
inline constexpr int kLinkResistanceWrite = 1184;     // setResistanceIPP(1..30); getResistanceIPP
inline constexpr int kLinkCancelIPP = 1192;           // cancel the IPP measurement
inline constexpr int kLinkStartIPP = 1193;            // start an IPP measurement
inline constexpr int kLinkStartIPPRecording = 1194;   // record the IPP result
inline constexpr int kLinkTempDotsRead = 1195;        // getTempDots
inline constexpr int kLinkTempDotsWrite = 1196;       // setIPPTempDots(shared state's time points)
inline constexpr int kLinkReconnect = 1199;           // toggle the connection (also when disconnected)
inline constexpr int kLinkModeUI = 1200;              // 0 voltage, 1 current
inline constexpr int kLinkButtonRecStateWrite = 1203; // record-by-button limit on/off
inline constexpr int kLinkButtonRecSecWrite = 1205;   // record-by-button duration, seconds

// Replies, frame to windows, that have no request of the same number.
inline constexpr int kReplyTimeEqual = 1032;        // 1 when the device clock is within 10 s
inline constexpr int kReplyRecordOptions = 1033;    // recording options read
inline constexpr int kReplyPortReleased = 1039;     // port released for production / firmware
inline constexpr int kReplyTimeOutRead = 1045;      // time-out read
inline constexpr int kReplyTimeRangeRead = 1046;    // registration period read
inline constexpr int kReplyTimeSourceRead = 1047;   // clock source read
inline constexpr int kReplyResistanceRead = 1051;   // IPP relay resistance read
inline constexpr int kReplyTempDotsRead = 1198;     // time points read

// Notifications of the device connection.
inline constexpr quint16 kNotifyOpenPort = 1153;       // order to open the port
inline constexpr quint16 kNotifyLog = 1155;            // a log line
inline constexpr quint16 kNotifyCrcError = 1156;       // "Ошибка контрольной суммы!"
inline constexpr quint16 kNotifyDeviceInfo = 1157;     // identity ('0') or identity cleared
inline constexpr quint16 kNotifyAKBState = 1158;       // '9'
inline constexpr quint16 kNotifyMemoryState = 1159;    // 'D'
inline constexpr quint16 kNotifyMeasuring = 1160;      // '7'
inline constexpr quint16 kNotifyTimeSync = 1165;       // clock synchronised before a recording
inline constexpr quint16 kNotifyRecordParams = 1167;   // 'E'
inline constexpr quint16 kNotifyTimeOutOFF = 1170;     // '='
inline constexpr quint16 kNotifyTimeRangeReg = 1172;   // '>'
inline constexpr quint16 kNotifyTimeSource = 1174;     // 'C'
inline constexpr quint16 kNotifyModeWork = 1179;       // 'K', payload the mode's ordinal
inline constexpr quint16 kNotifyCurrentTime = 1181;    // '<'
inline constexpr quint16 kNotifyAnswerCommand = 1182;  // 0x7F, payload "command#sub#accepted"
inline constexpr quint16 kNotifyResistanceIPP = 1183;  // 'L'
inline constexpr quint16 kNotifyIPP_P = 1185;          // IPP 'P'
inline constexpr quint16 kNotifyIPP_Q = 1186;          // IPP 'Q'
inline constexpr quint16 kNotifyIPP_R = 1187;          // IPP 'R'
inline constexpr quint16 kNotifyIPP_T = 1188;          // IPP 'T'
inline constexpr quint16 kNotifyIPP_S = 1189;          // IPP sample series 'S'
inline constexpr quint16 kNotifyIPP_U = 1190;          // IPP time-point values 'U'
inline constexpr quint16 kNotifyApproximation = 1191;  // 'W'
inline constexpr quint16 kNotifyTempDots = 1197;       // 'M', payload "0"
inline constexpr quint16 kNotifyMeasuringUI = 1201;    // after every '7': channel 3 as U_I_DATA
inline constexpr quint16 kNotifyButtonRecState = 1202; // 'p'
inline constexpr quint16 kNotifyButtonRecSec = 1204;   // 'q'
// clang-format on
