/*
 * Records the text of every Qt log message while an instance lives by installing its own handler,
 * and reinstates the previous handler when destroyed.
 */
#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture() { s_lines.clear(), m_previous = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    QStringList lines() const { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) { s_lines.append(message); }
    // Static because the handler is a plain function, so overlapping captures share one list and
    // each clears it.
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};
