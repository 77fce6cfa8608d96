/*
 * Obtains a sleep inhibitor by walking a chain of services. SetWanted starts TryFrom, which sends
 * one asynchronous call and, when that fails, goes on to the next service; a success ends in
 * OnTaken, and Release undoes it in the way that holder needs. m_bWanted, m_bTrying and m_holder
 * carry the state between replies, so a change of mind during a call is settled when its answer
 * arrives. The portal can also refuse after it has replied, and the chain then resumes with GNOME.
 */
#include "app/desktop/freedesktop/SleepInhibitor.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariant>

#include "app/desktop/freedesktop/DesktopBus.h"

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalRequest = QStringLiteral("org.freedesktop.portal.Request");
// The portal's flag for suspending (1 logout, 2 user switch, 4 suspend, 8 idle),
// and GNOME's, which is the same.
constexpr uint kInhibitSuspend = 4;

}  // namespace

CSleepInhibitor::CSleepInhibitor(const QDBusConnection& sessionBus, const QDBusConnection& systemBus,
                                 const QString& strReason, QObject* pParent)
    : QObject(pParent), m_sessionBus(sessionBus), m_systemBus(systemBus), m_strReason(strReason) {}

// Sends the release without waiting for it to leave; at the end of the process ReleaseNow has to
// be called for that.
CSleepInhibitor::~CSleepInhibitor() { Release(); }

void CSleepInhibitor::SetWanted(bool bWanted) {
    if (bWanted == m_bWanted) return;
    m_bWanted = bWanted;
    if (!bWanted) Release();  // an answer still to come is let go when it comes
    else if (m_holder == HOLDER_NONE && !m_bTrying) TryFrom(HOLDER_PORTAL);
}

void CSleepInhibitor::ReleaseNow() {
    // Also stops the chain: if a call still under way fails, no further service is asked.
    m_bWanted = false;
    Release();
    // The session bus is enough, since logind's lock is released by closing a descriptor and not
    // by a message.
    FlushBus(m_sessionBus);
}

// Asks `holder`; when it cannot (not there, refused, no answer in time) the next
// one is asked.
void CSleepInhibitor::TryFrom(Holder holder) {
    // Asking ends after the last service, or as soon as the inhibitor is no longer wanted.
    // m_bTrying is then false, so a later SetWanted(true) starts again from the portal.
    m_bTrying = holder != HOLDER_NONE && m_bWanted;
    if (!m_bTrying) return;
    // Relies on the order of the enum: after HOLDER_GNOME (2) comes 3, HOLDER_POWER_MANAGEMENT. A
    // new service has to be placed in it accordingly, and the last one has to lead to HOLDER_NONE.
    auto next = [this, holder] { TryFrom(holder == HOLDER_LOGIN1 ? HOLDER_NONE : Holder(holder + 1)); };
    QDBusMessage call;
    switch (holder) {
        case HOLDER_PORTAL: {
            // The request object is named from a token of ours, so that its
            // refusal (a Response signal) cannot come before we listen for it.
            const QString strToken = QStringLiteral("zq3_inhibit_%1").arg(++m_nTokens);
            m_strPortalRequest = PortalRequestPath(strToken);
            m_sessionBus.connect(kPortalService, m_strPortalRequest, kPortalRequest,
                                 QStringLiteral("Response"), this,
                                 SLOT(OnPortalResponse(uint, QVariantMap)));
            call = QDBusMessage::createMethodCall(kPortalService,
                                                  QStringLiteral("/org/freedesktop/portal/desktop"),
                                                  QStringLiteral("org.freedesktop.portal.Inhibit"),
                                                  QStringLiteral("Inhibit"));
            // handle_token has to be the token from which the path above was built, or the
            // Response would come from an object nobody listens to.
            call << QString() << kInhibitSuspend
                 << QVariantMap{{QStringLiteral("reason"), m_strReason},
                                {QStringLiteral("handle_token"), strToken}};
            break;
        }
        case HOLDER_GNOME:
            call = QDBusMessage::createMethodCall(
                QStringLiteral("org.gnome.SessionManager"), QStringLiteral("/org/gnome/SessionManager"),
                QStringLiteral("org.gnome.SessionManager"), QStringLiteral("Inhibit"));
            // GNOME takes the flags last; the 0 is the window id, meaning that no window is named.
            call << DesktopEntryId() << uint(0) << m_strReason << kInhibitSuspend;
            break;
        case HOLDER_POWER_MANAGEMENT:
            call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.PowerManagement"),
                QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
                QStringLiteral("org.freedesktop.PowerManagement.Inhibit"), QStringLiteral("Inhibit"));
            call << DesktopAppName() << m_strReason;
            break;
        case HOLDER_LOGIN1:
            call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
            // The block mode holds sleep off as long as the descriptor is open; logind's delay
            // mode would only postpone it for a short time.
            call << QStringLiteral("sleep") << DesktopAppName() << m_strReason << QStringLiteral("block");
            break;
        case HOLDER_NONE: return;
    }
    const QDBusConnection& bus = holder == HOLDER_LOGIN1 ? m_systemBus : m_sessionBus;
    CallAsync(bus, call, this, [this, holder, next](const QDBusMessage& reply) {
        // An error, a timeout and a reply without arguments all count as a refusal.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            if (holder == HOLDER_PORTAL) {
                m_sessionBus.disconnect(kPortalService, m_strPortalRequest, kPortalRequest,
                                        QStringLiteral("Response"), this,
                                        SLOT(OnPortalResponse(uint, QVariantMap)));
                m_strPortalRequest.clear();
            }
            next();
            return;
        }
        const QVariant value = reply.arguments().first();
        switch (holder) {
            case HOLDER_PORTAL:
                // Older portals name the request object themselves.
                m_strPortalRequest = value.value<QDBusObjectPath>().path();
                break;
            case HOLDER_GNOME:
            // Both services answer with a number that has to be handed back to end the inhibition.
            case HOLDER_POWER_MANAGEMENT: m_nCookie = value.toUInt(); break;
            case HOLDER_LOGIN1:
                m_lockFd = value.value<QDBusUnixFileDescriptor>();
                // Without a valid descriptor there is no lock. As logind is the last service,
                // next() only ends the attempt.
                if (!m_lockFd.isValid()) {
                    next();
                    return;
                }
                break;
            case HOLDER_NONE: break;
        }
        OnTaken(holder);
    });
}

