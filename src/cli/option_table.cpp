/*
 * Turns one table of option rows into three things: the lookup a parser can use, the option lines
 * of a command's --help, and the roff option lists of the manual page. FindCliOption, OptionsHelp
 * and OptionsManual all scan the same static Table. The order of its rows therefore sets the order
 * of both listings. A row belongs to one command only: an option that several commands take, such
 * as --settings, has one row per command. Its help and manual texts may be shared constants.
 */
#include "cli/option_table.h"

#include "cli/history_command.h"

namespace {

// The %1 is filled by OptionsHelp with the default settings folder it is given; this is the only
// help text in the table that holds a placeholder.
constexpr const char* SettingsHelp = "設定フォルダー。既定はウィンドウと同じ %1";
constexpr const char* SettingsManual = R"(Read the settings files from
.I DIR
instead of the windows' settings folder (see
.BR FILES ).)";

// --help and the manual page list the options in the order of this table.
constexpr CliOptionSpec Table[] = {
    {CliCommand::Print, "--from", "行", "N", "印刷する最初の行(1から数えます)。既定は 1。",
     R"(Start at row
.I N
of the query's result (rows count from 1).
The default is the first row.
Rows before it are skipped and do not count towards
.BR \-\-limit .)"},
    {CliCommand::Print, "--to", "行", "M", "印刷する最後の行。既定は最後の行。",
     R"(Stop after row
.I M
(inclusive).
The default is the last row.)"},
    {CliCommand::Print, "--limit", "枚数", "N", "印刷する枚数の上限。既定は 300。0 で上限なし。",
     R"(Print at most
.I N
labels.
The default is 300, the cap of a print window;
.B 0
prints every row.)"},
    {CliCommand::Print, "--pdf", "ファイル", "FILE",
     "印刷せずに、すべてのラベルを1つのPDFファイルに書き出します。",
     R"(Write the labels as the pages of one PDF file instead of printing them.
A page is the same label the windows send to a printer; paper and margins are those of the printer
.RB ( \-\-printer ,
else the default printer).
A run that stops still leaves a valid file of the labels before it.
The pages are written to a hidden file
.RI . FILE . XXXXXX .part
beside
.IR FILE ,
forced to disk and renamed over
.I FILE
only when complete, so a crash leaves either the old file or the whole new one.
Such a file left by a killed run is removed by the next run to the same
.IR FILE .
While another run is writing the same
.I FILE
the command refuses with status 2.
Only a regular file is replaced: a device, FIFO, folder or dangling link named as
.I FILE
is refused with status 2 and nothing is written, and so is a file the user may not write (its mode
gives the user, root included, no write permission, or the system refuses it).
A replaced file keeps its mode, and its owner and group where the user may set them.)"},
    {CliCommand::Print, "--printer", "名前", "NAME", "印刷するプリンター。既定はシステムの既定のプリンター。",
     R"(Print to the queue
.IR NAME .
The default is the system's default printer.
It must be given when the output settings choose a variable printer connection
.RB ( PRINTER
is 1).)"},
    {CliCommand::Print, "--paper", "用紙", "PAPER",
     "印刷する用紙。用紙名か 幅x高さmm(例 60x30mm)。既定はプリンターの既定の用紙。",
     R"(Print on
.IR PAPER :
a paper name of the queue (such as
.B w171h85
or
.BR 62x29mm )
or a size
.IB W x H mm
(such as
.BR 60x30mm ),
which a driver that takes custom sizes gets as a page exactly that long.
The default is the queue's own default paper; a
.B \-\-pdf
page takes this paper too.)"},
    {CliCommand::Print, "--one-job", nullptr, nullptr, "すべてのラベルを1つの印刷ジョブで送ります。",
     R"(Send the whole run to the printer as one job.
Without it every label is a job of its own, as the windows print.
Not with
.BR \-\-pdf ,
which always writes one file.)"},
    {CliCommand::Print, "--resume", nullptr, nullptr,
     "途中で終わった前回の印刷の続きを印刷します(--from、--to、--pdf とは使えません)。",
     R"(Go on with the newest run that ended abnormally (killed, logged out, power lost), on its printer
unless
.B \-\-printer
is given: from its first row not printed to the end of its range, stepping over the rows it printed
and printing the ones the printer's scheduler lost again, each only while the row's code is the one it
had then. Every
.B tagmill print
names such a run first. Not with
.BR \-\-from ,
.B \-\-to
or
.BR \-\-pdf .)"},
    {CliCommand::Print, "--settings", "フォルダー", "DIR", SettingsHelp, SettingsManual},
    {CliCommand::Print, "--quiet", nullptr, nullptr, "進行状況と終了のメッセージを表示しません。",
     R"(Show neither progress, nor the lines saying that labels wait for the printer, nor the closing message.
Progress (labels printed, rate and time left) is written to standard error only when it is a terminal
(as plain lines now and then where
.B TERM
is
.BR dumb );
every message is one line on standard error.)"},

    {CliCommand::Count, "--settings", "フォルダー", "DIR", SettingsHelp, SettingsManual},

    {CliCommand::Check, "--settings", "フォルダー", "DIR", SettingsHelp, SettingsManual},

    {CliCommand::History, "--code", "コード", "CODE",
     "そのコードのラベルを、すべての印刷から新しい順に表示します。",
     R"(List the labels of the code
.I CODE
from every run, newest first.
Not with
.IR RUN .)"},
    {CliCommand::History, "--json", nullptr, nullptr, "表の代わりにJSONで出力します(スクリプト用)。",
     R"(Write the runs or labels as a JSON array of objects with English keys and UTC times, for
scripts.)"},
    {CliCommand::History, "--keep-days", "日数", "N",
     "印刷履歴を保存する日数(既定 90)を設定し、それより古い印刷を削除します。",
     R"(Keep runs for
.I N
days (1 to 36500, 90 by default) from now on, remove older ones at once and say what is kept.
Not with anything else.)"},

    {CliCommand::Reprint, "--rows", "開始-終了", "A\\-B",
     "この範囲の行のラベルだけを印刷しなおします(例 3-5、7)。",
     R"(Print again only the labels of rows
.I A
to
.IR B ;
.IB A \-
is from row
.I A
to the last, and a single
.I A
is that row alone.
Not with
.BR \-\-code .)"},
    {CliCommand::Reprint, "--code", "コード", "CODE", "このコードのラベルだけを印刷しなおします。",
     R"(Print again only the labels of the code
.IR CODE .)"},
    {CliCommand::Reprint, "--printer", "プリンター", "NAME",
     "印刷するプリンター。既定はそのときのプリンターです。",
     R"(Print to the queue
.I NAME
instead of the printer of the run.)"},
    {CliCommand::Reprint, "--paper", "用紙", "PAPER", "用紙名か 幅x高さmm。既定はプリンターの用紙です。",
     R"(Print on
.IR PAPER ,
a paper name of the queue or a size
.IB W x H mm
as for
.BR print .
The default is the queue's own default paper.)"},
    {CliCommand::Reprint, "--quiet", nullptr, nullptr, "終了のメッセージを表示しません。",
     R"(Show no closing message.)"},
};

// Names and values up to this many columns share a line with their text, which starts after them.
constexpr int NameColumns = 14;
// A name is indented 4 columns. For example, a name 9 columns wide, like "--one-job", gets 20 - 4
// - 9 = 7 spaces, so its text starts at column 20. A name wider than NameColumns ends its line,
// and its text goes on the next line after 20 spaces.
constexpr int TextColumn = 20;

// "--one-job" as roff writes a minus sign.
QString RoffText(const char* text) {
    // Only option names pass through here; manualValue and manual are already roff. So "--one-job"
    // becomes "\-\-one\-job".
    return QString::fromUtf8(text).replace(u'-', QStringLiteral("\\-"));
}

} // namespace

