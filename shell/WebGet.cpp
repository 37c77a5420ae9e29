/*
 * Fetches one small file at a time over https and hands the outcome to OnDone. Start arms a reply
 * and a polling timer; their signals end in Finish or Fail, and both call Abort before Done, which
 * disconnects the reply and stops the timer so that no second answer follows. A non-null FReply or
 * FTimer is what counts as running. The site getters and SetDownloadSite share one process-wide
 * override, which is independent of any download.
 */
#include "shell/WebGet.h"

#include "foundation/ZelLocalization.h"
#include "platform/Clock.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

constexpr int kDeadlinePollMs = 50;

QString& SiteOverride()
{
    static QString site;
    return site;
}

bool IsLoopbackHost(const QString& host)
{
    // The name is compared first because QHostAddress parses numeric addresses and resolves no
    // names; "localhost" would give a null address.
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

QString NewsDownloadSite()
{
    return SiteOverride().isEmpty() ? sNewsSite : SiteOverride();
}

QString UpdateDownloadSite()
{
    return SiteOverride().isEmpty() ? sProductSite : SiteOverride();
}

bool SetDownloadSite(const QString& site)
{
    if (site.isEmpty()) {
        SiteOverride().clear();
        return true;
    }
    QString base = site;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !IsAllowedDownloadUrl(url))
        return false;
    SiteOverride() = base;
    return true;
}

bool IsAllowedDownloadUrl(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QStringLiteral("https") || (scheme == QStringLiteral("http") && IsLoopbackHost(url.host()));
}

TWebGet::TWebGet(QObject* parent) : QObject(parent) {}

TWebGet::~TWebGet()
{
    Abort();
}

void TWebGet::Start(const QUrl& url, const TOptions& options)
{
    Abort();
    FOptions = options;
    FBody.clear();
    FManager = std::make_unique<QNetworkAccessManager>();
    // No reply exists on this path; the pending timer alone makes Running() true, which Fail needs
    // to get past its guard.
    if (!IsAllowedDownloadUrl(url)) {
        // Answered like any other failure: later, from the event loop.
        FTimer = new QTimer(this);
        FTimer->setSingleShot(true);
        connect(FTimer, &QTimer::timeout, this, [this] { Fail(QStringLiteral("the address is not https")); });
        FTimer->start(0);
        return;
    }
    if (IsLoopbackHost(url.host()))
        FManager->setProxy(QNetworkProxy::NoProxy);

    QNetworkRequest request(url);
    // With the user-verified policy Qt waits for redirectAllowed, emitted below. With the manual
    // one a 3xx answer ends the request, and Finish reports it as, say, "HTTP 302".
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, options.FollowRedirects
                                                                       ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                                       : QNetworkRequest::ManualRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    FReply = FManager->get(request);

    connect(FReply, &QNetworkReply::redirected, this, [this](const QUrl& target) {
        if (target.scheme().toLower() == QStringLiteral("https"))
            emit FReply->redirectAllowed();
        else
            Fail(QStringLiteral("redirected to an address that is not https"));
    });
    connect(FReply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = FReply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > FOptions.MaxBytes)
            Fail(QStringLiteral("the answer is too large"));
    });
    connect(FReply, &QNetworkReply::readyRead, this, [this] {
        // Asks for one byte beyond the cap, enough to prove an excess: with MaxBytes 65536 and
        // 60000 bytes held it reads at most 5537.
        FBody += FReply->read(FOptions.MaxBytes + 1 - FBody.size());
        if (FBody.size() > FOptions.MaxBytes)
            Fail(QStringLiteral("the answer is too large"));
    });
    connect(FReply, &QNetworkReply::finished, this, &TWebGet::Finish);

    // The limit is program time, looked at often: a test that runs the clock
    // fast once the other download is in sees this one given up at once.
    FStartMs = Clock::NowMs();
    FTimer = new QTimer(this);
    FTimer->setInterval(kDeadlinePollMs);
    connect(FTimer, &QTimer::timeout, this, [this] {
        // Measured from Start, so arriving data does not extend the limit.
        if (Clock::NowMs() - FStartMs >= FOptions.TimeoutMs)
            Fail(QStringLiteral("no answer in time"));
    });
    FTimer->start();
}

void TWebGet::Abort()
{
    if (FTimer) {
        FTimer->stop();
        // Abort may be running inside this timer's own timeout handler, so the deletion waits for
        // the event loop.
        FTimer->deleteLater();
        FTimer = nullptr;
    }
    if (FReply) {
        QNetworkReply* reply = FReply;
        // Cleared and disconnected before abort(), which emits finished: Finish must not run for a
        // dropped download.
        FReply = nullptr;
        reply->disconnect(this);
        // Not inside the reply's own signal, which may be running now.
        QMetaObject::invokeMethod(
            reply,
            [reply] {
                reply->abort();
                reply->deleteLater();
            },
            Qt::QueuedConnection);
    }
}

void TWebGet::Fail(const QString& error)
{
    if (!Running())
        return;
    Abort();
    Done(false, {}, error);
}

void TWebGet::Finish()
{
    if (!FReply)
        return;
    QNetworkReply* reply = FReply;
    const auto error = reply->error();
    const QString errorText = reply->errorString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Takes bytes not yet collected by the readyRead handler; the cap is then checked again.
    if (error == QNetworkReply::NoError)
        FBody += reply->read(FOptions.MaxBytes + 1 - FBody.size());
    const bool tooLarge = FBody.size() > FOptions.MaxBytes;
    Abort();
    // A network error is reported before a status other than 200, and the status before the size.
    if (error != QNetworkReply::NoError)
        Done(false, {}, errorText);
    else if (status != 200)
        Done(false, {}, QStringLiteral("HTTP %1").arg(status));
    else if (tooLarge)
        Done(false, {}, QStringLiteral("the answer is too large"));
    else
        Done(true, FBody, {});
}

void TWebGet::Done(bool ok, QByteArray body, QString error)
{
    // The owner may free this object from OnDone: nothing is touched after it.
    auto onDone = OnDone;
    if (onDone)
        onDone(ok, body, error);
}
