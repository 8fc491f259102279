/*
 * Runs the window-less commands once their options are parsed. RunCommandLine reports a parse
 * error, answers a command's --help, prepares the settings folder for print, count and check, and
 * then dispatches on the command. Count and check install an interrupt watch that also stops
 * database queries, and they turn a received signal into its exit status before looking at the
 * outcome. The help texts are fixed passages joined with the option table's lines, so the help
 * shows what the parser accepts. Answers go to the console's output and everything else to its
 * messages.
 */
#include "cli/batch_commands.h"

#include "cli/console.h"
#include "cli/history_command.h"
#include "cli/interrupt.h"
#include "cli/option_table.h"
#include "cli/reprint_command.h"
#include "datasource/connection_string.h"
#include "datasource/data_source_checks.h"
#include "datasource/query_interrupt.h"
#include "settings/settings_files.h"
#include "settings/settings_writer.h"

#include <QFileInfo>
#include <cerrno>
#include <unistd.h>

// Succeeds for an existing folder whose files can be reached. It fails for a path that is not a
// folder, and for a missing folder the user named with --settings. Only a missing default folder
// is created from the program folder's default files, and the creation is announced.
Status PrepareSettingsFolder(const CliContext& context, bool named, Console& console) {
    const QFileInfo folder(context.settingsDir);
    // QFileInfo::isDir follows symbolic links, so a link to a folder is taken as the folder.
    if (folder.isDir()) {
        // A folder whose files may not be reached would read as one without them.
        if (::access(QFile::encodeName(context.settingsDir).constData(), X_OK) != 0)
            return Status::failure(SettingsFolderUnreadableText(context.settingsDir, qt_error_string(errno)));
        return {};
    }
    // A dangling symbolic link fails here rather than being replaced by a new folder. Because
    // exists() is false for it, it gets the missing-folder message.
    if (named || folder.exists() || folder.isSymLink())
        return Status::failure(
            folder.exists()
                ? QStringLiteral("設定フォルダー %1 はフォルダーではありません。").arg(context.settingsDir)
                : QStringLiteral("設定フォルダー %1 がありません。").arg(context.settingsDir));
    // A fresh account: the folder is made from the default files, as the windows' first start makes it.
    if (Status made = InitialiseSettings(context.settingsDir, context.programDir); !made)
        return Status::failure(QStringLiteral("設定フォルダー %1 を作成できませんでした。%2")
                                   .arg(context.settingsDir, made.error()));
    // This goes through message rather than output, so the note stays apart from the command's
    // answer.
    console.message(QStringLiteral("設定フォルダー %1 がなかったため、既定の設定ファイルから作成しました。")
                        .arg(context.settingsDir));
    return {};
}

// The statuses are Usage when the watch cannot be installed or the count fails, Signalled plus the
// signal for an interruption, and Stopped when the answer cannot be written.
int RunCountCommand(const CliContext& context, Console& console) {
    // A signal stops the count on the database too, however long it would take there.
    InterruptWatch interrupts(InterruptAllQueries);
    if (Status installed = interrupts.install(); !installed) {
        console.message(installed.error());
        return ExitStatus::Usage;
    }
    const Result<RecordCount> counted = CountConfiguredRecords(context.settingsDir, context.programDir);
    // The signal is checked before the result, so an interrupted count reports the interruption
    // whatever CountConfiguredRecords returned.
    if (InterruptWatch::received()) {
        console.message(QStringLiteral("件数を数える途中で中断しました。"));
        // The help promises 130 for Ctrl-C and 143 for SIGTERM. That is Signalled plus the signal
        // number (2 or 15) when Signalled is 128.
        return ExitStatus::Signalled + InterruptWatch::received();
    }
    if (!counted) {
        const ConnectionErrorBox box = ReportConnectionError(ConnectionCaller::RecordCount, counted.error());
        // The user-facing text from the connection error box is followed by the raw error in
        // parentheses, so both reach standard error on one line.
        console.message(QStringLiteral("%1(%2)").arg(box.text, counted.error()));
        return ExitStatus::Usage;
    }
    // A count that was made but could not be written, for example to a closed pipe, still ends as
    // Stopped.
    return console.output(QString::number(counted->count)) ? ExitStatus::Done : ExitStatus::Stopped;
}

