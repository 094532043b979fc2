// SPDX-License-Identifier: GPL-2.0-or-later
// The program's reading of what its engine sends, whole: a fake engine
// (tests/support/fake_engine.cpp, put beside this executable under the
// engine's name) takes the program's file and open, then sends the packets
// the input makes (tests/fuzz/conversation.h), with or without descriptors,
// writes the input's bytes into the frame slots, and refuses the open last
// in case nothing before answered it. The program opens, and when the open
// went through takes the pictures, asks its questions, reads the frame times
// and steps, as the media device does. Whatever came, the program says so or
// goes on: no crash, no read outside the slots or a packet, nothing kept.
//
// The first byte of the input picks what the program does after the open.

#include "program/media/engine_process.h"
#include "tests/fuzz/conversation.h"
#include "tests/support/fake_engine_script.h"

#include <QCoreApplication>
#include <QEvent>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace EngineMessages;

namespace {

QCoreApplication *application;
std::string scriptPath;
QString mediaPath;

void writeFile(const std::string &path, const std::string &bytes)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    application = new QCoreApplication(*argc, *argv);
    const std::string folder = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    const std::string stem = folder + "/vidomira-fuzz-" + std::to_string(::getpid());
    scriptPath = stem + ".script";
    writeFile(stem + ".media", "not read by the fake engine");
    mediaPath = QString::fromStdString(stem + ".media");
    ::setenv(FakeEngine::ScriptVariable, scriptPath.c_str(), 1);
    std::atexit([] {
        std::remove(scriptPath.c_str());
        std::remove(mediaPath.toStdString().c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t after = data[0];
    using FuzzConversation::Step;
    FakeEngine::Script script;
    script.await(Type::UseFile).await(Type::Open);
    FuzzConversation::steps(data + 1, size - 1, [&script](Step step, const std::string &bytes) {
        switch (step) {
        case Step::Sized:
            script.send(FuzzConversation::fromEngine(bytes));
            break;
        case Step::Raw:
            script.send(bytes);
            break;
        case Step::SizedWithFiles:
            script.sendWithFiles(FuzzConversation::fromEngine(bytes));
            break;
        case Step::Slots: {
            const std::uint32_t offset = bytes.size() >= 2 ? (std::uint8_t(bytes[0]) | std::uint8_t(bytes[1]) << 8) * 16u : 0;
            script.fillSlots(offset, bytes.size() >= 2 ? bytes.substr(2) : std::string());
            break;
        }
        case Step::Repeated:
            script.repeat(bytes.empty() ? 1 : std::uint8_t(bytes[0]) % 200 + 1,
                          FuzzConversation::fromEngine(bytes.empty() ? bytes : bytes.substr(1)));
            break;
        case Step::Close:
            script.close();
            break;
        }
    });
    Refused refused{};
    refused.refusal = std::uint8_t(Refusal::Other);
    script.send(FakeEngine::packet(Type::Refused, refused)).serve();
    writeFile(scriptPath, script.data());

    {
        EngineProcess engine(QSize(48, 32));
        engine.useFile(mediaPath);
        bool opened = false;
        try {
            engine.loadBlocking(EngineProcess::Reader::Own, EngineProcess::LastTry::No, [&engine] { engine.takeFrame(); });
            opened = true;
        } catch (const PlatformError &) {
        }
        if (opened) {
            if (after & 1)
                engine.readFrameTimes();
            for (int round = 0; round < 4 && engine.isAlive(); ++round) {
                QCoreApplication::processEvents();
                while (engine.takeFrame() != EngineProcess::Drawn::Nothing)
                    engine.picture();
                if (after & 2)
                    engine.positionBlocking();
                if (after & 4)
                    engine.countsBlocking();
                if (after & 8)
                    engine.stepForward();
                if (after & 16)
                    engine.seekExactly(1.0);
                if (after & 32)
                    engine.setPaused(round % 2);
            }
            engine.picture();
        }
    }
    // The socket's notifier is let go through the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
