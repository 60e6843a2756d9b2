// vantry-cli stream against a receiver on 127.0.0.1 started by the test (ffmpeg -listen 1).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/program-feed/PresenterPlacement.h"
#include "platform/video/VideoFileReader.h"
#include "platform/video/VideoWriter.h"
#include "studio/gpu/VantryMetalEngine.h"
#include "tests/platform/screen-recorder/RecorderTestSupport.h"
#include "tests/support/ImageDifference.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/Ports.h"
#include "tests/support/PulseModules.h"
#include "tests/support/ReceiverTail.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/StreamReceiver.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "sk_test_5e1d9c";
constexpr const char* kPortrait = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

using Result = vantry::testing::ShellResult;
using vantry::testing::framesLostAtTheEnd;
using vantry::testing::meanDifference;

Result run(const std::string& command) {
    return vantry::testing::runShell(command + " 2>&1");
}

Result stream(const std::string& arguments) {
    return run("'" VANTRY_CLI_PATH "' stream " + arguments);
}

// The counts of the summary line "Streamed 3.0 s: 88 frames sent (2 repeated, 1 skipped), ...",
// or with several canvases of the one naming `label` ("Streamed 3.0 s (vertical 720x1280): ...").
struct Summary {
    long long sent = -1, repeated = -1, skipped = -1;
};
Summary summaryOf(const std::string& out, const std::string& label = "") {
    Summary s;
    if (!label.empty()) {
        // The progress lines carry the label too; the summary's starts "Streamed ".
        for (auto at = out.find("Streamed "); at != std::string::npos; at = out.find("Streamed ", at + 1)) {
            const std::string line = out.substr(at, out.find('\n', at) - at);
            const auto named = line.find(label + ": ");
            if (named == std::string::npos) continue;
            std::sscanf(line.c_str() + named + label.size(),
                        ": %lld frames sent (%lld repeated, %lld skipped)", &s.sent, &s.repeated, &s.skipped);
            break;
        }
        return s;
    }
    const auto at = out.find("Streamed ");
    if (at != std::string::npos)
        std::sscanf(out.c_str() + at, "Streamed %*f s: %lld frames sent (%lld repeated, %lld skipped)",
                    &s.sent, &s.repeated, &s.skipped);
    return s;
}

// The video packets of a received file: time (s) and key-frame flag, in file order.
std::vector<std::pair<double, bool>> videoPackets(const fs::path& file) {
    const Result r =
        run("ffprobe -v error -select_streams v -show_entries packet=pts_time,flags -of csv=p=0 '" +
            file.string() + "'");
    std::vector<std::pair<double, bool>> packets;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        packets.emplace_back(std::stod(line.substr(0, comma)), line.find('K', comma) != std::string::npos);
    }
    return packets;
}

// A malformed address is a usage error (2, with the help hint); one that is well formed but
// unreachable is a failure (1). No secret of the address shows either way.
TEST(StreamCommand, RefusalsAreClearAndNeverShowTheKey) {
    constexpr const char* kHint = "see 'vantry-cli stream --help'";
    const struct {
        std::string url;
        std::string mentions;
        int exitCode;
        std::string secret;  // besides the key
    } cases[] = {
        {"ftp://127.0.0.1/live", "scheme", 2, ""},
        {"rtmp://", "server", 2, ""},
        {"rtmp://user:Pw5Secret@127.0.0.1:99999/live", "invalid port", 2, "Pw5Secret"},
        {"rtmp://127.0.0.1:1/live", "refused", 1, ""},  // nothing listens on port 1
        {"srt://127.0.0.1:9000?passphrase=Short5", "An SRT passphrase must be 10 to 79 characters long", 2,
         "Short5"},
    };
    for (const auto& c : cases) {
        const Result r = stream("--url '" + c.url + "' --seconds 5 --stream-key " + kKey);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.url << "\n" << r.out;
        EXPECT_EQ(r.out.find(kHint) != std::string::npos, c.exitCode == 2) << c.url << "\n" << r.out;
        EXPECT_NE(r.out.find(c.mentions), std::string::npos) << c.url << "\n" << r.out;
        EXPECT_EQ(r.out.find(kKey), std::string::npos) << r.out;
        if (!c.secret.empty()) {
            EXPECT_EQ(r.out.find(c.secret), std::string::npos) << r.out;
        }
    }
    // The key inside the address, with no other key given, is kept as secret as one given apart.
    const Result inPath =
        run("VANTRY_STREAM_KEY= '" VANTRY_CLI_PATH "' stream --url rtmp://127.0.0.1:1/live/" +
            std::string(kKey) + " --seconds 5");
    EXPECT_EQ(inPath.exitCode, 1) << inPath.out;
    EXPECT_NE(inPath.out.find("rtmp://127.0.0.1:1/live: Connection refused"), std::string::npos)
        << inPath.out;
    EXPECT_EQ(inPath.out.find(kKey), std::string::npos) << inPath.out;
    // So it is beside a default key in the environment, which such an address does not take.
    const Result besideDefault = run("VANTRY_STREAM_KEY=env-Key-4471 '" VANTRY_CLI_PATH
                                     "' stream --url rtmp://127.0.0.1:1/live/KEYINURL77 --seconds 3");
    EXPECT_EQ(besideDefault.exitCode, 1) << besideDefault.out;
    EXPECT_NE(besideDefault.out.find("rtmp://127.0.0.1:1/live: Connection refused"), std::string::npos)
        << besideDefault.out;
    EXPECT_EQ(besideDefault.out.find("KEYINURL77"), std::string::npos) << besideDefault.out;
    EXPECT_EQ(besideDefault.out.find("env-Key-4471"), std::string::npos) << besideDefault.out;
}