// Done needs a connection and a written answer. A failed test whose settings were read gives
// Stopped. Unreadable settings or an uninstallable watch give Usage.
int RunCheckCommand(const CliContext& context, Console& console) {
    InterruptWatch interrupts(InterruptAllQueries);
    if (Status installed = interrupts.install(); !installed) {
        console.message(installed.error());
        return ExitStatus::Usage;
    }
    // The window's test stores what was typed first; here the stored settings are tested as they are.
    const ConnectionTestOutcome outcome = TestStoredConnection(context.settingsDir, context.programDir);
    if (InterruptWatch::received()) {
        console.message(QStringLiteral("接続テストを中断しました。"));
        return ExitStatus::Signalled + InterruptWatch::received();
    }
    if (outcome.connected) {
        // A connection that works passes; what the user could write is said beside it.
        for (const QString& warning : outcome.warnings)
            console.message(warning);
        return console.output(outcome.box.text) ? ExitStatus::Done : ExitStatus::Stopped;
    }
    // The box title is prefixed only when the outcome carries no count text.
    if (outcome.countText.isEmpty())
        console.message(outcome.box.title + QStringLiteral(": ") + outcome.box.text);
    else
        console.message(outcome.box.text); // connected, but the statement selects nothing
    // Settings that cannot be read are the same fault, with the same status, as for count and print;
    // a test that ran and failed is the check's own answer.
    return outcome.readBack ? ExitStatus::Stopped : ExitStatus::Usage;
}

// QStringLiteral needs a string literal, so TAGMILL_VERSION must expand to one at build time.
QString VersionText() {
    return QStringLiteral("tagmill %1").arg(QStringLiteral(TAGMILL_VERSION));
}

namespace {

// The synopsis and what the command does, before its options.
QString CommandSummary(CliCommand command) {
    // Print has no case of its own. It and any other command without a case, Help and Version
    // among them, fall to the default and get print's synopsis.
    switch (command) {
    case CliCommand::Count:
        return QStringLiteral("書式\n    tagmill count [--settings フォルダー]\n\n"
                              "SQL構文が選択するレコードの件数を標準出力に表示します。\n");
    case CliCommand::Check:
        return QStringLiteral("書式\n    tagmill check [--settings フォルダー]\n\n"
                              "データベース設定の接続テストをします。\n");
    case CliCommand::History:
        return QStringLiteral("書式\n    tagmill history [印刷番号 | --code コード] [--json]\n"
                              "    tagmill history --keep-days 日数\n\n"
                              "印刷履歴を表示します。印刷履歴には、印刷ごとの日時、プリンター、結果と、"
                              "ラベルごとの値と状態を記録しています。\n");
    case CliCommand::Reprint:
        return QStringLiteral(
            "書式\n    tagmill reprint 印刷番号 [--rows 開始-終了 | --code コード] [--printer プリンター] "
            "[--paper 用紙] [--quiet]\n\n"
            "印刷履歴に残したラベルを、そのときの値(コード、テキスト、価格、タイトル、印字位置)のまま"
            "印刷しなおします。データベースの行が変わっていても前の値で印刷します。\n");
    default:
        break;
    }
    return QStringLiteral(R"(書式
    tagmill print [--from 行] [--to 行] [--limit 枚数] [--pdf ファイル | --printer 名前 [--one-job]] [--paper 用紙]
                  [--settings フォルダー] [--quiet]
    tagmill print --resume [--printer 名前] [--settings フォルダー] [--quiet]

SQL構文が選択するレコードのラベルを1レコード1枚印刷します。
)");
}

// The exit statuses of the command.
QString CommandStatuses(CliCommand command) {
    // Only count, check and the default case append this line. History and reprint list no status
    // for an interruption.
    const QString interrupted = QStringLiteral("    130  Ctrl-C で中断しました(SIGTERM では 143)。\n");
    switch (command) {
    case CliCommand::Count:
        return QStringLiteral("    0    件数を表示しました。\n"
                              "    2    設定の誤りか、データベースに接続できません。\n") +
               interrupted;
    case CliCommand::Check:
        return QStringLiteral("    0    接続できました。書き込める権限があれば警告も表示します。\n"
                              "    1    接続テストに失敗しました。\n    2    設定ファイルを読めません。\n") +
               interrupted;
    case CliCommand::History:
        return QStringLiteral("    0    表示しました。\n    1    印刷履歴を読めません。\n"
                              "    2    使い方の誤りか、指定した番号の印刷がありません。\n");
    case CliCommand::Reprint:
        return QStringLiteral("    0    すべて印刷しなおしました。\n"
                              "    1    プリンターか印刷履歴の都合で途中で止まりました。\n"
                              "    2    使い方の誤りか、その印刷番号やラベルが印刷履歴にありません。\n");
    default:
        break;
    }
    // These are print's statuses, also given to every command without a case above.
    return QStringLiteral(R"(    0    すべて印刷しました。
    1    途中で止まりました。メッセージが行番号と続きの --from を示します。
    2    使い方、設定またはPDFファイルの誤りです。何も印刷していません。
    3    --limit の上限に達して終了しました。メッセージが続きの --from を示します。
)") + interrupted;
}

} // namespace

