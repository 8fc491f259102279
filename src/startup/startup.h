#pragma once

#include <QString>

class OsVersionService;

// What the start-up sequence leaves in the main menu window's labels and holding fields.
struct StartupSummary {
    QString label4;  // output layout text (TITLE2, with the slip marker replaced)
    QString label7;  // "SID(…) USER(…) /(…)", a set password shown as eight asterisks
    QString label11; // operating-system text
    QString label12; // message line: the reset's outcome when anything failed
    QString label15; // TABLE
    QString textdb;
    QString textuser;
    QString textpass; // the password itself
    QString texttb;
    int resets = 0; // how many failing steps re-initialised the settings
};

inline const QString SettingsResetNotice =
    QStringLiteral("設定ファイルが初期化されました。ソフトを再起動してください。");
// Followed by the reason, e.g. the default file that is missing.
inline const QString SettingsResetFailed = QStringLiteral("設定ファイルを初期化できませんでした。");
inline const QString SlipLayoutRunning = QStringLiteral("ﾌﾟﾛｸﾞﾗﾑC5255動作中");

// Removes what a killed save left behind, then reads the output, position and database settings step by
// step. A failing step re-initialises the settings directory from the default files and the sequence
// goes on with the next step.
StartupSummary RunStartupSequence(const QString& settingsDir, const QString& defaultsDir,
                                  OsVersionService& os, const QString& currentOsText = {});
