#pragma once
// A D-Bus bus of the test's own: a dbus-daemon with a minimal configuration (no
// services of the machine are started on demand, unless a folder of service
// files is given), ended with the object.
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include "tests/TestFiles.h"

class CPrivateBus {
public:
    // `dir` holds the configuration and the socket.
    CPrivateBus(const QString& dir, const QString& name, const QString& serviceDir = {})
        : m_dir(dir), m_name(name), m_serviceDir(serviceDir) {}
    ~CPrivateBus() {
        QDBusConnection::disconnectFromBus(m_name);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }

    bool Start() {
        QDir().mkpath(m_dir);
        const QString config = m_dir + "/" + m_name + ".conf";
        const QString services =
            m_serviceDir.isEmpty() ? QString() : "<servicedir>" + m_serviceDir + "</servicedir>";
        WriteFile(config,
                  ("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:path=" + m_dir + "/" + m_name +
                   ".socket</listen><auth>EXTERNAL</auth>" + services +
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                      .toUtf8());
        m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
        m_daemon.start("dbus-daemon", {"--nofork", "--nopidfile", "--config-file=" + config,
                                       "--print-address=1"});
        if (!m_daemon.waitForStarted(5000)) return false;
        while (!m_address.contains('\n')) {
            if (!m_daemon.waitForReadyRead(10000)) return false;
            m_address += QString::fromUtf8(m_daemon.readAllStandardOutput());
        }
        m_address = m_address.trimmed();
        return true;
    }

    QString Address() const { return m_address; }
    // The test's own connection to this bus.
    QDBusConnection Connection() { return QDBusConnection::connectToBus(m_address, m_name); }
    // Another connection, as a second program would have.
    QDBusConnection Connection(const QString& name) {
        return QDBusConnection::connectToBus(m_address, m_name + "-" + name);
    }

private:
    QString m_dir, m_name, m_serviceDir, m_address;
    QProcess m_daemon;
};
