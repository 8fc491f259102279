#include "cli/batch_commands.h"
#include "cli/cli_options.h"
#include "cli/console.h"
#include "common/fonts.h"
#include "common/qt_translations.h"
#include "settings/settings_files.h"
#include "ui/catalog/window_catalog.h"
#include "ui/registry/window_registry.h"
#include "ui/shell/app_identity.h"
#include "ui/shell/frmMain.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// The command's standard error carries its own one-line messages, and every failure that matters reaches
// them as a value; the toolkit's notes (a missing runtime folder under cron, font fallbacks) would only
// bury them. Its critical errors still get through.
void ToolkitMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// print, count, check, --help, --version: no window, and no display needed.
int CommandLine(int argc, char* argv[], const QStringList& arguments) {
    const Result<CliOptions> options = ParseCliOptions(arguments);
    qInstallMessageHandler(ToolkitMessages);
    // Nothing is shown, so no display is needed: unless the user chose a platform, draw offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only printing needs fonts and a paint device.
    const bool printing =
        options && (options->command == CliCommand::Print || options->command == CliCommand::Reprint);
    std::unique_ptr<QCoreApplication> app = printing ? std::make_unique<QGuiApplication>(argc, argv)
                                                     : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tagmill"));
    if (printing)
        InstallFontSubstitutions();
    const bool progress = options && !options->quiet && ::isatty(STDERR_FILENO) == 1;
    Console console(stdout, stderr, progress, TerminalRedraws(qgetenv("TERM")));
    return RunCommandLine(
        options, SettingsFiles::programDataDirectory(QCoreApplication::applicationDirPath()), console);
}

} // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (WantsCommandLine(arguments))
        return CommandLine(argc, argv, arguments);

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tagmill"));
    // Before any window: Qt's own dialogs and menus then speak the windows' language.
    InstallQtTranslations(QLocale::system());
    SetApplicationIdentity();
    InstallFontSubstitutions();
    QApplication::setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));

    AppContext context{SettingsFiles::defaultDirectory(),
                       SettingsFiles::programDataDirectory(QCoreApplication::applicationDirPath()),
                       Platform::system()};
    WindowRegistry registry(std::move(context));
    RegisterWindows(registry);
    frmMain window(registry);
    window.show();
    window.Form_Load();
    return QApplication::exec();
}
