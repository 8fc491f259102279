#include "cli/cli_options.h"

#include "cli/option_table.h"
#include "journal/journal.h"

#include <algorithm>
#include <limits>

namespace {
const QString ExtraArgument = QStringLiteral("余分な引数があります:「%1」");

const QString HelpHint = QStringLiteral("使い方は tagmill --help で確認してください。");

// The hint always starts a sentence of its own, so a value at the end of `what` never runs into it.
Result<CliOptions> Usage(const QString& what) {
    return Result<CliOptions>::failure(what.endsWith(u'。') ? what + HelpHint : what + u'。' + HelpHint);
}

bool IsHelp(const QString& a) {
    return a == QLatin1String("--help") || a == QLatin1String("-h");
}

// A whole number of plain digits between `least` and `most`; otherwise the message for `name`'s value,
// which tells a number too large apart from text that is no number of the kind asked for.
Result<qint64> WholeNumber(const QString& name, const QString& text, qint64 least, qint64 most,
                           const QString& kind) {
    const auto notNumber = [&] {
        return Result<qint64>::failure(
            QStringLiteral("%1 の「%2」は%3以上の%4で指定してください").arg(name, text).arg(least).arg(kind));
    };
    if (text.isEmpty())
        return notNumber();
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return notNumber();
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    // Plain digits that do not convert are beyond the largest 64-bit number.
    if (!ok || n > most)
        return Result<qint64>::failure(
            QStringLiteral("%1 の「%2」は大きすぎます。%3以下の%4で指定してください")
                .arg(name, text)
                .arg(most)
                .arg(kind));
    if (n < least)
        return notNumber();
    return n;
}

// One argument: "--name=value" is split, anything else is a name alone.
struct Argument {
    QString name;
    std::optional<QString> value;
};

Argument SplitArgument(const QString& text) {
    if (const qsizetype eq = text.indexOf(u'='); text.startsWith(QLatin1String("--")) && eq > 0)
        return {text.left(eq), text.mid(eq + 1)};
    return {text, std::nullopt};
}

// The value of option `name` given as the next argument, which `i` then points at. "--pdf --quiet" is a
// forgotten value, not a file named "--quiet" (--pdf=--quiet is).
Result<QString> OptionValue(const QStringList& arguments, qsizetype& i, const QString& name) {
    if (i + 1 >= arguments.size() || arguments.at(i + 1).startsWith(QLatin1String("--")))
        return Result<QString>::failure(QStringLiteral("%1 の後に値を指定してください。").arg(name));
    return arguments.at(++i);
}

// Rows "A-B", "A-" or "A".
std::optional<RowSpan> ParseRowSpan(const QString& text) {
    const QStringList parts = text.split(u'-');
    if (parts.size() > 2)
        return std::nullopt;
    const auto number = [](const QString& part) -> std::optional<qint64> {
        bool ok = false;
        const qint64 n = part.toLongLong(&ok);
        const bool digits = !part.isEmpty() && std::all_of(part.cbegin(), part.cend(),
                                                           [](QChar c) { return c >= u'0' && c <= u'9'; });
        return ok && digits && n >= 1 ? std::optional(n) : std::nullopt;
    };
    const std::optional<qint64> from = number(parts[0]);
    if (!from)
        return std::nullopt;
    RowSpan span{*from, parts.size() == 1 ? from : std::nullopt};
    if (parts.size() == 2 && !parts[1].isEmpty()) {
        span.to = number(parts[1]);
        if (!span.to || *span.to < *from)
            return std::nullopt;
    }
    return span;
}

// The run a history or reprint names; only one.
Status TakeRun(const QString& text, CliOptions& o) {
    if (o.historyRun)
        return Status::failure(ExtraArgument.arg(text));
    const Result<qint64> run = WholeNumber(QStringLiteral("印刷番号"), text, 1,
                                           std::numeric_limits<qint64>::max(), QStringLiteral("番号"));
    if (!run)
        return Status::failure(run.error());
    o.historyRun = run.value();
    return {};
}

// Why `command` refuses `name`: an option of another command says which, as far as the user of that
// command would look for it; any other word is unknown, or for the commands that name no run, one too many.
QString Refusal(CliCommand command, const QString& name) {
    const auto of = [&name](CliCommand other) { return FindCliOption(other, name) != nullptr; };
    switch (command) {
    case CliCommand::History:
        if (of(CliCommand::Print))
            return QStringLiteral("%1 は history では使えません。").arg(name);
        break;
    case CliCommand::Reprint:
        if (of(CliCommand::Print) || of(CliCommand::History))
            return QStringLiteral("%1 は reprint では使えません。").arg(name);
        break;
    default:
        if (of(CliCommand::Print))
            return QStringLiteral("%1 は print でだけ使えます。").arg(name);
        if (of(CliCommand::History))
            return QStringLiteral("%1 は history でだけ使えます。").arg(name);
        if (!name.startsWith(u'-'))
            return ExtraArgument.arg(name);
        break;
    }
    return QStringLiteral("不明なオプションです:「%1」").arg(name);
}

// The value of a numeric option, in the range and with the words of its messages.
Result<qint64> OptionNumber(const QString& name, const QString& value) {
    if (name == QLatin1String("--limit"))
        return WholeNumber(name, value, 0, std::numeric_limits<qint64>::max(),
                           QStringLiteral("枚数(0は上限なし)"));
    if (name == QLatin1String("--keep-days"))
        return WholeNumber(name, value, 1, Journal::MaxKeepDays, QStringLiteral("日数"));
    return WholeNumber(name, value, 1, std::numeric_limits<int>::max(), QStringLiteral("行番号"));
}

// Keeps the value of option `name`, which the command's table has let through: nothing for a flag.
Status ApplyOption(const QString& name, const std::optional<QString>& value, CliOptions& o) {
    if (!value) {
        bool& flag = name == QLatin1String("--one-job")  ? o.oneJob
                     : name == QLatin1String("--quiet")  ? o.quiet
                     : name == QLatin1String("--resume") ? o.resume
                                                         : o.json;
        flag = true;
        return {};
    }
    if (name == QLatin1String("--from") || name == QLatin1String("--to") ||
        name == QLatin1String("--limit") || name == QLatin1String("--keep-days")) {
        const Result<qint64> n = OptionNumber(name, *value);
        if (!n)
            return Status::failure(n.error());
        if (name == QLatin1String("--from"))
            o.from = n.value();
        else if (name == QLatin1String("--to"))
            o.to = n.value();
        else if (name == QLatin1String("--limit"))
            o.limit = n.value();
        else
            o.keepDays = int(n.value());
        return {};
    }
    if (value->isEmpty())
        return Status::failure(QStringLiteral("%1 の値が空です。").arg(name));
    if (name == QLatin1String("--rows")) {
        o.reprintRows = ParseRowSpan(*value);
        if (!o.reprintRows)
            return Status::failure(
                QStringLiteral("--rows の「%1」は 3-5 のように行番号の範囲で指定してください。").arg(*value));
        return {};
    }
    QString& text = name == QLatin1String("--pdf")        ? o.pdf
                    : name == QLatin1String("--printer")  ? o.printer
                    : name == QLatin1String("--paper")    ? o.paper
                    : name == QLatin1String("--settings") ? o.settingsDir
                                                          : o.historyCode;
    text = *value;
    return {};
}

// Options that each make sense alone but not together; empty when there are none.
QString Conflict(const CliOptions& o, bool rangeGiven) {
    switch (o.command) {
    case CliCommand::History:
        if (o.historyRun && !o.historyCode.isEmpty())
            return QStringLiteral("印刷番号と --code は同時に指定できません。");
        if (o.keepDays && (o.historyRun || !o.historyCode.isEmpty() || o.json))
            return QStringLiteral("--keep-days はほかの指定と同時に使えません。");
        return {};
    case CliCommand::Reprint:
        if (!o.historyRun)
            return QStringLiteral("印刷しなおす印刷番号を指定してください。");
        if (o.reprintRows && !o.historyCode.isEmpty())
            return QStringLiteral("--rows と --code は同時に指定できません。");
        return {};
    default:
        break;
    }
    if (o.resume && rangeGiven)
        return QStringLiteral("--resume は前回の印刷の続きを印刷します。--from、--to と同時には使えません。");
    if (o.to && *o.to < o.from)
        return QStringLiteral("--to(%1)は --from(%2)以上の行番号にしてください。").arg(*o.to).arg(o.from);
    if (!o.pdf.isEmpty() && o.resume)
        return QStringLiteral("--resume はプリンターに印刷するときの指定です。--pdf とは同時に使えません。");
    if (!o.pdf.isEmpty() && o.oneJob)
        return QStringLiteral(
            "--one-job はプリンターに印刷するときの指定です。--pdf は常に1つのファイルに書き出します。");
    return {};
}

// `tagmill COMMAND ...`: the options the command's table names, and for history and reprint a run.
Result<CliOptions> ParseCommand(CliCommand command, const QStringList& arguments) {
    CliOptions o;
    o.command = command;
    const bool takesRun = command == CliCommand::History || command == CliCommand::Reprint;
    bool rangeGiven = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        auto [name, value] = SplitArgument(arguments.at(i));
        if (IsHelp(arguments.at(i))) {
            o.help = true; // the command's own help, whatever else was given
            return o;
        }
        const CliOptionSpec* spec = FindCliOption(command, name);
        if (!spec && takesRun && !name.startsWith(u'-')) {
            if (Status taken = TakeRun(name, o); !taken)
                return Usage(taken.error());
            continue;
        }
        if (!spec)
            return Usage(Refusal(command, name));
        if (spec->value && !value) {
            const Result<QString> next = OptionValue(arguments, i, name);
            if (!next)
                return Usage(next.error());
            value = next.value();
        }
        if (!spec->value && value)
            return Usage(QStringLiteral("%1 は値をとりません。").arg(name));
        if (Status applied = ApplyOption(name, value, o); !applied)
            return Usage(applied.error());
        rangeGiven = rangeGiven || name == QLatin1String("--from") || name == QLatin1String("--to");
    }
    if (const QString conflict = Conflict(o, rangeGiven); !conflict.isEmpty())
        return Usage(conflict);
    return o;
}

} // namespace

bool WantsCommandLine(const QStringList& arguments) {
    return !arguments.isEmpty();
}

Result<CliOptions> ParseCliOptions(const QStringList& arguments) {
    if (arguments.isEmpty())
        return Usage(QStringLiteral("コマンドを指定してください。"));
    const QString& command = arguments.first();
    if (IsHelp(command) || command == QLatin1String("--version")) {
        if (arguments.size() > 1)
            return Usage(ExtraArgument.arg(arguments.at(1)));
        CliOptions o;
        o.command = IsHelp(command) ? CliCommand::Help : CliCommand::Version;
        return o;
    }
    for (const CliCommand c : OptionCommands)
        if (command == CommandName(c))
            return ParseCommand(c, arguments);
    return Usage(command.startsWith(u'-') ? QStringLiteral("不明なオプションです:「%1」").arg(command)
                                          : QStringLiteral("不明なコマンドです:「%1」").arg(command));
}
