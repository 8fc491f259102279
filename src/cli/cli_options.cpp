#include "cli/cli_options.h"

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

// What the history and reprint commands read alike: help, or the run they name (only one).
enum class Taken { Option, Help, Run };
Result<Taken> TakeHelpOrRun(const QString& argument, const QString& name, CliOptions& o) {
    if (IsHelp(argument)) {
        o.help = true;
        return Taken::Help;
    }
    if (name.startsWith(u'-'))
        return Taken::Option;
    if (o.historyRun)
        return Result<Taken>::failure(ExtraArgument.arg(name));
    const Result<qint64> run = WholeNumber(QStringLiteral("印刷番号"), name, 1,
                                           std::numeric_limits<qint64>::max(), QStringLiteral("番号"));
    if (!run)
        return Result<Taken>::failure(run.error());
    o.historyRun = run.value();
    return Taken::Run;
}

struct OptionSpec {
    const char* name;
    bool takesValue;
    bool printOnly;
};

constexpr OptionSpec Options[] = {
    {"--from", true, true},    {"--to", true, true},      {"--limit", true, true},
    {"--pdf", true, true},     {"--printer", true, true}, {"--one-job", false, true},
    {"--paper", true, true},   {"--quiet", false, true},  {"--settings", true, false},
    {"--resume", false, true},
};

const OptionSpec* FindOption(const QString& name) {
    for (const OptionSpec& o : Options)
        if (name == QLatin1String(o.name))
            return &o;
    return nullptr;
}

bool IsHistoryOption(const QString& name) {
    return name == QLatin1String("--json") || name == QLatin1String("--code") ||
           name == QLatin1String("--keep-days");
}

// `tagmill history [RUN | --code CODE] [--json]` or `tagmill history --keep-days N`.
Result<CliOptions> ParseHistoryOptions(const QStringList& arguments) {
    CliOptions o;
    o.command = CliCommand::History;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        auto [name, value] = SplitArgument(arguments.at(i));
        const Result<Taken> taken = TakeHelpOrRun(arguments.at(i), name, o);
        if (!taken)
            return Usage(taken.error());
        if (taken.value() == Taken::Help)
            return o;
        if (taken.value() == Taken::Run)
            continue;
        if (!IsHistoryOption(name))
            return Usage(FindOption(name) ? QStringLiteral("%1 は history では使えません。").arg(name)
                                          : QStringLiteral("不明なオプションです:「%1」").arg(name));
        if (name == QLatin1String("--json")) {
            if (value)
                return Usage(QStringLiteral("%1 は値をとりません。").arg(name));
            o.json = true;
            continue;
        }
        if (!value) {
            const Result<QString> next = OptionValue(arguments, i, name);
            if (!next)
                return Usage(next.error());
            value = next.value();
        }
        if (name == QLatin1String("--code")) {
            if (value->isEmpty())
                return Usage(QStringLiteral("%1 の値が空です。").arg(name));
            o.historyCode = *value;
        } else {
            const Result<qint64> days =
                WholeNumber(name, *value, 1, Journal::MaxKeepDays, QStringLiteral("日数"));
            if (!days)
                return Usage(days.error());
            o.keepDays = int(days.value());
        }
    }
    if (o.historyRun && !o.historyCode.isEmpty())
        return Usage(QStringLiteral("印刷番号と --code は同時に指定できません。"));
    if (o.keepDays && (o.historyRun || !o.historyCode.isEmpty() || o.json))
        return Usage(QStringLiteral("--keep-days はほかの指定と同時に使えません。"));
    return o;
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

// `tagmill reprint RUN [--rows A-B | --code CODE] [--printer NAME] [--paper P] [--quiet]`.
Result<CliOptions> ParseReprintOptions(const QStringList& arguments) {
    CliOptions o;
    o.command = CliCommand::Reprint;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        auto [name, value] = SplitArgument(arguments.at(i));
        const Result<Taken> taken = TakeHelpOrRun(arguments.at(i), name, o);
        if (!taken)
            return Usage(taken.error());
        if (taken.value() == Taken::Help)
            return o;
        if (taken.value() == Taken::Run)
            continue;
        if (name == QLatin1String("--quiet")) {
            if (value)
                return Usage(QStringLiteral("%1 は値をとりません。").arg(name));
            o.quiet = true;
            continue;
        }
        const bool known = name == QLatin1String("--rows") || name == QLatin1String("--code") ||
                           name == QLatin1String("--printer") || name == QLatin1String("--paper");
        if (!known)
            return Usage(FindOption(name) || IsHistoryOption(name)
                             ? QStringLiteral("%1 は reprint では使えません。").arg(name)
                             : QStringLiteral("不明なオプションです:「%1」").arg(name));
        if (!value) {
            const Result<QString> next = OptionValue(arguments, i, name);
            if (!next)
                return Usage(next.error());
            value = next.value();
        }
        if (value->isEmpty())
            return Usage(QStringLiteral("%1 の値が空です。").arg(name));
        if (name == QLatin1String("--rows")) {
            o.reprintRows = ParseRowSpan(*value);
            if (!o.reprintRows)
                return Usage(QStringLiteral("--rows の「%1」は 3-5 のように行番号の範囲で指定してください。")
                                 .arg(*value));
        } else if (name == QLatin1String("--code")) {
            o.historyCode = *value;
        } else {
            (name == QLatin1String("--printer") ? o.printer : o.paper) = *value;
        }
    }
    if (!o.historyRun)
        return Usage(QStringLiteral("印刷しなおす印刷番号を指定してください。"));
    if (o.reprintRows && !o.historyCode.isEmpty())
        return Usage(QStringLiteral("--rows と --code は同時に指定できません。"));
    return o;
}

} // namespace

