// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <stdexcept>

// The error every platform operation raises when it fails: opening a media
// file, writing a picture file, decoding a picture. Handlers do not catch it;
// the handler guard shows its message in the error box and the program goes on.
class PlatformError : public std::runtime_error
{
public:
    explicit PlatformError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}

    QString message() const { return m_message; }

private:
    QString m_message;
};