// The parts are, in order: the summary, the options heading, the run line for history only, the
// option table's lines for the command, the statuses, and a pointer to the full help.
QString CommandHelpText(CliCommand command, const QString& defaultSettingsDir) {
    // A run is no option, but history's help has always listed it with them.
    const QString run = command == CliCommand::History
                            ? QStringLiteral("    印刷番号        その印刷のラベルを表示します。\n")
                            : QString();
    return CommandSummary(command) + QStringLiteral("\nオプション\n") + run +
           OptionsHelp(command, defaultSettingsDir) + QStringLiteral("\n終了ステータス\n") +
           CommandStatuses(command) + QStringLiteral("\nすべての説明は tagmill --help で表示します。");
}

namespace {

// --help: name, synopsis, description and commands.
QString HelpIntro() {
    return QStringLiteral(R"(名前
    tagmill - データベースのレコードからバーコードラベルを印刷する

書式
    tagmill
    tagmill print [--from 行] [--to 行] [--limit 枚数] [--pdf ファイル | --printer 名前 [--one-job]] [--paper 用紙]
                  [--settings フォルダー] [--quiet]
    tagmill count [--settings フォルダー]
    tagmill check [--settings フォルダー]
    tagmill print --resume [--printer 名前] [--settings フォルダー] [--quiet]
    tagmill history [印刷番号 | --code コード] [--json]
    tagmill history --keep-days 日数
    tagmill reprint 印刷番号 [--rows 開始-終了 | --code コード] [--printer 名前] [--paper 用紙] [--quiet]
    tagmill --help | --version

説明
    コマンドを付けずに起動するとウィンドウが開きます。コマンドを付けるとウィンドウを出さずに動き、
    ディスプレイのない環境(DISPLAY も QT_QPA_PLATFORM もない環境)でも使えます。
    設定はウィンドウと同じ設定ファイルから読みます: データベース設定、出力形式のタイトルと
    プリンター接続(PRINTER)、印刷位置の調整(SIZE1〜SIZE3)。ラベルは通常印刷と同じ内容で、
    同じ検査(コードのチェックデジットなど)を通して1レコード1枚印刷します。
    出力形式が「C5255 家具統一伝票」のときは印刷しません(別のプログラムで印刷する形式です)。

コマンド
    print   SQL構文が選択するレコードのラベルを印刷します。
    count   SQL構文が選択するレコードの件数を標準出力に表示します(データ件数確認と同じ)。
    check   データベース設定の接続テストをします。接続できれば終了ステータスは 0 です。
    history 印刷履歴を表示します。印刷ごとに番号、日時、種類、プリンター、印刷済・紛失・取消の枚数と
            結果を表にします。印刷番号を付けるとその印刷のラベル(番号、行、コード、文字、価格、状態、
            ジョブ、時刻)を、--code コード でそのコードのラベルをすべての印刷から表示します。
            --json で表の代わりにJSON(キーは英語)を出力します。--keep-days 日数 で保存する日数
            (既定 90)を設定し、それより古い印刷を削除します。印刷番号がないときの終了ステータスは 2、
            印刷履歴を読めないときは 1 です。
    reprint 印刷履歴に残したラベルを、そのときの値のまま印刷しなおします(データベースの行が
            変わっていても前の値で印刷します)。--rows で行の範囲を、--code でコードを選びます。
            印刷しなおしも印刷履歴に残ります。

    プリンターへの印刷はラベルごとに印刷履歴($XDG_STATE_HOME/tagmill/journal.sqlite)に書き、
    書けないときは印刷しません。強制終了や電源断で途中で終わった印刷があると、次の print が
    最初にそれを知らせます(どの印刷か、印刷スケジューラーが受け付けた最後のラベル)。

)");
}

// --help: the options and what every command does alike.
QString HelpOptions(const QString& defaultSettingsDir) {
    // The text's single %1, in the --settings entry, takes the default folder. A new %N
    // placeholder added to this text would be filled by the same arg call.
    return QStringLiteral(R"(オプション
    --from 行
        印刷する最初の行。SQL構文の結果の行番号で、1から数えます。既定は 1。
        それより前の行は読み飛ばし、--limit の枚数に数えません。
    --to 行
        印刷する最後の行(この行も印刷します)。既定は最後の行。
    --limit 枚数
        印刷する枚数の上限。既定は 300(印刷ウィンドウと同じ)。0 で上限なし。
        上限に達してレコードが残ったときの終了ステータスは 3 です。
    --pdf ファイル
        印刷せずに、すべてのラベルを1つのPDFファイルのページとして書き出します。用紙と余白は
        印刷先のプリンター(--printer、なければ既定のプリンター)と同じです。途中で止まったときも、
        それまでのラベルを収めた正しいPDFファイルになります。
    --printer 名前
        印刷するプリンター(印刷キューの名前)。既定はシステムの既定のプリンター。
        プリンター接続が「可変」(PRINTER が 1)のときは必ず指定します。
    --paper 用紙
        印刷する用紙。プリンターの用紙名(例 w171h85)か 幅x高さmm(例 60x30mm)。
        既定はプリンターの既定の用紙。--pdf のページもこの用紙になります。
    --one-job
        すべてのラベルを1つの印刷ジョブで送ります。既定はラベル1枚ごとに1ジョブです。
    --settings フォルダー
        設定フォルダー。既定はウィンドウと同じ %1
    --quiet
        進行状況と終了のメッセージを表示しません。
    --resume
        途中で終わった最後の印刷の続きを、印刷されていない最初の行から印刷します。印刷済みの行は
        飛ばし、行のコードが前回と違う(レコードの並びが変わった)ときは印刷しません。
        プリンターは前回と同じです(--printer で変えられます)。
    --help
        この説明を表示します。コマンドの後に付けると(tagmill print --help)そのコマンドの説明です。
    --version
        バージョンを表示します。

    進行状況(枚数、1秒あたりの枚数、残り時間)は、標準エラー出力が端末のときだけ表示します
    (TERM が dumb のときは制御文字を使わず1行ずつ書きます)。
    メッセージはすべて標準エラー出力に1行ずつ出します。
    価格の通貨記号と書式はロケールに従います。ロケールが C または POSIX(LANG が未設定の cron など)
    のときは日本(ja_JP)の書式で「¥140」のように印刷します。
    既定の設定フォルダーがまだないときは、ウィンドウの初回起動と同じく既定の設定ファイルから作成し、
    そのことを標準エラー出力に1行表示します。--settings で指定したフォルダーがないときは作成しません。

)")
        .arg(defaultSettingsDir);
}

// --help: exit statuses, files and examples.
QString HelpClosing() {
    // Unlike the two passages before it, this one ends without a trailing newline, because it is
    // the last piece of HelpText.
    return QStringLiteral(R"(終了ステータス
    0    すべて印刷しました(count と check は成功)。
    1    レコード、プリンターまたはデータベースのエラーで途中で止まりました。メッセージが行番号と
         理由を示します。それまでのラベルは印刷済み(PDFではそのページ)で、--from 行 で続きを
         印刷できます。check では接続テストの失敗です。
    2    使い方または設定の誤りです。何も印刷していません。PDFファイルを書き込めなかったときも 2 で、
         メッセージがファイル名とシステムの理由を示します(元のファイルはそのまま残ります)。
    3    --limit の上限(既定 300)に達して終了しました。まだレコードが残っています。メッセージが
         続きを印刷する --from 行 を示します。
    130  Ctrl-C で中断しました。描画中のラベルは送らず、それまでのラベルは印刷済みです
         (PDFはそれまでのページの正しいファイルです)。終了要求(SIGTERM)では 143 です。
         データベースが実行中のSQL構文も止めます。

ファイル
    vururoridav2.txt   データベース設定
    vururoridav4.txt   出力形式(タイトル、プリンター接続)
    vururoridav5.txt   印刷位置の調整
    $XDG_STATE_HOME/tagmill/journal.sqlite
                       印刷履歴(既定 ~/.local/state/tagmill/journal.sqlite)

例
    tagmill print --pdf labels.pdf --limit 0
    tagmill print --from 301 --to 600 --printer Label_Printer
    tagmill count --settings /srv/tagmill/tdx_ini3
    tagmill history 12)");
}

} // namespace