void CSleepInhibitor::OnTaken(Holder holder) {
    m_bTrying = false;
    // Set even when the inhibitor is no longer wanted, because Release chooses what to send by
    // m_holder. Listeners then get heldChanged twice, first with the holder and then with
    // HOLDER_NONE.
    SetHolder(holder);
    if (!m_bWanted) Release();  // let go while the answer was on its way
}

// The portal answers a request it could not carry out (its backend failed) with
// a non-zero response; a granted inhibitor gets no response at all.
void CSleepInhibitor::OnPortalResponse(uint nResponse, const QVariantMap&) {
    if (nResponse == 0) return;
    m_sessionBus.disconnect(kPortalService, m_strPortalRequest, kPortalRequest, QStringLiteral("Response"),
                            this, SLOT(OnPortalResponse(uint, QVariantMap)));
    m_strPortalRequest.clear();
    if (m_holder == HOLDER_PORTAL) {
        // After a refusal there is nothing to close, so the holder is dropped without Release
        // before GNOME is asked.
        SetHolder(HOLDER_NONE);
        m_bTrying = true;
        TryFrom(HOLDER_GNOME);
    }
}

void CSleepInhibitor::Release() {
    switch (m_holder) {
        case HOLDER_PORTAL:
            m_sessionBus.disconnect(kPortalService, m_strPortalRequest, kPortalRequest,
                                    QStringLiteral("Response"), this,
                                    SLOT(OnPortalResponse(uint, QVariantMap)));
            // Closing the request object ends the portal's inhibition. The path is cleared only
            // after this message has been built from it.
            SendNoReply(m_sessionBus, QDBusMessage::createMethodCall(kPortalService, m_strPortalRequest,
                                                                     kPortalRequest, QStringLiteral("Close")));
            m_strPortalRequest.clear();
            break;
        case HOLDER_GNOME: {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.gnome.SessionManager"), QStringLiteral("/org/gnome/SessionManager"),
                QStringLiteral("org.gnome.SessionManager"), QStringLiteral("Uninhibit"));
            call << m_nCookie;
            SendNoReply(m_sessionBus, call);
            break;
        }
        case HOLDER_POWER_MANAGEMENT: {
            // The method is spelled UnInhibit here but Uninhibit at GNOME, and D-Bus names are
            // case-sensitive.
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.PowerManagement"),
                QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
                QStringLiteral("org.freedesktop.PowerManagement.Inhibit"), QStringLiteral("UnInhibit"));
            call << m_nCookie;
            SendNoReply(m_sessionBus, call);
            break;
        }
        case HOLDER_LOGIN1:
            m_lockFd = QDBusUnixFileDescriptor();  // closing the descriptor is the release
            break;
        case HOLDER_NONE: return;
    }
    SetHolder(HOLDER_NONE);
}

void CSleepInhibitor::SetHolder(Holder holder) {
    if (holder == m_holder) return;
    // Updated before the signal, so that a slot calling HeldBy gets the new holder.
    m_holder = holder;
    Q_EMIT heldChanged(holder);
}

// /org/freedesktop/portal/desktop/request/SENDER/TOKEN, SENDER being the unique
// name without its colon and with dots as underscores.
QString CSleepInhibitor::PortalRequestPath(const QString& strToken) const {
    // For example, :1.42 becomes 1_42, and with the token zq3_inhibit_1 the path ends in
    // /request/1_42/zq3_inhibit_1.
    QString strSender = m_sessionBus.baseService();
    strSender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(strSender, strToken);
}