// A receiver that starts after the stream: its refused connection is tried again (the progress
// line says why and when) until it takes the stream.
TEST(StreamCommand, KeepsTryingAServerThatIsNotUpYet) {
    const fs::path dir = fs::current_path() / "cli_stream_late";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const int port = vantry::testing::freePort();
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
    QProcess cli, receiver;
    cli.setProcessChannelMode(QProcess::MergedChannels);
    cli.start(VANTRY_CLI_PATH,
              {"stream", "--url", QString::fromStdString(url), "--seconds", "12", "--stream-key", kKey});
    ASSERT_TRUE(cli.waitForStarted());
    std::string out;
    const auto waiting = [&] { return out.find("· retry in ") != std::string::npos; };
    while (!waiting() && cli.state() == QProcess::Running && cli.waitForReadyRead(30'000))
        out += cli.readAll().toStdString();
    ASSERT_TRUE(waiting()) << out;
    EXPECT_NE(out.find("connecting "), std::string::npos) << out;
    EXPECT_NE(out.find("(Could not connect to " + url + ": Connection refused)"), std::string::npos) << out;
    receiver.start(
        "ffmpeg", {"-loglevel", "error", "-listen", "1", "-i", QString::fromStdString(url + "/" + kKey), "-c",
                   "copy", "-y", QString::fromStdString((dir / "late.flv").string())});
    ASSERT_TRUE(receiver.waitForStarted()) << "needs ffmpeg";
    ASSERT_TRUE(cli.waitForFinished(60'000));
    receiver.waitForFinished(10'000);
    out += cli.readAll().toStdString();
    EXPECT_EQ(cli.exitCode(), 0) << out;
    EXPECT_NE(out.find("live "), std::string::npos) << out;
    EXPECT_EQ(out.find(kKey), std::string::npos) << out;
    const auto packets = videoPackets(dir / "late.flv");
    EXPECT_GT(packets.size(), 30u) << out;  // a second of pictures at least
    ASSERT_FALSE(packets.empty());
    EXPECT_TRUE(packets.front().second) << "the late server starts with a key frame";
}

// Several --url options, each paired with its --stream-key in order (or none at all).
TEST(StreamCommand, DestinationListsThatCannotPairUpAreUsageErrors) {
    const std::string a = " --url rtmp://127.0.0.1:1/a", b = " --url rtmp://127.0.0.1:1/b";
    const struct {
        std::string arguments, mentions;
    } cases[] = {
        {a + b + " --stream-key k1", "give --stream-key once for each --url"},
        {a + " --stream-key k1 --stream-key k2", "--stream-key given more than once"},
        {a + b + a + b + " --url rtmp://127.0.0.1:1/e", "--url given more than 4 times"},
        {a + b + " --url rtmp://127.0.0.1:1/a/ --stream-key k --stream-key k --stream-key k",
         "goes to rtmp://127.0.0.1:1/a twice"},
        {a + " --url", "option --url needs a value"},
        {a + b + " --canvas vertical", "give --canvas once for each --url, in the same order, or not at all"},
        {a + " --canvas vertical --canvas landscape", "give --canvas once for each --url"},
        {a + " --canvas square", "option --canvas expects landscape or vertical, got 'square'"},
        {a + " --canvas", "option --canvas needs a value"},
        {a + a + " --canvas landscape --canvas vertical --stream-key k --stream-key k",
         "goes to rtmp://127.0.0.1:1/a twice"},
    };
    for (const auto& c : cases) {
        const Result r = stream("--seconds 1" + c.arguments);
        EXPECT_EQ(r.exitCode, 2) << c.arguments << "\n" << r.out;
        EXPECT_NE(r.out.find(c.mentions), std::string::npos) << c.arguments << "\n" << r.out;
    }
}

// Two receivers take one stream; the first is killed part-way and started again. The second
// receives throughout without a gap, the first is reconnected, and the summary names both.
TEST(StreamCommand, TwoServersTakeTheStreamAndOneComingBackNeverHoldsUpTheOther) {
    const fs::path dir = fs::current_path() / "cli_stream_two";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Two ports free a moment ago, told apart.
    const int portA = vantry::testing::freePort();
    int portB = vantry::testing::freePort();
    while (portB == portA) portB = vantry::testing::freePort();
    const std::string a = "rtmp://127.0.0.1:" + std::to_string(portA) + "/live";
    const std::string b = "rtmp://127.0.0.1:" + std::to_string(portB) + "/app";
    const std::string keyB = "sk_second_77c1";
    const auto receive = [&](QProcess& receiver, const std::string& from, const fs::path& file) {
        receiver.start("ffmpeg", {"-loglevel", "error", "-listen", "1", "-i", QString::fromStdString(from),
                                  "-c", "copy", "-y", QString::fromStdString(file.string())});
        return receiver.waitForStarted();
    };
    QProcess first, again, second, cli;
    ASSERT_TRUE(receive(first, a + "/" + kKey, dir / "a1.flv")) << "needs ffmpeg";
    ASSERT_TRUE(receive(second, b + "/" + keyB, dir / "b.flv"));
    ASSERT_TRUE(vantry::testing::waitForListener(portA) && vantry::testing::waitForListener(portB));
    cli.setProcessChannelMode(QProcess::MergedChannels);
    cli.start(VANTRY_CLI_PATH,
              {"stream", "--url", QString::fromStdString(a), "--url", QString::fromStdString(b),
               "--stream-key", kKey, "--stream-key", QString::fromStdString(keyB), "--seconds", "10"});
    ASSERT_TRUE(cli.waitForStarted());
    // Both servers take the stream (the studio may take a while to start) before the first goes.
    std::string out;
    const auto bothLive = [&] {
        return out.find("  " + a + ": live") != std::string::npos &&
               out.find("  " + b + ": live") != std::string::npos;
    };
    while (!bothLive() && cli.waitForReadyRead(30'000)) out += cli.readAll().toStdString();
    ASSERT_TRUE(bothLive()) << out;
    ::sleep(1);
    first.kill();
    first.waitForFinished();
    ASSERT_TRUE(receive(again, a + "/" + kKey, dir / "a2.flv"));
    ASSERT_TRUE(vantry::testing::waitForListener(portA));
    ASSERT_TRUE(cli.waitForFinished(60'000));
    again.waitForFinished(10'000);
    second.waitForFinished(10'000);
    out += cli.readAll().toStdString();
    EXPECT_EQ(cli.exitCode(), 0) << out;
    EXPECT_NE(out.find("  " + a + ": reconnecting"), std::string::npos) << out;  // a progress line
    EXPECT_NE(out.find("  " + a + ": live"), std::string::npos) << out;
    EXPECT_NE(out.find("  " + b + ": live"), std::string::npos) << out;
    EXPECT_EQ(out.find(kKey), std::string::npos) << out;
    EXPECT_EQ(out.find(keyB), std::string::npos) << out;
    const auto packets = videoPackets(dir / "b.flv");
    ASSERT_GT(summaryOf(out).sent, 0) << out;
    framesLostAtTheEnd((long long)packets.size(), summaryOf(out).sent);
    // Slots left out under load are short; waiting for the first server would have left out at
    // least its 1 s pause before trying again.
    for (std::size_t i = 1; i < packets.size(); ++i)
        EXPECT_LT(packets[i].first - packets[i - 1].first, 0.9) << "packet " << i;
    const auto back = videoPackets(dir / "a2.flv");
    ASSERT_FALSE(back.empty());
    EXPECT_TRUE(back.front().second) << "a fresh connection starts with a key frame";
}

TEST(StreamCommand, StreamsStudioAndPresenterToALoopbackReceiver) {
    const fs::path dir = fs::current_path() / "cli_stream";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path received = dir / "received.flv";
    const int port = vantry::testing::freePort();
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
    QProcess receiver;
    receiver.start(
        "ffmpeg", {"-loglevel", "error", "-listen", "1", "-i", QString::fromStdString(url + "/" + kKey), "-c",
                   "copy", "-y", QString::fromStdString(received.string())});
    ASSERT_TRUE(receiver.waitForStarted()) << "needs ffmpeg";
    ASSERT_TRUE(vantry::testing::waitForListener(port));  // the receiver listens before the stream starts

    // The presenter: python3-skimage's astronaut, from scripts/install-deps.
    const Result r = stream("--url " + url + " --seconds 4 --set neon-creator --camera " +
                            std::string(kPortrait) + " --stream-key " + kKey);
    receiver.waitForFinished(10'000);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.find(kKey), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 s: "), std::string::npos) << r.out;  // a progress line each second
    EXPECT_NE(r.out.find("MB delivered"), std::string::npos) << r.out;

    const Result probe = run("ffprobe -v error -show_entries stream=codec_name,width,height -of compact '" +
                             received.string() + "'");
    EXPECT_NE(probe.out.find("codec_name=h264|width=1280|height=720"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("codec_name=aac"), std::string::npos) << probe.out;
    // The frames the summary counts arrived (but for a tail the receiver may leave unread), in
    // order, stamped with their wall-clock slots, a key frame every 60.
    const Summary sent = summaryOf(r.out);
    ASSERT_GT(sent.sent, 0) << r.out;
    const auto packets = videoPackets(received);
    ASSERT_FALSE(packets.empty());
    const long long lost = framesLostAtTheEnd((long long)packets.size(), sent.sent);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].second, i % 60 == 0) << "packet " << i;
        if (i > 0) {
            EXPECT_GT(packets[i].first, packets[i - 1].first) << "packet " << i;
        }
    }
    // Left-out slots leave gaps; those of a lost tail are not seen.
    EXPECT_NEAR(packets.back().first - packets.front().first,
                double(sent.sent + sent.skipped - 1 - lost) / 30,
                0.02 + (lost ? double(sent.skipped) / 30 : 0));

    // The last picture: the feed paints the studio (and the presenter) once they are rendered.
    const fs::path still = dir / "frame.png";
    ASSERT_EQ(
        run("ffmpeg -v error -i '" + received.string() + "' -update 1 -y '" + still.string() + "'").exitCode,
        0);
    const QImage frame = QImage(QString::fromStdString(still.string())).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(frame.size(), QSize(1280, 720));
    auto engine = vantry::VantryMetalEngine::create();
    ASSERT_TRUE(engine);
    engine->loadSet(vantry::BroadcastStudioSet::neonCreatorDesk);
    const QImage studio =
        engine->renderOffscreenCGImage(1280, 720, 2.0f).convertToFormat(QImage::Format_RGB32);
    // Broadly the studio away from the presenter's window ...
    EXPECT_LT(meanDifference(frame, studio, QRect(760, 420, 480, 260)), 12.0);
    // ... and the person inside the window at the facecam's default place (176 x 132 centred
    // at 624, 264 of a 1280 x 720 picture).
    EXPECT_GT(meanDifference(frame, studio, QRect(560, 220, 128, 88)), 20.0);
}

// One server takes the landscape picture, another the vertical one: each receives its own size,
// every frame of its stream, and the floating presenter laid over the studio.
TEST(StreamCommand, EachServerReceivesTheCanvasItTakesWithThePresenter) {
    const fs::path dir = fs::current_path() / "cli_stream_canvases";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const struct {
        vantry::ProgramCanvas canvas;
        const char* name;
        int width, height;
    } canvases[] = {{vantry::ProgramCanvas::landscape, "landscape", 1280, 720},
                    {vantry::ProgramCanvas::vertical, "vertical", 720, 1280}};
    std::vector<std::unique_ptr<vantry::testing::Receiver>> receivers;
    std::string arguments = "--seconds 4 --set neon-creator --angle 1 --camera " + std::string(kPortrait);
    std::vector<std::string> urls;
    for (const auto& c : canvases) {
        const int port = vantry::testing::freePort();
        urls.push_back("rtmp://127.0.0.1:" + std::to_string(port) + "/live");
        receivers.push_back(std::make_unique<vantry::testing::Receiver>(
            urls.back() + "/" + kKey, dir / (std::string(c.name) + ".flv"), false, port));
        arguments += " --url " + urls.back() + " --canvas " + c.name + " --stream-key " + kKey;
    }
    const Result r = stream(arguments);
    for (auto& receiver : receivers) receiver->finish();
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.find(kKey), std::string::npos) << r.out;

    auto engine = vantry::VantryMetalEngine::create();
    ASSERT_TRUE(engine);
    engine->loadSet(vantry::BroadcastStudioSet::neonCreatorDesk);
    engine->setCameraAngle(*vantry::BroadcastCameraAngle::fromRawValue(1));
    for (std::size_t k = 0; k < std::size(canvases); ++k) {
        const auto& c = canvases[k];
        SCOPED_TRACE(c.name);
        const fs::path received = dir / (std::string(c.name) + ".flv");
        EXPECT_NE(r.out.find("  " + urls[k] + ": live"), std::string::npos) << r.out;
        const Result probe =
            run("ffprobe -v error -select_streams v -show_entries stream=width,height -of "
                "csv=p=0 '" +
                received.string() + "'");
        EXPECT_EQ(probe.out, std::to_string(c.width) + "," + std::to_string(c.height) + "\n");
        // Every frame the canvas's summary counts arrived (but for an unread tail), without gaps
        // but for the slots it left out.
        const std::string label =
            std::string(" (") + c.name + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + ")";
        const Summary sent = summaryOf(r.out, label);
        ASSERT_GT(sent.sent, 0) << r.out;
        const auto packets = videoPackets(received);
        ASSERT_FALSE(packets.empty());
        const long long lost = framesLostAtTheEnd((long long)packets.size(), sent.sent);
        EXPECT_NEAR(packets.back().first - packets.front().first,
                    double(sent.sent + sent.skipped - 1 - lost) / 30,
                    0.02 + (lost ? double(sent.skipped) / 30 : 0));

        // The last picture: the studio away from the presenter's window, the person inside it.
        const fs::path still = dir / (std::string(c.name) + ".png");
        ASSERT_EQ(run("ffmpeg -v error -i '" + received.string() + "' -update 1 -y '" + still.string() + "'")
                      .exitCode,
                  0);
        const QImage frame =
            QImage(QString::fromStdString(still.string())).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(frame.size(), QSize(c.width, c.height));
        const QImage studio = engine->renderOffscreenCGImage(c.width, c.height, 2.0f, c.canvas)
                                  .convertToFormat(QImage::Format_RGB32);
        vantry::app::feed::PresenterLook look;
        look.viewportWidth = vantry::app::feed::kReferenceViewportWidth;
        look.viewportHeight = vantry::app::feed::kReferenceViewportHeight;
        const auto place = vantry::app::feed::placePresenter(look, c.width, c.height, c.canvas);
        const QRect window(int(place.x), int(place.y), int(place.width), int(place.height));
        const QRect inside(window.center() - QPoint(window.width() / 4, window.height() / 4),
                           QSize(window.width() / 2, window.height() / 2));
        // A band across the bottom of the picture, or the top where the window reaches down there.
        QRect away(c.width / 8, c.height * 3 / 4, c.width * 3 / 4, c.height / 5);
        if (away.intersects(window.adjusted(-40, -40, 40, 40))) away.moveTop(c.height / 20);
        ASSERT_FALSE(away.intersects(window.adjusted(-40, -40, 40, 40)));
        EXPECT_LT(meanDifference(frame, studio, away), 12.0);
        EXPECT_GT(meanDifference(frame, studio, inside), 20.0);
    }
}

// A video on the wall plays while the studio streams: the wall in the pictures that went out
// turns from the clip's first colour to its second, a second in.
TEST(StreamCommand, AVideoSlidePlaysOnTheWallWhileStreaming) {
    const fs::path dir = fs::current_path() / "cli_stream_video";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // 1 s red, then 59 s blue: one change within the stream, none from looping.
    const fs::path clip = dir / "clip.mp4";
    {
        vantry::platform::VideoWriterSettings s;
        s.width = 160;
        s.height = 90;
        s.fps = 10;
        s.averageBitRate = 200'000;
        vantry::platform::VideoWriter writer(clip, s);
        std::vector<std::uint8_t> pixels(std::size_t(s.width) * s.height * 4);
        for (int n = 0; n < 600; ++n) {
            for (std::size_t i = 0; i < pixels.size(); i += 4) {
                pixels[i + 0] = n < 10 ? 40 : 230;
                pixels[i + 1] = n < 10 ? 40 : 60;
                pixels[i + 2] = n < 10 ? 230 : 40;
                pixels[i + 3] = 255;
            }
            writer.appendBGRA(pixels.data(), s.width * 4, n);
        }
        writer.finish();
    }
    const fs::path received = dir / "received.flv";
    const int port = vantry::testing::freePort();
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
    QProcess receiver;
    receiver.start(
        "ffmpeg", {"-loglevel", "error", "-listen", "1", "-i", QString::fromStdString(url + "/" + kKey), "-c",
                   "copy", "-y", QString::fromStdString(received.string())});
    ASSERT_TRUE(receiver.waitForStarted()) << "needs ffmpeg";
    ASSERT_TRUE(vantry::testing::waitForListener(port));
    const Result r = stream("--url " + url + " --seconds 4 --angle 1 --slide '" + clip.string() +
                            "' --stream-key " + kKey);
    receiver.waitForFinished(10'000);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The middle of the wall at the Screen angle.
    int red = 0, blue = 0, lastBlue = -1, firstRed = -1;
    const auto frames = vantry::platform::decodeVideoFrames(received, [](std::int64_t) { return true; });
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const int cr = frames[i].r(634, 330), cb = frames[i].b(634, 330);
        if (cr > 150 && cb < 100) {
            ++red;
            if (firstRed < 0) firstRed = int(i);
        }
        if (cb > 150 && cr < 100) ++blue, lastBlue = int(i);
    }
    EXPECT_GT(red, 0) << "the clip's first second on the wall";
    EXPECT_GT(blue, 0) << "the clip played on";
    EXPECT_LT(firstRed, lastBlue);
    EXPECT_EQ(lastBlue, int(frames.size()) - 1) << "the stream ends on the second colour";
}

// --mic takes the named source and --desktop-audio off leaves the desktop's sound out: a tone
// played into a microphone of the test's own sound server is what the stream carries, another
// played on the default output is not in it.
TEST(StreamCommand, TheChosenMicrophoneIsInTheStreamAndTheDesktopLeftOut) {
    std::string why;
    const auto server = vantry::testing::PrivatePulseServer::start(why);
    ASSERT_TRUE(server) << "no sound server could be started: " << why;
    const fs::path dir = fs::current_path() / "cli_stream_sound";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("PULSE_SERVER", server->address().c_str(), 1);
    ASSERT_GE(vantry::testing::loadNullSink("vantry_mic"), 0);
    vantry::testing::writeToneWav(dir / "voice.wav", 660.0, 30.0, 48000);
    vantry::testing::writeToneWav(dir / "game.wav", 440.0, 30.0, 48000);
    const pid_t voice =
        vantry::testing::spawn({"paplay", "--device=vantry_mic", (dir / "voice.wav").string()});
    const pid_t game = vantry::testing::spawn({"paplay", (dir / "game.wav").string()});
    ASSERT_GT(voice, 0) << "paplay is missing";
    const fs::path received = dir / "received.flv";
    const int port = vantry::testing::freePort();
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
    QProcess receiver;
    receiver.start(
        "ffmpeg", {"-loglevel", "error", "-listen", "1", "-i", QString::fromStdString(url + "/" + kKey), "-c",
                   "copy", "-y", QString::fromStdString(received.string())});
    ASSERT_TRUE(receiver.waitForStarted()) << "needs ffmpeg";
    ASSERT_TRUE(vantry::testing::waitForListener(port));
    const Result r = stream("--url " + url + " --seconds 4 --stream-key " + kKey +
                            " --mic vantry_mic.monitor --desktop-audio off --voice-filters off");
    receiver.waitForFinished(10'000);
    vantry::testing::stopChild(voice, SIGTERM);
    vantry::testing::stopChild(game, SIGTERM);
    ::unsetenv("PULSE_SERVER");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    int rate = 0;
    const auto samples = vantry::testing::decodeSoundTrack(received, rate);
    ASSERT_GT(samples.size(), std::size_t(48000)) << r.out;
    EXPECT_NEAR(vantry::testing::dominantFrequency(samples, rate), 660.0, 660.0 * 0.02);
}

// A receiver that freezes with its connection open: the progress shows the stall and the lost
// connection, and the command does not call the stream a success.
TEST(StreamCommand, AFrozenReceiverIsReportedAndTheExitStatusSaysSo) {
    const fs::path dir = fs::current_path() / "cli_stream_frozen";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const int port = vantry::testing::freePort();
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
    QProcess receiver, cli;
    receiver.start(
        "ffmpeg", {"-loglevel", "error", "-listen", "1", "-i", QString::fromStdString(url + "/" + kKey), "-c",
                   "copy", "-y", QString::fromStdString((dir / "frozen.flv").string())});
    ASSERT_TRUE(receiver.waitForStarted()) << "needs ffmpeg";
    ASSERT_TRUE(vantry::testing::waitForListener(port));
    cli.setProcessChannelMode(QProcess::MergedChannels);
    cli.start(VANTRY_CLI_PATH,
              {"stream", "--url", QString::fromStdString(url), "--seconds", "16", "--stream-key", kKey});
    ASSERT_TRUE(cli.waitForStarted());
    std::string out;
    while (out.find("live ") == std::string::npos && cli.waitForReadyRead(30'000))
        out += cli.readAll().toStdString();
    ASSERT_NE(out.find("live "), std::string::npos) << out;
    ::kill(pid_t(receiver.processId()), SIGSTOP);
    ASSERT_TRUE(cli.waitForFinished(90'000));
    out += cli.readAll().toStdString();
    receiver.kill();
    receiver.waitForFinished();
    EXPECT_EQ(cli.exitCode(), 1) << out;
    EXPECT_NE(out.find("stalled "), std::string::npos) << out;
    EXPECT_NE(out.find("MB delivered"), std::string::npos) << out;
    EXPECT_NE(out.find("nothing reached the server for its last"), std::string::npos) << out;
    EXPECT_EQ(out.find(kKey), std::string::npos) << out;
}

TEST(StreamCommand, KeepsRunningAndReconnectsWhenTheReceiverComesBack) {
    const fs::path dir = fs::current_path() / "cli_stream_reconnect";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const int port = vantry::testing::freePort();
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
    const auto receive = [&](QProcess& receiver, const char* file) {
        receiver.start("ffmpeg",
                       {"-loglevel", "error", "-listen", "1", "-i", QString::fromStdString(url + "/" + kKey),
                        "-c", "copy", "-y", QString::fromStdString((dir / file).string())});
        return receiver.waitForStarted();
    };
    QProcess first, second, cli;
    ASSERT_TRUE(receive(first, "first.flv")) << "needs ffmpeg";
    ASSERT_TRUE(vantry::testing::waitForListener(port));
    cli.setProcessChannelMode(QProcess::MergedChannels);
    cli.start(VANTRY_CLI_PATH, {"stream", "--url", QString::fromStdString(url), "--size", "1280x720",
                                "--seconds", "10", "--stream-key", kKey});
    ASSERT_TRUE(cli.waitForStarted());
    // The order is forced by what the command reports: the server goes away once the stream is
    // live, and comes back only after the command has said it is reconnecting.
    std::string out;
    const auto waitFor = [&](const char* text) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            cli.waitForReadyRead(200);
            out += cli.readAll().toStdString();
        }
        return out.find(text) != std::string::npos;
    };
    ASSERT_TRUE(waitFor("live 2 s")) << out;
    first.kill();  // the server goes away part-way
    first.waitForFinished();
    ASSERT_TRUE(waitFor("reconnecting")) << out;
    ASSERT_TRUE(receive(second, "second.flv"));
    ASSERT_TRUE(cli.waitForFinished(60'000));
    second.waitForFinished(10'000);
    out += cli.readAll().toStdString();
    EXPECT_EQ(cli.exitCode(), 0) << out;
    EXPECT_EQ(out.find(kKey), std::string::npos) << out;
    const Result probe =
        run("ffprobe -v error -count_packets -select_streams v -show_entries "
            "stream=nb_read_packets -of csv=p=0 '" +
            (dir / "second.flv").string() + "'");
    EXPECT_GT(std::atoi(probe.out.c_str()), 30) << probe.out;  // a second of pictures after reconnecting
}

}  // namespace
