// SPDX-License-Identifier: GPL-2.0-or-later
// The program's checks of what the engine answers in its export role, on
// bytes: the first byte says what the rest is (0: an answer, 1: a list of
// scene cuts after the range's first and last frame, 2: a description). What
// a check lets through must be what the program can use without a fault.

#include "protocol/export_messages.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace ExportMessages;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t kind = data[0] % 3;
    ++data;
    --size;
    if (kind == 0) {
        if (size != sizeof(Answer))
            return 0;
        Answer answer;
        std::memcpy(&answer, data, sizeof answer);
        if (checkAnswer(answer) || answer.outcome != std::uint32_t(Outcome::Done))
            return 0;
        if (answer.layout != 0
            && std::size_t(answer.stride) * std::size_t(answer.height) > PictureBytes)
            std::abort(); // the picture would be read past the shared memory
        if (answer.layout == 0 && std::size_t(answer.items) * sizeof(std::int64_t) > PictureBytes)
            std::abort();
    } else if (kind == 1) {
        if (size < 2 * sizeof(std::int64_t) || (size - 2 * sizeof(std::int64_t)) % sizeof(std::int64_t))
            return 0;
        std::int64_t first, last;
        std::memcpy(&first, data, sizeof first);
        std::memcpy(&last, data + sizeof first, sizeof last);
        std::vector<std::int64_t> cuts((size - 2 * sizeof(std::int64_t)) / sizeof(std::int64_t));
        if (!cuts.empty())
            std::memcpy(cuts.data(), data + 2 * sizeof(std::int64_t), cuts.size() * sizeof(std::int64_t));
        if (checkCuts(cuts.data(), cuts.size(), first, last))
            return 0;
        for (std::size_t i = 0; i < cuts.size(); ++i)
            if (cuts[i] <= first || cuts[i] > last || (i > 0 && cuts[i] <= cuts[i - 1]))
                std::abort();
    } else {
        if (size != sizeof(Description))
            return 0;
        Description description;
        std::memcpy(&description, data, sizeof description);
        if (checkDescription(description))
            return 0;
        if (strnlen(description.codec, sizeof description.codec) >= sizeof description.codec
            || description.rateDenominator < 1 || !(description.duration >= 0.0))
            std::abort();
    }
    return 0;
}
