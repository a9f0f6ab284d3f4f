#include "screens/birthdays/FeedbackKit.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QSysInfo>

#include <memory>

#ifndef VELMORA_FEEDBACK_URL
#define VELMORA_FEEDBACK_URL ""
#endif
#ifndef VELMORA_VERSION
#define VELMORA_VERSION ""
#endif

namespace {

const QChar emDash(0x2014);

// Keeps nothing and offers nothing, so no cookie travels with feedback or stays behind after it.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

QString orQuestionMark(const QString& value)
{
    return value.isEmpty() ? QStringLiteral("?") : value;
}

// Nothing for a final status from 200 to 399 that arrived whole; otherwise why not.
std::optional<QString> outcome(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() >= 200 && status.toInt() <= 399
        && reply.error() == QNetworkReply::NoError)
        return std::nullopt;
    if (status.isValid())
        return QStringLiteral("The server answered %1.").arg(status.toInt());
    if (reply.error() != QNetworkReply::NoError)
        return reply.errorString();
    return QStringLiteral("The server's answer had no status.");
}

} // namespace

QString FeedbackKit::title(Kind kind)
{
    switch (kind) {
    case Kind::add: return QStringLiteral("Add something");
    case Kind::fix: return QStringLiteral("Fix something");
    case Kind::other: return QStringLiteral("Other");
    }
    return {};
}

std::optional<FeedbackKit::Kind> FeedbackKit::kindFromRaw(const QString& raw)
{
    for (Kind kind : allKinds()) {
        if (title(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QList<FeedbackKit::Kind> FeedbackKit::allKinds()
{
    return {Kind::add, Kind::fix, Kind::other};
}

QString FeedbackKit::composeBody(const QString& appName, Kind kind, const QString& topic, const QString& message)
{
    // "Any / general" and the like say nothing about the subject, so the subject line leaves them out.
    QString subject = appName + QStringLiteral(" feedback: ") + title(kind);
    if (!topic.isEmpty() && !topic.toLower().startsWith(QStringLiteral("any")))
        subject += u' ' + emDash + u' ' + topic;
    const QStringList lines{
        subject,
        QString(),
        message,
        QString(),
        QString(emDash),
        QStringLiteral("App: ") + appName + u' ' + appVersion(),
        QStringLiteral("Type: ") + title(kind),
        QStringLiteral("Topic: ") + (topic.isEmpty() ? QStringLiteral("General") : topic),
        QStringLiteral("Device: ") + deviceLine(),
    };
    return lines.join(u'\n');
}

QString FeedbackKit::deviceLine()
{
    // The kernel names the platform ("Linux"); the distribution's own name and version follow.
    QString platform = QSysInfo::kernelType();
    if (!platform.isEmpty())
        platform[0] = platform.at(0).toUpper();
    QString system = QSysInfo::prettyProductName();
    // "Debian GNU/Linux 12 (bookworm)": the code name adds nothing to the version.
    const qsizetype codeName = system.lastIndexOf(QStringLiteral(" ("));
    if (codeName > 0 && system.endsWith(u')'))
        system.truncate(codeName);
    return platform + QStringLiteral(", ") + system;
}

QString FeedbackKit::appVersion()
{
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral(VELMORA_VERSION);
    // The build has no build number of its own.
    return orQuestionMark(version) + QStringLiteral(" (?)");
}

QByteArray FeedbackKit::formBody(const QString& text)
{
    // Qt leaves exactly the unreserved characters as they are and writes upper-case hexadecimal digits.
    return QByteArray(fieldName) + '=' + text.toUtf8().toPercentEncoding();
}

std::optional<QUrl> FeedbackKit::endpoint()
{
    const QString configured = qEnvironmentVariable("QUELLORY_FEEDBACK_URL");
    return secureEndpoint(configured.isEmpty() ? QStringLiteral(VELMORA_FEEDBACK_URL) : configured);
}

std::optional<QUrl> FeedbackKit::secureEndpoint(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QFuture<std::optional<QString>> FeedbackKit::submit(const QString& text, const QUrl& endpoint, int timeoutMs)
{
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> future = promise->future();

    // A session of its own for each submission: nothing learnt by one (authentication, connections) is
    // there for the next. It has no cache unless given one, and its jar keeps no cookies.
    auto* session = new QNetworkAccessManager;
    session->setCookieJar(new NoCookies(session));

    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded; charset=utf-8"));
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(timeoutMs);

    QNetworkReply* reply = session->post(request, formBody(text));
    QObject::connect(reply, &QNetworkReply::finished, session, [session, reply, promise] {
        promise->addResult(outcome(*reply));
        promise->finish();
        session->deleteLater();
    });
    return future;
}