// The pieces are joined directly. Each earlier piece ends with a blank line that separates it from
// the next heading.
QString HelpText(const QString& defaultSettingsDir) {
    return HelpIntro() + HelpOptions(defaultSettingsDir) + HelpClosing();
}

// A command's --help is answered before the settings folder is examined, so help works even when
// that folder is missing or broken.
int RunCommandLine(const Result<CliOptions>& options, const QString& programDir, Console& console) {
    if (!options) {
        console.message(options.error());
        return ExitStatus::Usage;
    }
    if (options->help)
        return console.output(CommandHelpText(options->command, SettingsFiles::defaultDirectory()))
                   ? ExitStatus::Done
                   : ExitStatus::Stopped;
    // An empty --settings value counts as not given. The default folder is then used, and it may
    // be created.
    const CliContext context{options->settingsDir.isEmpty() ? SettingsFiles::defaultDirectory()
                                                            : options->settingsDir,
                             programDir};
    // History and reprint are left out, and their runners receive only the options, not this
    // context.
    const bool needsSettings = options->command == CliCommand::Print ||
                               options->command == CliCommand::Count || options->command == CliCommand::Check;
    if (needsSettings) {
        // The named flag is true only for a non-empty --settings. Only then is a missing folder an
        // error instead of being created.
        if (Status ready = PrepareSettingsFolder(context, !options->settingsDir.isEmpty(), console); !ready) {
            console.message(ready.error());
            return ExitStatus::Usage;
        }
    }
    switch (options->command) {
    // This is reached when the parsed command itself is Help. A command given with --help already
    // returned above.
    case CliCommand::Help:
        return console.output(HelpText(SettingsFiles::defaultDirectory())) ? ExitStatus::Done
                                                                           : ExitStatus::Stopped;
    case CliCommand::Version:
        return console.output(VersionText()) ? ExitStatus::Done : ExitStatus::Stopped;
    case CliCommand::Count:
        return RunCountCommand(context, console);
    case CliCommand::Check:
        return RunCheckCommand(context, console);
    case CliCommand::Print:
        return RunPrintCommand(options.value(), context, console);
    case CliCommand::History:
        return RunHistoryCommand(options.value(), console);
    case CliCommand::Reprint:
        return RunReprintCommand(options.value(), console);
    }
    // Every case returns, so this runs only for a value outside the enumerators.
    return ExitStatus::Usage;
}
