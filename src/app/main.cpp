#include "settings/settings_files.h"
#include "shell/application.h"
#include "shell/frmMain.h"
#include "shell/window_catalog.h"
#include "shell/window_registry.h"

#include <QApplication>
#include <QFont>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Tagmill"));
    InstallFontSubstitutions();
    app.setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));

    AppContext context{SettingsFiles::defaultDirectory(),
                       SettingsFiles::programDataDirectory(QCoreApplication::applicationDirPath()),
                       Platform::system()};
    WindowRegistry registry(std::move(context));
    RegisterWindows(registry);
    frmMain window(registry);
    window.show();
    window.Form_Load();
    return app.exec();
}
