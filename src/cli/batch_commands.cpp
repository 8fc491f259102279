#include "cli/batch_commands.h"

#include "cli/console.h"
#include "datasource/connection_string.h"
#include "datasource/data_source_checks.h"
#include "settings/settings_files.h"

int RunCountCommand(const CliContext& context, Console& console) {
    const Result<RecordCount> counted = CountConfiguredRecords(context.settingsDir, context.programDir);
    if (!counted) {
        const ConnectionErrorBox box = ReportConnectionError(ConnectionCaller::RecordCount, counted.error());
        console.message(QStringLiteral("%1(%2)").arg(box.text, counted.error()));
        return ExitStatus::Usage;
    }
    return console.output(QString::number(counted->count)) ? ExitStatus::Done : ExitStatus::Stopped;
}

int RunCheckCommand(const CliContext& context, Console& console) {
    // The window's test stores what was typed first; here the stored settings are tested as they are.
    const ConnectionTestOutcome outcome = TestStoredConnection(context.settingsDir, context.programDir);
    if (outcome.connected)
        return console.output(outcome.box.text) ? ExitStatus::Done : ExitStatus::Stopped;
    if (outcome.countText.isEmpty())
        console.message(outcome.box.title + QStringLiteral(": ") + outcome.box.text);
    else
        console.message(outcome.box.text); // connected, but the statement selects nothing
    return ExitStatus::Stopped;
}

QString VersionText() {
    return QStringLiteral("tagmill %1").arg(QStringLiteral(TAGMILL_VERSION));
}

QString HelpText(const QString& defaultSettingsDir) {
    return QStringLiteral(R"(名前
    tagmill - データベースのレコードからバーコードラベルを印刷する

書式
    tagmill
    tagmill print [--from 行] [--to 行] [--limit 枚数] [--pdf ファイル | --printer 名前 [--one-job]] [--paper 用紙]
                  [--settings フォルダー] [--quiet]
    tagmill count [--settings フォルダー]
    tagmill check [--settings フォルダー]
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

オプション
    --from 行
        印刷する最初の行。SQL構文の結果の行番号で、1から数えます。既定は 1。
        それより前の行は読み飛ばし、--limit の枚数に数えません。
    --to 行
        印刷する最後の行(この行も印刷します)。既定は最後の行。
    --limit 枚数
        印刷する枚数の上限。既定は 300(印刷ウィンドウと同じ)。0 で上限なし。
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
    --help
        この説明を表示します。
    --version
        バージョンを表示します。

    進行状況(枚数、1秒あたりの枚数、残り時間)は、標準エラー出力が端末のときだけ表示します。
    メッセージはすべて標準エラー出力に1行ずつ出します。

終了ステータス
    0    すべて印刷しました(count と check は成功)。
    1    レコード、プリンターまたはデータベースのエラーで途中で止まりました。メッセージが行番号と
         理由を示します。それまでのラベルは印刷済み(PDFではそのページ)で、--from 行 で続きを
         印刷できます。check では接続テストの失敗です。
    2    使い方または設定の誤りです。何も印刷していません。
    130  Ctrl-C で中断しました。描画中のラベルは送らず、それまでのラベルは印刷済みです
         (PDFはそれまでのページの正しいファイルです)。終了要求(SIGTERM)では 143 です。

ファイル
    vururoridav2.txt   データベース設定
    vururoridav4.txt   出力形式(タイトル、プリンター接続)
    vururoridav5.txt   印刷位置の調整

例
    tagmill print --pdf labels.pdf --limit 0
    tagmill print --from 301 --to 600 --printer Label_Printer
    tagmill count --settings /srv/tagmill/tdx_ini3)")
        .arg(defaultSettingsDir);
}

int RunCommandLine(const Result<CliOptions>& options, const QString& programDir, Console& console) {
    if (!options) {
        console.message(options.error());
        return ExitStatus::Usage;
    }
    const CliContext context{options->settingsDir.isEmpty() ? SettingsFiles::defaultDirectory()
                                                            : options->settingsDir,
                             programDir};
    switch (options->command) {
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
    }
    return ExitStatus::Usage;
}
