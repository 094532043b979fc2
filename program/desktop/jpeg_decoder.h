// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

// Decodes a JPEG picture held in memory with libjpeg-turbo and returns it as
// an RGB888 image. Input that is not a JPEG, is damaged or ends early raises
// PlatformError with libjpeg's own description of the fault; the program
// goes on running.
QImage decodeJpeg(const QByteArray &data);
