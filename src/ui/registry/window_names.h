#pragma once

#include <QString>

// The names the window catalog registers each window under (its class name, which is also its legacy
// name and objectName), for windows that open a window of another area without including its class.
namespace WindowName {
inline const QString Form3 = QStringLiteral("Form3");
inline const QString Form6 = QStringLiteral("Form6");
inline const QString Form13 = QStringLiteral("Form13");
inline const QString Form17 = QStringLiteral("Form17");
inline const QString setOracle = QStringLiteral("setOracle");
inline const QString F_CustInput = QStringLiteral("F_CustInput");
inline const QString F_CustInput2 = QStringLiteral("F_CustInput2");
inline const QString LabelPreview = QStringLiteral("LabelPreview");
inline const QString HistoryWindow = QStringLiteral("HistoryWindow");
inline const QString Form1 = QStringLiteral("Form1");
inline const QString Form9 = QStringLiteral("Form9");
inline const QString Form10 = QStringLiteral("Form10");
inline const QString frmAbout = QStringLiteral("frmAbout");
} // namespace WindowName