bool WantsCommandLine(const QStringList& arguments) {
    return !arguments.isEmpty();
}

Result<CliOptions> ParseCliOptions(const QStringList& arguments) {
    CliOptions o;
    if (arguments.isEmpty())
        return Usage(QStringLiteral("コマンドを指定してください。"));
    const QString& command = arguments.first();
    if (IsHelp(command) || command == QLatin1String("--version")) {
        if (arguments.size() > 1)
            return Usage(ExtraArgument.arg(arguments.at(1)));
        o.command = IsHelp(command) ? CliCommand::Help : CliCommand::Version;
        return o;
    }
    if (command == QLatin1String("print"))
        o.command = CliCommand::Print;
    else if (command == QLatin1String("count"))
        o.command = CliCommand::Count;
    else if (command == QLatin1String("check"))
        o.command = CliCommand::Check;
    else if (command == QLatin1String("history"))
        return ParseHistoryOptions(arguments);
    else if (command == QLatin1String("reprint"))
        return ParseReprintOptions(arguments);
    else
        return Usage(command.startsWith(u'-') ? QStringLiteral("不明なオプションです:「%1」").arg(command)
                                              : QStringLiteral("不明なコマンドです:「%1」").arg(command));

    bool rangeGiven = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        auto [name, value] = SplitArgument(arguments.at(i));
        if (IsHelp(arguments.at(i))) {
            o.help = true; // the command's own help, whatever else was given
            return o;
        }
        const OptionSpec* spec = FindOption(name);
        if (!spec) {
            if (IsHistoryOption(name))
                return Usage(QStringLiteral("%1 は history でだけ使えます。").arg(name));
            if (name.startsWith(u'-'))
                return Usage(QStringLiteral("不明なオプションです:「%1」").arg(name));
            return Usage(ExtraArgument.arg(name));
        }
        if (spec->printOnly && o.command != CliCommand::Print)
            return Usage(QStringLiteral("%1 は print でだけ使えます。").arg(name));
        if (spec->takesValue && !value) {
            const Result<QString> next = OptionValue(arguments, i, name);
            if (!next)
                return Usage(next.error());
            value = next.value();
        }
        if (!spec->takesValue && value)
            return Usage(QStringLiteral("%1 は値をとりません。").arg(name));

        if (name == QLatin1String("--from") || name == QLatin1String("--to")) {
            const Result<qint64> row =
                WholeNumber(name, *value, 1, std::numeric_limits<int>::max(), QStringLiteral("行番号"));
            if (!row)
                return Usage(row.error());
            if (name == QLatin1String("--from"))
                o.from = row.value();
            else
                o.to = row.value();
        } else if (name == QLatin1String("--limit")) {
            const Result<qint64> limit = WholeNumber(name, *value, 0, std::numeric_limits<qint64>::max(),
                                                     QStringLiteral("枚数(0は上限なし)"));
            if (!limit)
                return Usage(limit.error());
            o.limit = limit.value();
        } else if (name == QLatin1String("--pdf") || name == QLatin1String("--printer") ||
                   name == QLatin1String("--paper") || name == QLatin1String("--settings")) {
            if (value->isEmpty())
                return Usage(QStringLiteral("%1 の値が空です。").arg(name));
            QString& target = name == QLatin1String("--pdf")       ? o.pdf
                              : name == QLatin1String("--printer") ? o.printer
                              : name == QLatin1String("--paper")   ? o.paper
                                                                   : o.settingsDir;
            target = *value;
        } else if (name == QLatin1String("--one-job")) {
            o.oneJob = true;
        } else if (name == QLatin1String("--quiet")) {
            o.quiet = true;
        } else if (name == QLatin1String("--resume")) {
            o.resume = true;
        }
        rangeGiven = rangeGiven || name == QLatin1String("--from") || name == QLatin1String("--to");
    }
    if (o.resume && rangeGiven)
        return Usage(
            QStringLiteral("--resume は前回の印刷の続きを印刷します。--from、--to と同時には使えません。"));
    if (o.to && *o.to < o.from)
        return Usage(
            QStringLiteral("--to(%1)は --from(%2)以上の行番号にしてください。").arg(*o.to).arg(o.from));
    if (!o.pdf.isEmpty() && o.resume)
        return Usage(
            QStringLiteral("--resume はプリンターに印刷するときの指定です。--pdf とは同時に使えません。"));
    if (!o.pdf.isEmpty() && o.oneJob)
        return Usage(QStringLiteral(
            "--one-job はプリンターに印刷するときの指定です。--pdf は常に1つのファイルに書き出します。"));
    return o;
}
