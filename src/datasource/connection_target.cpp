#include "datasource/connection_target.h"

#include "datasource/connection_string.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QUrl>
#include <optional>

namespace {
constexpr int ConnectTimeoutSeconds = 10;

// ODBC connection attributes in braces when they carry separators, as ODBC allows.
QString odbcValue(const QString& value) {
    if (!value.contains(u';') && !value.contains(u'{') && !value.contains(u'}') && value.trimmed() == value)
        return value;
    QString inner = value;
    inner.replace(u'}', QStringLiteral("}}"));
    return u'{' + inner + u'}';
}

// The key of an ODBC connection text whose value the driver runs as SQL when it connects: PostgreSQL's
// ConnSettings (A6 for short) and the MySQL-like drivers' InitStmt. Every ';' counts as a separator here,
// braces or not, so that no key can hide inside a value the driver reads differently.
std::optional<QString> StatementOnConnect(const QString& odbcText) {
    static const QStringList keys{QStringLiteral("connsettings"), QStringLiteral("a6"),
                                  QStringLiteral("initstmt")};
    for (const QString& piece : odbcText.split(u';')) {
        const qsizetype eq = piece.indexOf(u'=');
        const QString key = piece.left(eq).trimmed();
        if (eq >= 0 && keys.contains(key.toLower()))
            return key;
    }
    return std::nullopt;
}

Result<ConnectionTarget> sqliteTarget(ConnectionTarget t, const QString& source, const QString& programDir) {
    const QString path = source.mid(7).trimmed();
    if (path.isEmpty())
        return Result<ConnectionTarget>::failure(
            QStringLiteral("sqlite: の後にデータベースファイルのパスを指定してください。"));
    t.driver = QStringLiteral("QSQLITE");
    t.databaseName = QDir::cleanPath(QDir(programDir).absoluteFilePath(path));
    // Read-only: printing never writes, and a mistyped path must not create an empty database.
    t.options =
        QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(ConnectTimeoutSeconds * 1000);
    return t;
}

Result<ConnectionTarget> postgresTarget(ConnectionTarget t, const QString& source, const QString& scheme) {
    const QString name = scheme.toLower();
    if (name != QStringLiteral("postgresql") && name != QStringLiteral("postgres"))
        return Result<ConnectionTarget>::failure(
            QStringLiteral("接続先の形式「%1://」には対応していません。sqlite:、postgresql://、odbc: "
                           "またはOracleの接続識別子を指定してください。")
                .arg(scheme));
    const QUrl url(source, QUrl::StrictMode);
    const QString dbName = url.path().mid(1);
    if (!url.isValid() || url.host().isEmpty() || dbName.isEmpty() || dbName.contains(u'/'))
        return Result<ConnectionTarget>::failure(QStringLiteral(
            "PostgreSQLの接続先は postgresql://ホスト[:ポート]/データベース名 の形で指定してください。"));
    t.driver = QStringLiteral("QPSQL");
    t.host = url.host();
    t.port = url.port(-1);
    t.databaseName = dbName;
    // Every transaction of the session is read-only from the start, clones of the connection included.
    // The server lists the connection under the program's name.
    t.options = QStringLiteral("connect_timeout=%1;application_name=tagmill;"
                               "options='-c default_transaction_read_only=on'")
                    .arg(ConnectTimeoutSeconds);
    return t;
}

Result<ConnectionTarget> odbcTarget(ConnectionTarget t, const QString& source) {
    const QString rest = source.mid(5).trimmed();
    if (rest.isEmpty())
        return Result<ConnectionTarget>::failure(QStringLiteral(
            "odbc: の後にデータソース名(DSN)または DRIVER={…} の接続文字列を指定してください。"));
    if (const std::optional<QString> key = StatementOnConnect(rest))
        return Result<ConnectionTarget>::failure(
            QStringLiteral("接続先に「%1」が指定されています。%1 は接続のたびにSQL文を実行するため、"
                           "データベースを変更するおそれがあります。接続先から %1 を取り除いてください。")
                .arg(*key));
    QString text = rest.contains(u'=') ? rest : QStringLiteral("DSN=") + odbcValue(rest);
    // Qt would append the user and password unquoted; add them here so separators survive.
    if (!t.user.isEmpty())
        text += QStringLiteral(";UID=") + odbcValue(t.user);
    if (!t.password.isEmpty())
        text += QStringLiteral(";PWD=") + odbcValue(t.password);
    t.driver = QStringLiteral("QODBC");
    t.databaseName = text;
    t.user.clear();
    t.password.clear();
    // Drivers that know the read-only access mode refuse writes; the others ignore it.
    t.options = QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1;"
                               "SQL_ATTR_ACCESS_MODE=SQL_MODE_READ_ONLY")
                    .arg(ConnectTimeoutSeconds);
    return t;
}
} // namespace

Result<ConnectionTarget> ResolveConnectionTarget(const QString& connectionText, const QString& programDir) {
    const Result<QHash<QString, QString>> parsed = ParseConnectionString(connectionText);
    if (!parsed)
        return Result<ConnectionTarget>::failure(parsed.error());
    const QString source = parsed->value(QStringLiteral("data source")).trimmed();
    ConnectionTarget t;
    t.user = parsed->value(QStringLiteral("user id"));
    t.password = parsed->value(QStringLiteral("password"));

    if (source.isEmpty())
        return Result<ConnectionTarget>::failure(QStringLiteral(
            "接続先(SID/接続文字列)が設定されていません。[設定]-[ﾃﾞｰﾀﾍﾞｰｽ]で接続先を入力してください。"));
    if (source.startsWith(QStringLiteral("sqlite:"), Qt::CaseInsensitive))
        return sqliteTarget(std::move(t), source, programDir);
    static const QRegularExpression schemeRe(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    if (const QRegularExpressionMatch scheme = schemeRe.match(source); scheme.hasMatch())
        return postgresTarget(std::move(t), source, scheme.captured(1));
    if (source.startsWith(QStringLiteral("odbc:"), Qt::CaseInsensitive))
        return odbcTarget(std::move(t), source);
    t.driver = QStringLiteral("QOCI");
    t.databaseName = source;
    return t;
}

Status CheckConnectionTarget(const ConnectionTarget& target) {
    if (!QSqlDatabase::isDriverAvailable(target.driver)) {
        if (target.driver == QStringLiteral("QOCI"))
            return Status::failure(QStringLiteral(
                "Oracleに接続するためのドライバ(Qt SQLのQOCIプラグイン)がインストールされていません。"
                "Oracle Instant Clientと、それに対応するQt "
                "6のQOCIドライバ(libqsqloci.so)をインストールしてください。"
                "SQLite・PostgreSQL・ODBCの接続先は、接続先を sqlite:、postgresql://、odbc: "
                "で始めて指定できます。"));
        return Status::failure(
            QStringLiteral("データベースドライバ %1 がインストールされていません。").arg(target.driver));
    }
    if (target.driver == QStringLiteral("QSQLITE") && !QFileInfo(target.databaseName).isFile())
        return Status::failure(
            QStringLiteral("データベースファイルが見つかりません: %1").arg(target.databaseName));
    return {};
}
