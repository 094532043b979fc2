// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What the engine decodes at most: a larger picture is refused, not decoded,
// so memory stays bounded whatever the file claims. The engine sets the
// limit; the program names it when it tells the user why a file has no
// picture.
namespace DecodeLimits {

constexpr int MostPictureSide = 8192;
constexpr long long MostPicturePixels = (long long)MostPictureSide * MostPictureSide;

} // namespace DecodeLimits
