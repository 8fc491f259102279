#include "cli/cli_options.h"

#include <limits>

namespace {
const QString ExtraArgument = QStringLiteral("余分な引数があります: %1");

const QString HelpHint = QStringLiteral("使い方は tagmill --help で確認してください。");

Result<CliOptions> Usage(const QString& what) {
    return Result<CliOptions>::failure(what + HelpHint);
}

bool IsHelp(const QString& a) {
    return a == QLatin1String("--help") || a == QLatin1String("-h");
}

// A whole number of plain digits, at least `least`.
std::optional<qint64> WholeNumber(const QString& text, qint64 least) {
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < least)
        return std::nullopt;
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
    if (arguments.isEmpty())
        return false;
    const QString& first = arguments.first();
    return !first.startsWith(u'-') || IsHelp(first) || first == QLatin1String("--version");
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
        return Usage(QStringLiteral("不明なコマンドです: %1").arg(command));

    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString name = arguments.at(i);
        std::optional<QString> value;
        if (const qsizetype eq = name.indexOf(u'='); name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
        }
        if (IsHelp(name))
            return Usage(QStringLiteral("--help はコマンドの前に指定してください。"));
        const OptionSpec* spec = FindOption(name);
        if (!spec) {
            if (name.startsWith(u'-'))
                return Usage(QStringLiteral("不明なオプションです: %1").arg(name));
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
            const std::optional<qint64> row = WholeNumber(*value, 1);
            if (!row || *row > std::numeric_limits<int>::max())
                return Usage(
                    QStringLiteral("%1 の「%2」は1以上の行番号で指定してください。").arg(name, *value));
            if (name == QLatin1String("--from"))
                o.from = *row;
            else
                o.to = *row;
        } else if (name == QLatin1String("--limit")) {
            const std::optional<qint64> limit = WholeNumber(*value, 0);
            if (!limit)
                return Usage(QStringLiteral("--limit の「%1」は0以上の枚数で指定してください(0は上限なし)。")
                                 .arg(*value));
            o.limit = *limit;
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
