#include "cli/cli_options.h"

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

struct OptionSpec {
    const char* name;
    bool takesValue;
    bool printOnly;
};

constexpr OptionSpec Options[] = {
    {"--from", true, true},  {"--to", true, true},      {"--limit", true, true},
    {"--pdf", true, true},   {"--printer", true, true}, {"--one-job", false, true},
    {"--paper", true, true}, {"--quiet", false, true},  {"--settings", true, false},
};

const OptionSpec* FindOption(const QString& name) {
    for (const OptionSpec& o : Options)
        if (name == QLatin1String(o.name))
            return &o;
    return nullptr;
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
    else
        return Usage(command.startsWith(u'-') ? QStringLiteral("不明なオプションです:「%1」").arg(command)
                                              : QStringLiteral("不明なコマンドです:「%1」").arg(command));

    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString name = arguments.at(i);
        std::optional<QString> value;
        if (const qsizetype eq = name.indexOf(u'='); name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
        }
        if (IsHelp(arguments.at(i))) {
            o.help = true; // the command's own help, whatever else was given
            return o;
        }
        const OptionSpec* spec = FindOption(name);
        if (!spec) {
            if (name.startsWith(u'-'))
                return Usage(QStringLiteral("不明なオプションです:「%1」").arg(name));
            return Usage(ExtraArgument.arg(name));
        }
        if (spec->printOnly && o.command != CliCommand::Print)
            return Usage(QStringLiteral("%1 は print でだけ使えます。").arg(name));
        if (spec->takesValue && !value) {
            // "--pdf --quiet" is a forgotten value, not a file named "--quiet" (--pdf=--quiet is).
            if (i + 1 >= arguments.size() || arguments.at(i + 1).startsWith(QLatin1String("--")))
                return Usage(QStringLiteral("%1 の後に値を指定してください。").arg(name));
            value = arguments.at(++i);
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
        }
    }
    if (o.to && *o.to < o.from)
        return Usage(
            QStringLiteral("--to(%1)は --from(%2)以上の行番号にしてください。").arg(*o.to).arg(o.from));
    if (!o.pdf.isEmpty() && o.oneJob)
        return Usage(QStringLiteral(
            "--one-job はプリンターに印刷するときの指定です。--pdf は常に1つのファイルに書き出します。"));
    return o;
}
