#include "startup/startup.h"

#include "datasource/data_source_checks.h"
#include "platform/os_version.h"
#include "settings/records.h"
#include "settings/settings_files.h"
#include "settings/settings_reader.h"
#include "settings/settings_writer.h"

namespace {
// Runs the sequence's steps; each failing step resets the settings and the next step runs anyway.
class StartupSteps {
public:
    StartupSteps(QString dir, QString defaultsDir, StartupSummary& summary)
        : m_dir(std::move(dir)), m_defaultsDir(std::move(defaultsDir)), m_summary(summary) {}

    bool check(bool ok) {
        if (!ok)
            reset();
        return ok;
    }
    template <typename T> bool check(const Result<T>& r) { return check(r.ok()); }

    // Opens a file and reads its two passes, calling `afterPass` with the record line as it stands after
    // each pass (empty after the header pass). Every failing operation resets once.
    template <typename F> void readTwoPasses(const QString& fileName, int count, F afterPass) {
        SequentialSettingsReader reader;
        check(reader.open(m_dir, fileName));
        QStringList record(count, QString());
        for (int pass = 0; pass < 2; ++pass) {
            Result<QStringList> fields = reader.readFields(count);
            if (check(fields) && pass == 1)
                record = fields.value();
            afterPass(record);
        }
        reader.close();
    }

private:
    // The message line tells the outcome of the latest reset: a later reset that restored every file
    // makes an earlier failure moot.
    void reset() {
        const Status restored = InitialiseSettings(m_dir, m_defaultsDir);
        m_summary.label12 = restored ? SettingsResetNotice : SettingsResetFailed + restored.error();
        ++m_summary.resets;
    }

    QString m_dir;
    QString m_defaultsDir;
    StartupSummary& m_summary;
};
} // namespace

StartupSummary RunStartupSequence(const QString& settingsDir, const QString& defaultsDir,
                                  OsVersionService& os, const QString& currentOsText) {
    StartupSummary s;
    if (const Status cleaned = RemoveAbandonedSaveFiles(settingsDir); !cleaned)
        s.label12 = cleaned.error();
    StartupSteps steps(settingsDir, defaultsDir, s);

    // The fourth field is read as a small integer; text that is no number reads as 0, without an error.
    steps.readTwoPasses(SettingsFiles::Output, 4, [&](const QStringList& record) {
        s.label4 = record[1];
        if (s.label4 == OutputSettings::SlipLayoutMarker)
            s.label4 = SlipLayoutRunning;
    });

    s.label11 = os.describe(currentOsText);

    if (s.label4 == SlipLayoutRunning) {
        steps.readTwoPasses(SettingsFiles::Position, PrintPositionRecord::FieldCount,
                            [&](const QStringList& r) {
                                s.textdb = r[0];
                                s.textuser = r[1];
                            });
        return s;
    }

    steps.readTwoPasses(SettingsFiles::Database, 5, [&](const QStringList& r) {
        const DatabaseSettings db = DatabaseSettings::fromValues(r);
        s.textuser = db.user;
        s.textpass = db.pass;
        s.textdb = db.db;
        s.texttb = db.table;
    });
    s.label7 = QStringLiteral("SID(%1) USER(%2) /(%3)").arg(s.textdb, s.textuser, MaskedPassword(s.textpass));
    s.label15 = s.texttb;
    return s;
}