// Help and Version leave the switch and get an empty string, so a caller cannot mistake them for a
// command with a subsection of its own.
QString CommandName(CliCommand command) {
    switch (command) {
    case CliCommand::Print:
        return QStringLiteral("print");
    case CliCommand::Count:
        return QStringLiteral("count");
    case CliCommand::Check:
        return QStringLiteral("check");
    case CliCommand::History:
        return QStringLiteral("history");
    case CliCommand::Reprint:
        return QStringLiteral("reprint");
    case CliCommand::Help:
    case CliCommand::Version:
        break;
    }
    return {};
}

// The span covers every row of every command, in table order. Table is static, so the span stays
// valid for the whole program.
std::span<const CliOptionSpec> CliOptionTable() {
    return Table;
}

// A linear scan that returns the first row matching both the command and the exact, case-sensitive
// name. The command is what tells apart rows such as the --printer of print and of reprint. The
// pointer refers into the static table and never needs freeing.
const CliOptionSpec* FindCliOption(CliCommand command, const QString& name) {
    for (const CliOptionSpec& o : Table)
        if (o.command == command && name == QLatin1String(o.name))
            return &o;
    return nullptr;
}

// Builds one line per row of `command`, in table order, each ending in a newline. A command with
// no rows, such as Help, gives an empty string.
QString OptionsHelp(CliCommand command, const QString& defaultSettingsDir) {
    QString lines;
    for (const CliOptionSpec& o : Table) {
        if (o.command != command)
            continue;
        QString name = QLatin1String(o.name);
        // A value such as "N" is joined with one space, as in "--from N"; an option with a null
        // value shows its name alone. The width below is measured on this whole string.
        if (o.value)
            name += u' ' + QString::fromUtf8(o.value);
        QString help = QString::fromUtf8(o.help);
        // Only the --settings text holds %1, so the other texts are used unchanged.
        if (help.contains(QLatin1String("%1")))
            help = help.arg(defaultSettingsDir);
        const int width = DisplayWidth(name);
        lines += QStringLiteral("    ") + name +
                 (width <= NameColumns ? QString(TextColumn - 4 - width, u' ')
                                       : u'\n' + QString(TextColumn, u' ')) +
                 help + u'\n';
    }
    return lines;
}

// The outer loop over OptionCommands sets the subsection order, and the inner loop keeps the table
// order within each. Every command in OptionCommands gets a .SS heading.
QString OptionsManual() {
    QString roff;
    for (const CliCommand command : OptionCommands) {
        roff += QStringLiteral(".SS %1\n").arg(CommandName(command));
        for (const CliOptionSpec& o : Table) {
            if (o.command != command)
                continue;
            // .BI sets its arguments alternately in bold and italic, with nothing between them.
            // The quoted second argument therefore begins with a space, which renders "--from N"
            // with the value in italics. A row without manualValue gets only its bold name.
            roff += o.manualValue ? QStringLiteral(".TP\n.BI %1 \" %2\"\n")
                                        .arg(RoffText(o.name), QString::fromUtf8(o.manualValue))
                                  : QStringLiteral(".TP\n.B %1\n").arg(RoffText(o.name));
            // The paragraph is raw roff and is appended as it stands, with a final newline so the
            // next .TP starts on its own line.
            roff += QString::fromUtf8(o.manual) + u'\n';
        }
    }
    return roff;
}
