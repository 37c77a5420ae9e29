#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Downloads of the program's small files (news, the update note) from the
// maker's web sites. What arrives is outside input: only https is spoken (a
// loopback host may be reached by http, which is how tests serve the files),
// the body is capped, and a download that takes too long is given up.

// The site the small files are downloaded from, without a trailing "/": the
// build's news and product sites, unless an override is in place.
QString NewsDownloadSite();
QString UpdateDownloadSite();

// Puts one site in place of both (tests, or a mirror). Taken only when it is
// an https address, or an http address of a loopback host; false otherwise
// (nothing changes). An empty site restores the build's.
bool SetDownloadSite(const QString& site);

// Whether url may be fetched at all: https, or http to a loopback host.
bool IsAllowedDownloadUrl(const QUrl& url);

// One GET, answered once through OnDone on the thread that started it.
class TWebGet : public QObject {
    Q_OBJECT
public:
    struct TOptions {
        qint64 MaxBytes = 64 * 1024;
        // Redirects are followed only to https addresses, and only when asked.
        bool FollowRedirects = false;
        // Program time the whole download may take.
        int TimeoutMs = 30000;
    };

    explicit TWebGet(QObject* parent = nullptr);
    ~TWebGet() override;

    // Starts the download; a url that may not be fetched fails at once
    // (answered from the event loop, never inside this call).
    void Start(const QUrl& url, const TOptions& options);
    // Stops it; OnDone is not called after this.
    void Abort();
    bool Running() const { return FReply != nullptr || FTimer != nullptr; }

    // ok, the body (empty on failure) and why it failed.
    std::function<void(bool ok, const QByteArray& body, const QString& error)> OnDone;

private:
    void Fail(const QString& error);
    void Finish();
    // Copies, since the owner may free this object while they are read.
    void Done(bool ok, QByteArray body, QString error);

    std::unique_ptr<QNetworkAccessManager> FManager;
    QNetworkReply* FReply = nullptr;
    QTimer* FTimer = nullptr;
    qint64 FStartMs = 0;
    QByteArray FBody;
    QString FError;
    TOptions FOptions;
};
