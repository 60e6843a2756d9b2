// Live stream: real streams to FFmpeg receivers on 127.0.0.1 (RTMP, SRT), the lost
// and regained connection, failures and their messages, the secrecy of the stream
// key, address handling and the virtual-camera search.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/audio-mix/ProgrammeSound.h"
#include "platform/stream/LiveStream.h"
#include "tests/platform/screen-recorder/RecorderTestSupport.h"
#include "tests/support/PulseModules.h"
#include "tests/support/ReceiverTail.h"
#include "tests/support/StreamReceiver.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace vantry::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vantry::testing::framesLostAtTheEnd;
using vantry::testing::freePort;
using vantry::testing::Receiver;

const std::string kKey = "sk-7Hq2Zr9Wx4";

struct ReceivedFile {
    int videoCodec = 0, audioCodec = 0, width = 0, height = 0, videoPackets = 0, keyFrames = 0;
    double lastVideoPts = 0, firstVideoPts = -1;
    bool ptsRising = true;             // each video packet later than the one before
    double largestGap = 0;             // seconds between two successive video packets, at most
    std::vector<int> keyFramePackets;  // indices of the video packets that are key frames
};

ReceivedFile probe(const fs::path& path) {
    ReceivedFile r;
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0) return r;
    avformat_find_stream_info(f, nullptr);
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        const AVCodecParameters* p = f->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO)
            r.videoCodec = p->codec_id, r.width = p->width, r.height = p->height;
        if (p->codec_type == AVMEDIA_TYPE_AUDIO) r.audioCodec = p->codec_id;
    }
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(f, pkt) >= 0) {
        const AVStream* s = f->streams[pkt->stream_index];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && pkt->pts != AV_NOPTS_VALUE) {
            if (pkt->flags & AV_PKT_FLAG_KEY) {
                ++r.keyFrames;
                r.keyFramePackets.push_back(r.videoPackets);
            }
            ++r.videoPackets;
            const double t = double(pkt->pts) * av_q2d(s->time_base);
            if (r.firstVideoPts < 0) r.firstVideoPts = t;
            if (r.videoPackets > 1 && t <= r.lastVideoPts) r.ptsRising = false;
            if (r.videoPackets > 1) r.largestGap = std::max(r.largestGap, t - r.lastVideoPts);
            r.lastVideoPts = std::max(r.lastVideoPts, t);
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&f);
    return r;
}

// Every status the stream reports, for the checks after it ended.
struct StatusLog {
    std::mutex mutex;
    std::vector<LiveStreamStatus> all;
    LiveStream::StatusCallback callback() {
        return [this](const LiveStreamStatus& s) {
            std::lock_guard lock(mutex);
            all.push_back(s);
        };
    }
    bool saw(LiveStreamState state) {
        std::lock_guard lock(mutex);
        return std::any_of(all.begin(), all.end(), [&](auto& s) { return s.state == state; });
    }
    std::string text() {
        std::lock_guard lock(mutex);
        std::string t;
        for (auto& s : all) t += s.message + "\n";
        return t;
    }
};

// Hands in a changing picture about 30 times a second while it lives.
class Feeder {
  public:
    explicit Feeder(LiveStream& stream) {
        thread_ = std::thread([this, &stream] {
            const auto& s = stream.settings();
            std::vector<std::uint8_t> picture(std::size_t(s.width) * s.height * 4);
            for (int n = 0; running_; ++n) {
                for (std::size_t i = 0; i < picture.size(); ++i)
                    picture[i] = std::uint8_t((i / 4 + n * 7) & 0xff);
                stream.offerBGRA(picture.data(), s.width * 4);
                ++offered_;
                std::this_thread::sleep_for(33ms);
            }
        });
    }
    ~Feeder() {
        running_ = false;
        thread_.join();
    }
    // Pictures handed in so far.
    int offered() const { return offered_; }

  private:
    std::atomic<bool> running_{true};
    std::atomic<int> offered_{0};
    std::thread thread_;
};

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

LiveStreamSettings smallStream(const std::string& url) {
    LiveStreamSettings s;
    s.url = url;
    s.streamKey = kKey;
    s.width = 640;
    s.height = 360;
    s.videoBitRate = 1'000'000;
    s.captureMicrophone = false;
    return s;
}

class LiveStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vantry-stream-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// What the stream says it sent arrives whole and in order, whatever the machine's load: the
// time stamps are the frame slots (wall-clock time), key frames every 60 frames.
TEST_F(LiveStreamTest, StreamsH264AndAacWhoseTimeStampsAreTheWallClockSlots) {
    struct Case {
        const char* scheme;
        bool udp;
    };
    for (const Case c : {Case{"rtmp", false}, Case{"srt", true}}) {
        SCOPED_TRACE(c.scheme);
        const int port = freePort(c.udp ? SOCK_DGRAM : SOCK_STREAM);
        const std::string base = std::string(c.scheme) + "://127.0.0.1:" + std::to_string(port);
        const fs::path out = dir / (std::string(c.scheme) + (c.udp ? ".ts" : ".flv"));
        Receiver receiver(c.udp ? base + "?mode=listener" : base + "/live/" + kKey, out, c.udp, port);
        StatusLog log;
        LiveStream stream(smallStream(c.udp ? base : base + "/live"), log.callback());
        {
            Feeder feeder(stream);
            ASSERT_TRUE(waitFor([&] { return stream.status().state == LiveStreamState::live; }, 10s))
                << stream.status().message;
            std::this_thread::sleep_for(3s);
            stream.stop();
        }
        receiver.finish();
        const LiveStreamStatus end = stream.status();
        EXPECT_EQ(end.state, LiveStreamState::ended);
        const ReceivedFile r = probe(out);
        EXPECT_EQ(r.videoCodec, AV_CODEC_ID_H264);
        EXPECT_EQ(r.audioCodec, AV_CODEC_ID_AAC);
        EXPECT_EQ(r.width, 640);
        EXPECT_EQ(r.height, 360);
        EXPECT_GT(end.framesSent, 0);
        // What was sent arrived, but for a tail an RTMP receiver may leave unread.
        const long long lost = c.udp ? 0 : framesLostAtTheEnd(r.videoPackets, end.framesSent);
        if (c.udp) {
            EXPECT_EQ(r.videoPackets, end.framesSent);
        }
        EXPECT_TRUE(r.ptsRising);
        // The last slot, which never runs ahead of the clock.
        const double lastSlot = double(end.framesSent + end.framesSkipped - 1) / 30;
        EXPECT_NEAR(r.lastVideoPts - r.firstVideoPts, lastSlot - double(lost) / 30,
                    0.02 + (lost ? double(end.framesSkipped) / 30 : 0));
        EXPECT_LE(lastSlot, end.elapsedSeconds);
        std::vector<int> keys;  // one every 2 s of 30 frames
        for (int i = 0; i < r.videoPackets; i += 60) keys.push_back(i);
        EXPECT_EQ(r.keyFramePackets, keys);
        EXPECT_GT(end.measuredBitRate, 0);
        EXPECT_GT(end.bytesDelivered, 0);
        EXPECT_EQ(log.text().find(kKey), std::string::npos);
    }
}

TEST_F(LiveStreamTest, ALostConnectionIsRetriedAndStreamingGoesOn) {
    const int port = freePort(SOCK_STREAM);
    const std::string base = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
    StatusLog log;
    auto receiver = std::make_unique<Receiver>(base + "/" + kKey, dir / "a.flv", false, port);
    LiveStream stream(smallStream(base), log.callback());
    Feeder feeder(stream);
    ASSERT_TRUE(waitFor([&] { return stream.status().state == LiveStreamState::live; }, 10s));
    std::this_thread::sleep_for(1s);
    receiver->kill(SIGKILL);
    ASSERT_TRUE(waitFor([&] { return stream.status().state == LiveStreamState::reconnecting; }, 10s));
    const LiveStreamStatus lost = stream.status();
    EXPECT_EQ(lost.reconnectAttempt, 1);
    EXPECT_EQ(lost.message.rfind("Connection to " + base + " lost: ", 0), 0u) << lost.message;
    receiver = std::make_unique<Receiver>(base + "/" + kKey, dir / "b.flv", false, port);
    ASSERT_TRUE(waitFor([&] { return stream.status().state == LiveStreamState::live; }, 20s));
    const std::int64_t sentWhenBack = stream.status().framesSent;
    EXPECT_GE(sentWhenBack, lost.framesSent);
    std::this_thread::sleep_for(1500ms);
    EXPECT_GT(stream.status().framesSent, sentWhenBack + 20);
    receiver->finish(1s);  // ends its file; the stream waits to try again
    ASSERT_TRUE(waitFor([&] { return stream.status().state == LiveStreamState::reconnecting; }, 10s));
    stream.stop();
    EXPECT_EQ(stream.status().state, LiveStreamState::ended);
    const ReceivedFile second = probe(dir / "b.flv");
    EXPECT_EQ(second.videoCodec, AV_CODEC_ID_H264);
    EXPECT_GE(second.keyFrames, 1);
    EXPECT_LT(second.firstVideoPts, 0.1);  // the new connection starts with its own clock
    EXPECT_EQ(log.text().find(kKey), std::string::npos);
}

// A receiver that keeps its connection open and reads nothing more: the stream reports what
// the server takes, not what it queues, so it goes from live to stalled, and the write
// watchdog then ends the connection.
TEST_F(LiveStreamTest, AFrozenServerShowsAsStalledThenTheConnectionIsRetried) {
    const int port = freePort(SOCK_STREAM);
    const std::string base = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
    StatusLog log;
    Receiver receiver(base + "/" + kKey, dir / "frozen.flv", false, port);
    LiveStream stream(smallStream(base), log.callback());
    Feeder feeder(stream);
    ASSERT_TRUE(waitFor([&] { return stream.status().state == LiveStreamState::live; }, 10s));
    ASSERT_TRUE(waitFor([&] { return stream.status().bytesDelivered > 0; }, 10s));
    receiver.freeze();
    ASSERT_TRUE(waitFor([&] { return stream.status().state == LiveStreamState::stalled; }, 30s))
        << int(stream.status().state);
    const LiveStreamStatus stalled = stream.status();
    EXPECT_GE(stalled.secondsWithoutDelivery, 1.0);
    ASSERT_TRUE(waitFor([&] { return stream.status().state == LiveStreamState::reconnecting; }, 30s));
    const LiveStreamStatus lost = stream.status();
    EXPECT_NE(lost.message.find("lost: no answer for 5 s"), std::string::npos) << lost.message;
    EXPECT_EQ(lost.bytesDelivered, stalled.bytesDelivered);  // nothing more went through
    EXPECT_GT(lost.secondsWithoutDelivery, stalled.secondsWithoutDelivery);
    stream.stop();
    receiver.kill(SIGKILL);
    // The order of the states, each reported once entered.
    std::vector<LiveStreamState> order;
    {
        std::lock_guard lock(log.mutex);
        for (const auto& s : log.all)
            if (order.empty() || order.back() != s.state) order.push_back(s.state);
    }
    EXPECT_EQ(order, (std::vector<LiveStreamState>{LiveStreamState::live, LiveStreamState::stalled,
                                                   LiveStreamState::reconnecting, LiveStreamState::ended}));
}

// Two servers take the same stream; one of them dies (or stops reading) and comes back. The
// other receives every frame slot without a gap meanwhile, and the first is reconnected and
// starts again at a key frame on its own clock.
TEST_F(LiveStreamTest, OneDestinationFailingNeverHoldsUpTheOther) {
    struct Case {
        const char* name;
        bool freeze;  // else killed
    };
    for (const Case c : {Case{"killed", false}, Case{"frozen", true}}) {
        SCOPED_TRACE(c.name);
        const int portA = freePort(SOCK_STREAM), portB = freePort(SOCK_STREAM);
        const std::string a = "rtmp://127.0.0.1:" + std::to_string(portA) + "/live";
        const std::string b = "rtmp://127.0.0.1:" + std::to_string(portB) + "/app";
        const std::string keyB = "second-Key-5501";
        auto receiverA = std::make_unique<Receiver>(a + "/" + kKey, dir / "a1.flv", false, portA);
        Receiver receiverB(b + "/" + keyB, dir / "b.flv", false, portB);
        StatusLog log;
        auto settings = smallStream(a);
        settings.moreDestinations.push_back({b, keyB});
        LiveStream stream(settings, log.callback());
        const auto destination = [&](std::size_t i) { return stream.status().destinations.at(i); };
        Feeder feeder(stream);
        ASSERT_TRUE(waitFor(
            [&] {
                return destination(0).state == LiveStreamState::live &&
                       destination(1).state == LiveStreamState::live && destination(0).bytesDelivered > 0;
            },
            10s));
        EXPECT_EQ(destination(1).shownAddress, b);
        std::this_thread::sleep_for(1s);
        if (c.freeze) {
            receiverA->freeze();
            ASSERT_TRUE(waitFor([&] { return destination(0).state == LiveStreamState::stalled; }, 30s));
            EXPECT_EQ(stream.status().state, LiveStreamState::live);  // the best of the two
        } else {
            receiverA->kill(SIGKILL);
        }
        ASSERT_TRUE(waitFor([&] { return destination(0).state == LiveStreamState::reconnecting; }, 30s));
        EXPECT_EQ(destination(1).state, LiveStreamState::live);
        receiverA->kill(SIGKILL);
        receiverA = std::make_unique<Receiver>(a + "/" + kKey, dir / "a2.flv", false, portA);
        ASSERT_TRUE(waitFor([&] { return destination(0).state == LiveStreamState::live; }, 30s));
        const std::int64_t deliveredWhenBack = destination(0).bytesDelivered;
        ASSERT_TRUE(waitFor([&] { return destination(0).bytesDelivered > deliveredWhenBack + 20'000; }, 10s));
        stream.stop();
        receiverA->finish();
        receiverB.finish();
        const LiveStreamStatus end = stream.status();
        EXPECT_EQ(end.state, LiveStreamState::ended);
        for (const auto& d : end.destinations) EXPECT_EQ(d.state, LiveStreamState::ended);
        const ReceivedFile second = probe(dir / "b.flv");
        framesLostAtTheEnd(second.videoPackets, end.framesSent);
        EXPECT_TRUE(second.ptsRising);
        // Late slots may be left out under load, never a stretch while the other server was away
        // (at least its 1 s pause before trying again; 5 s and more while it stalled).
        EXPECT_LT(second.largestGap, 0.9);
        const ReceivedFile again = probe(dir / "a2.flv");
        EXPECT_EQ(again.videoCodec, AV_CODEC_ID_H264);
        EXPECT_EQ(again.keyFramePackets.empty() ? -1 : again.keyFramePackets.front(), 0);
        EXPECT_LT(again.firstVideoPts, 0.1);
        EXPECT_EQ(log.text().find(kKey), std::string::npos);
        EXPECT_EQ(log.text().find(keyB), std::string::npos);
    }
}

// A second server takes the connection and never answers the handshake. The pictures start as
// soon as the first server has answered: every one handed in while it was live reaches it, none
// waits for the silent one, which is still connecting when the stream ends.
TEST_F(LiveStreamTest, AServerThatNeverAnswersHoldsUpNoOther) {
    vantry::testing::SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    const int port = freePort(SOCK_STREAM);
    const std::string good = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
    const std::string quiet = "rtmp://127.0.0.1:" + std::to_string(silent.port()) + "/app";
    Receiver receiver(good + "/" + kKey, dir / "good.flv", false, port);
    StatusLog log;
    auto settings = smallStream(good);
    settings.moreDestinations.push_back({quiet, "silent-Key-8813"});
    LiveStream stream(settings, log.callback());
    const auto destination = [&](std::size_t i) { return stream.status().destinations.at(i); };
    int offeredWhileLive = 0;
    LiveStreamDestinationStatus silentAtTheEnd;
    {
        Feeder feeder(stream);
        ASSERT_TRUE(waitFor([&] { return destination(0).state == LiveStreamState::live; }, 10s))
            << destination(0).message;
        const int offeredBefore = feeder.offered();
        // Five seconds of pictures: less than the silent server's connect limit.
        constexpr int kPictures = 150;
        ASSERT_TRUE(waitFor([&] { return feeder.offered() - offeredBefore >= kPictures; }, 30s));
        offeredWhileLive = feeder.offered() - offeredBefore;
        silentAtTheEnd = destination(1);
        stream.stop();
    }
    receiver.finish();
    EXPECT_GE(silent.accepted(), 1) << "the silent server was never reached";
    EXPECT_EQ(silentAtTheEnd.state, LiveStreamState::connecting);
    const LiveStreamStatus end = stream.status();
    const ReceivedFile r = probe(dir / "good.flv");
    RecordProperty("framesReceived", r.videoPackets);
    RecordProperty("picturesOffered", offeredWhileLive);
    framesLostAtTheEnd(r.videoPackets, end.framesSent);
    // Each picture handed in while the good server was live went out to it: a slot for each,
    // bar the unread tail, the first slot's start and slots left out under load.
    EXPECT_GE(r.videoPackets + end.framesSkipped, offeredWhileLive - vantry::testing::kUnreadTailFrames - 10)
        << r.videoPackets << " frames received of " << offeredWhileLive << " pictures offered";
    EXPECT_EQ(r.keyFramePackets.empty() ? -1 : r.keyFramePackets.front(), 0);
    EXPECT_EQ(log.text().find("silent-Key-8813"), std::string::npos);
}

// A server that is not up when the stream starts (its connection refused) is tried again, as a
// lost one is, and takes the stream from a key frame once it is up; the other is live throughout.
TEST_F(LiveStreamTest, AServerNotUpYetIsTriedAgainUntilItTakesTheStream) {
    const int portA = freePort(SOCK_STREAM), portB = freePort(SOCK_STREAM);
    const std::string a = "rtmp://127.0.0.1:" + std::to_string(portA) + "/live";
    const std::string b = "rtmp://127.0.0.1:" + std::to_string(portB) + "/app";
    const std::string keyB = "late-Key-6021";
    Receiver receiverA(a + "/" + kKey, dir / "a.flv", false, portA);
    StatusLog log;
    auto settings = smallStream(a);
    settings.moreDestinations.push_back({b, keyB});
    LiveStream stream(settings, log.callback());
    const auto destination = [&](std::size_t i) { return stream.status().destinations.at(i); };
    Feeder feeder(stream);
    // Refused, and waiting to try again: connecting, with the reason and the time left.
    ASSERT_TRUE(waitFor(
        [&] {
            const LiveStreamDestinationStatus d = destination(1);
            return d.state == LiveStreamState::connecting && d.retryInSeconds > 0 && !d.message.empty();
        },
        10s))
        << int(destination(1).state) << " " << destination(1).message;
    const LiveStreamDestinationStatus refused = destination(1);
    EXPECT_EQ(refused.message, "Could not connect to " + b + ": Connection refused");
    EXPECT_GE(refused.reconnectAttempt, 1);
    ASSERT_TRUE(waitFor([&] { return destination(0).state == LiveStreamState::live; }, 10s));
    Receiver receiverB(b + "/" + keyB, dir / "b.flv", false, portB);
    ASSERT_TRUE(waitFor([&] { return destination(1).state == LiveStreamState::live; }, 20s))
        << destination(1).message;
    ASSERT_TRUE(waitFor([&] { return destination(1).bytesDelivered > 20'000; }, 10s));
    EXPECT_EQ(destination(1).reconnectAttempt, 0);
    EXPECT_TRUE(destination(1).message.empty()) << destination(1).message;
    stream.stop();
    receiverA.finish();
    receiverB.finish();
    for (const auto& d : stream.status().destinations) EXPECT_EQ(d.state, LiveStreamState::ended);
    {
        std::lock_guard lock(log.mutex);
        for (const auto& s : log.all)
            for (const auto& d : s.destinations) EXPECT_NE(d.state, LiveStreamState::failed) << d.message;
    }
    const ReceivedFile late = probe(dir / "b.flv");
    EXPECT_EQ(late.videoCodec, AV_CODEC_ID_H264);
    EXPECT_EQ(late.keyFramePackets.empty() ? -1 : late.keyFramePackets.front(), 0);
    EXPECT_LT(late.firstVideoPts, 0.1);  // its own clock from its first picture
    EXPECT_EQ(log.text().find(keyB), std::string::npos);
    EXPECT_EQ(log.text().find(kKey), std::string::npos);
}

// An SRT server that refuses the passphrase: the stream says so and ends (trying again cannot
// mend it), naming neither passphrase.
TEST_F(LiveStreamTest, AWrongSrtPassphraseSaysTheServerRefusedIt) {
    const int port = freePort(SOCK_DGRAM);
    const std::string base = "srt://127.0.0.1:" + std::to_string(port);
    Receiver receiver(base + "?mode=listener&passphrase=RightPhrase2024", dir / "srt.ts", true, port);
    auto settings = smallStream(base + "?passphrase=WrongPhrase2024");
    settings.streamKey.clear();
    LiveStream stream(settings, nullptr);
    ASSERT_TRUE(waitFor([&] { return stream.status().state == LiveStreamState::failed; }, 15s))
        << stream.status().message;
    const std::string message = stream.status().message;
    EXPECT_EQ(message, "Could not connect to " + base + ": the server refused the passphrase");
    EXPECT_EQ(message.find("Phrase2024"), std::string::npos);
}

TEST_F(LiveStreamTest, CarriesTheDefaultSoundInput) {
    std::string why;
    const auto server = vantry::testing::PrivatePulseServer::start(why);
    ASSERT_TRUE(server) << "no sound server could be started: " << why;
    // The private server's default source is its null sink's monitor: a tone played there
    // is what the stream hears.
    vantry::testing::writeToneWav(dir / "tone.wav", 880.0, 20.0, 48000);
    ::setenv("PULSE_SERVER", server->address().c_str(), 1);
    const pid_t player = vantry::testing::spawn({"paplay", (dir / "tone.wav").string()});
    ASSERT_GT(player, 0) << "paplay is missing";
    std::this_thread::sleep_for(700ms);
    const int port = freePort(SOCK_STREAM);
    const std::string base = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
    {
        Receiver receiver(base + "/" + kKey, dir / "mic.flv", false, port);
        auto settings = smallStream(base);
        settings.captureMicrophone = true;
        LiveStream stream(settings, nullptr);
        ASSERT_TRUE(waitFor([&] { return stream.status().state == LiveStreamState::live; }, 10s));
        std::this_thread::sleep_for(2500ms);
        stream.stop();
        receiver.finish();
    }
    vantry::testing::stopChild(player, SIGTERM);
    ::unsetenv("PULSE_SERVER");
    int rate = 0;
    const auto samples = vantry::testing::decodeSoundTrack(dir / "mic.flv", rate);
    EXPECT_EQ(rate, 48000);
    EXPECT_NEAR(vantry::testing::dominantFrequency(samples, rate), 880.0, 880.0 * 0.02);
}

TEST_F(LiveStreamTest, CarriesTheProgrammeMixAtItsLevels) {
    std::string why;
    const auto server = vantry::testing::PrivatePulseServer::start(why);
    ASSERT_TRUE(server) << "no sound server could be started: " << why;
    ::setenv("PULSE_SERVER", server->address().c_str(), 1);
    ASSERT_GE(vantry::testing::loadNullSink("vantry_mic"), 0);
    vantry::testing::writeToneWav(dir / "tone.wav", 660.0, 60.0, 48000);
    const pid_t player =
        vantry::testing::spawn({"paplay", "--device=vantry_mic", (dir / "tone.wav").string()});
    ASSERT_GT(player, 0) << "paplay is missing";
    vantry::platform::ProgrammeSoundOptions options;
    options.micSource = "vantry_mic.monitor";
    options.desktopSource = "vantry_test.monitor";  // silent: nothing plays there
    options.voiceFilters = false;                   // the microphone at its gain alone
    auto sound = std::make_shared<vantry::platform::ProgrammeSound>(options);
    ASSERT_TRUE(vantry::testing::soundArrives(*sound->tap()));
    const double tone = 12000.0 / 32768.0 / std::sqrt(2.0);
    struct Case {
        const char* name;
        vantry::audio::SourceSettings mic;
        double expected;  // RMS in the stream
    };
    const Case cases[] = {
        {"minus6", {false, -6.0f, 0}, tone * std::pow(10.0, -6.0 / 20)},
        {"muted", {true, 0.0f, 0}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sound->mixer().setSettings(vantry::audio::MixSource::mic, c.mic);
        const int port = freePort(SOCK_STREAM);
        const std::string base = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
        const fs::path out = dir / (std::string(c.name) + ".flv");
        {
            Receiver receiver(base + "/" + kKey, out, false, port);
            auto settings = smallStream(base);
            settings.captureMicrophone = true;
            settings.sound = sound;
            LiveStream stream(settings, nullptr);
            ASSERT_TRUE(waitFor([&] { return stream.status().framesSent >= 90; }, 20s))
                << stream.status().message;
            stream.stop();
            receiver.finish();
        }
        int rate = 0;
        const auto samples = vantry::testing::decodeSoundTrack(out, rate);
        ASSERT_GT(samples.size(), std::size_t(48000 * 2));
        // The second after the first half second: the tone at the mix's level, or nothing.
        EXPECT_NEAR(vantry::testing::rms(samples, 24000, 72000), c.expected, 0.12 * tone);
    }
    vantry::testing::stopChild(player, SIGTERM);
    ::unsetenv("PULSE_SERVER");
}

TEST_F(LiveStreamTest, AddressesThatCannotWorkEndWithAClearMessage) {
    const int refused = freePort(SOCK_STREAM);
    const std::string refusedUrl = "rtmp://127.0.0.1:" + std::to_string(refused) + "/live";
    // A server that takes the connection and never answers.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string silentUrl = "rtmp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/live";
    struct Case {
        std::string url;
        std::string message;  // the exception's text, or the failed status's message
        bool throws;
        std::string key = kKey;  // the secret no message may show
        bool keyInUrl = false;
    };
    const Case cases[] = {
        {"http://127.0.0.1/live/" + kKey, "Unknown stream address scheme 'http://'", true},
        {"rtmp://", "'rtmp://' has no server name", true},
        {"rtmp://127.0.0.1:99999/live", "has an invalid port", true},
        {"rtmp://127.0.0.1:1935", "An rtmp:// address needs an application path", true},
        {"srt://127.0.0.1", "An srt:// address needs a port", true},
        {"rtmp://bad host/live", "contains spaces", true},
        {"/dev/video99", "/dev/video99 is not a v4l2loopback device", true},
        {"127.0.0.1/live", "is not an rtmp://, rtmps:// or srt:// address", true},
        {"srt://127.0.0.1:9000?passphrase=Short9Pw", "An SRT passphrase must be 10 to 79 characters long",
         true, "Short9Pw"},
        {"srt://127.0.0.1:9000?latency=20&passphrase=" + std::string(80, 'p'),
         "An SRT passphrase must be 10 to 79 characters long", true, std::string(80, 'p')},
        // A server that refuses or does not answer is tried again, its reason in the status.
        {refusedUrl, "Could not connect to " + refusedUrl + ": Connection refused", false},
        {refusedUrl + "/KeyInThePath42", "Could not connect to " + refusedUrl + ": Connection refused", false,
         "KeyInThePath42", true},
        {silentUrl, "Could not connect to " + silentUrl + ": no answer for 8 s", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string message;
        try {
            auto settings = smallStream(c.url);
            if (c.keyInUrl) settings.streamKey.clear();
            LiveStream stream(settings, nullptr);
            EXPECT_FALSE(c.throws);
            const auto waitsToTryAgain = [&] {
                const LiveStreamStatus s = stream.status();
                return s.state == LiveStreamState::connecting && s.retryInSeconds > 0 && !s.message.empty();
            };
            EXPECT_TRUE(waitFor(waitsToTryAgain, 15s)) << int(stream.status().state);
            EXPECT_GE(stream.status().reconnectAttempt, 1);
            message = stream.status().message;
        } catch (const LiveStreamError& e) {
            EXPECT_TRUE(c.throws);
            message = e.what();
        }
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(message.find(c.key), std::string::npos) << message;
    }
    ::close(silent);
}

// Each kind of secret an address holds, at FFmpeg's most talkative level: its own messages
// while connecting to nothing, and a line quoting the whole address.
TEST_F(LiveStreamTest, FfmpegLogLinesNeverShowASecretOfTheAddress) {
    const std::string tcp = "127.0.0.1:" + std::to_string(freePort(SOCK_STREAM));
    const std::string udp = "127.0.0.1:" + std::to_string(freePort(SOCK_DGRAM));
    struct Case {
        std::string url, key;
        std::vector<std::string> secrets;
    };
    const Case cases[] = {
        {"rtmp://" + tcp + "/live", kKey, {kKey}},
        {"rtmp://" + tcp + "/live/KeyInThePath42", "", {"KeyInThePath42"}},
        {"rtmps://streamer9:Pw%21Secret77@" + tcp + "/app?token=Tok3nValue55",
         kKey,
         {kKey, "streamer9", "Pw%21Secret77", "Pw!Secret77", "Tok3nValue55"}},
        {"srt://" + udp + "?passphrase=SrtPassPhrase99&streamid=StreamId5150",
         "",
         {"SrtPassPhrase99", "StreamId5150"}},
    };
    const fs::path captured = dir / "stderr.txt";
    const int oldLevel = av_log_get_level();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::fflush(stderr);
        const int saved = ::dup(2);
        const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, 2);
        {
            auto settings = smallStream(c.url);
            settings.streamKey = c.key;
            LiveStream stream(settings, nullptr);
            av_log_set_level(AV_LOG_DEBUG);
            // The first attempt's end: a failure, or a reason to try again.
            waitFor(
                [&] {
                    const LiveStreamStatus s = stream.status();
                    return s.state == LiveStreamState::failed || !s.message.empty();
                },
                15s);
            av_log(nullptr, AV_LOG_ERROR, "Cannot open %s (key %s)\n", c.url.c_str(), c.key.c_str());
        }
        av_log_set_level(oldLevel);
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        ::close(file);
        std::ifstream in(captured);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find("Cannot open "), std::string::npos) << text;
        EXPECT_NE(text.find("****"), std::string::npos) << text;
        for (const std::string& secret : c.secrets) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
}

TEST(LiveStreamTargetTest, AddsTheKeyOnlyWhereFfmpegOpensIt) {
    struct Case {
        std::string url, key, kind, address, shown, streamId;
    };
    const Case cases[] = {
        {"rtmp://a.example/live", "k1", "rtmp", "rtmp://a.example/live/k1", "rtmp://a.example/live", ""},
        {"rtmps://u:p@a.example:443/app/", "k1", "rtmps", "rtmps://u:p@a.example:443/app/k1",
         "rtmps://a.example:443/app", ""},
        {"rtmp://a.example/live?t=1", "k1", "rtmp", "rtmp://a.example/live/k1?t=1", "rtmp://a.example/live",
         ""},
        {"rtmp://a.example/live/fixed", "", "rtmp", "rtmp://a.example/live/fixed", "rtmp://a.example/live",
         ""},
        {"rtmp://a.example/live", "", "rtmp", "rtmp://a.example/live", "rtmp://a.example/live", ""},
        {"SRT://[::1]:9000?latency=200000&passphrase=x", "k1", "srt",
         "SRT://[::1]:9000?latency=200000&passphrase=x", "srt://[::1]:9000", "k1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const LiveStreamTarget t = liveStreamTarget(c.url, c.key);
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.address, c.address);
        EXPECT_EQ(t.shownAddress, c.shown);
        EXPECT_EQ(t.srtStreamId, c.streamId);
    }
    EXPECT_EQ(redactStreamKey("a k1 b k1k1", "k1"), "a **** b ********");
}

TEST(LiveStreamTargetTest, FindsEverySecretOfAnAddress) {
    struct Case {
        std::string url, key;
        std::vector<std::string> secrets;
    };
    const Case cases[] = {
        {"rtmp://a.example/live", "k1", {"k1"}},
        {"rtmp://a.example/live", "", {}},
        {"rtmp://a.example/live/inpath", "", {"inpath"}},
        {"rtmp://a.example/app/instance", "k1", {"k1"}},  // a separate key: the path is the server's
        {"rtmps://u1:p%402@a.example/app?t=tok&s=sig", "", {"u1", "p%402", "p@2", "tok", "sig"}},
        {"srt://a.example:9000?latency=200&passphrase=pp&streamid=sid", "k1", {"k1", "pp", "sid"}},
        {"not an address", "k1", {"k1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto found = liveStreamSecrets(c.url, c.key);
        std::sort(found.begin(), found.end());
        auto expected = c.secrets;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
    }
    EXPECT_EQ(redactStreamSecrets("rtmp://u:ab@h/live/abc", {"ab", "abc"}), "rtmp://u:****@h/live/****");
}

// A secret is blanked where it stands on its own, never inside other words (a short key such as
// "x" or "y" leaves "0x7f" and "tcp_nodelay" alone); an address's secret parts are masked in
// place, the rest as typed.
TEST(LiveStreamTargetTest, SecretsAreBlankedWhereTheyStandAndNowhereElse) {
    struct Redaction {
        std::string text;
        std::vector<std::string> secrets;
        std::string expected;
    };
    const Redaction redactions[] = {
        {"[tcp @ 0x7f3a10] Setting tcp_nodelay=1", {"x", "y"}, "[tcp @ 0x7f3a10] Setting tcp_nodelay=1"},
        {"Could not connect to rtmp://h/live/x: refused",
         {"x"},
         "Could not connect to rtmp://h/live/****: refused"},
        {"fname = y, app = live", {"y"}, "fname = ****, app = live"},
        {"ended at sk-7Hq2Zr9Wx4.", {"sk-7Hq2Zr9Wx4"}, "ended at ****."},
        {"rtmp://u:ab@h/live/abc", {"ab", "abc"}, "rtmp://u:****@h/live/****"},
        {"srt://h:9000?passphrase=Phrase12345&latency=20",
         {"Phrase12345"},
         "srt://h:9000?passphrase=****&latency=20"},
    };
    for (const Redaction& r : redactions) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(redactStreamSecrets(r.text, r.secrets), r.expected);
    }
    struct Mask {
        std::string url, key, mask;
        bool eachCharacter;
        std::string expected;
    };
    const Mask masks[] = {
        {"srt://h:9000?latency=200&passphrase=Phrase12345&streamid=sid", "", "****", false,
         "srt://h:9000?latency=200&passphrase=****&streamid=****"},
        {"srt://h:9000?passphrase=Phrase12345", "", "*", true, "srt://h:9000?passphrase=***********"},
        {"rtmp://h/live/KEYINURL77", "", "****", false, "rtmp://h/live/****"},
        {"rtmp://h/live/x/", "", "\u25cf", true, "rtmp://h/live/\u25cf/"},
        {"rtmps://user:pw@h:443/app?token=t1&s=2", "k1", "****", false,
         "rtmps://****:****@h:443/app?token=****&s=****"},
        {"rtmp://h/app/instance", "k1", "****", false, "rtmp://h/app/instance"},  // the key given apart
        {"rtmp://h/live", "", "****", false, "rtmp://h/live"},
        {"not an address x", "x", "****", false, "not an address x"},
    };
    for (const Mask& m : masks) {
        SCOPED_TRACE(m.url);
        EXPECT_EQ(maskStreamAddress(m.url, m.key, m.mask, m.eachCharacter), m.expected);
    }
    EXPECT_TRUE(streamAddressCarriesKey("rtmp://h/live/KEYINURL77"));
    EXPECT_TRUE(streamAddressCarriesKey("RTMPS://h/live/k?t=1"));
    EXPECT_FALSE(streamAddressCarriesKey("rtmp://h/live/"));
    EXPECT_FALSE(streamAddressCarriesKey("srt://h:9000/a/b"));
    EXPECT_EQ(srtPassphraseFault("srt://h:9000?passphrase=Phrase12345"), "");
    EXPECT_EQ(srtPassphraseFault("srt://h:9000?passphrase=%4123456789"),
              "An SRT passphrase must be 10 to 79 characters long");
    EXPECT_EQ(srtPassphraseFault("rtmp://h/live?passphrase=x"), "");
}

// Malformed addresses are told apart from the rest, and their messages name no secret.
TEST(LiveStreamTargetTest, MalformedAddressesThrowAddressErrorsWithoutSecrets) {
    const std::string urls[] = {"ftp://h/live", "rtmp://", "rtmp://user:Pw5Secret@h:99999/live/KeyInPath7",
                                "srt://h?passphrase=Pass5Phrase", "rtmp://h:1935"};
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        try {
            liveStreamTarget(url, "");
            ADD_FAILURE() << "accepted";
        } catch (const LiveStreamAddressError& e) {
            for (const char* secret : {"Pw5Secret", "KeyInPath7", "Pass5Phrase"})
                EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(
        try { liveStreamTarget("/dev/video99", ""); } catch (const LiveStreamAddressError&){},
        LiveStreamError);  // a device that is not a loopback one is no typing error
}

TEST(LiveStreamLimitsTest, DestinationListsThatCannotWorkAreRefusedBeforeAnyConnection) {
    struct Case {
        std::vector<LiveStreamDestination> more;
        std::string message;
    };
    const Case cases[] = {
        {{{"rtmp://127.0.0.1:9/b", "k"},
          {"rtmp://127.0.0.1:9/c", "k"},
          {"srt://127.0.0.1:9", "k"},
          {"rtmp://127.0.0.1:9/e", "k"}},
         "at most 4 servers"},
        {{{"rtmp://127.0.0.1:9/live/", "Sec4Key"}}, "goes to rtmp://127.0.0.1:9/live twice"},
        {{{"/dev/video99", ""}}, "is not a v4l2loopback device"},
        {{{"ftp://127.0.0.1/x", "Sec4Key"}}, "Unknown stream address scheme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        LiveStreamSettings s;
        s.url = "rtmp://127.0.0.1:9/live";
        s.streamKey = "Sec4Key";
        s.captureMicrophone = false;
        s.moreDestinations = c.more;
        try {
            LiveStream stream(s, nullptr);
            ADD_FAILURE() << "accepted";
        } catch (const LiveStreamError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("Sec4Key"), std::string::npos) << e.what();
        }
    }
}

TEST(LiveStreamLimitsTest, BitRatesOutsideTheOneRangeAreRefusedBeforeAnyConnection) {
    LiveStreamSettings s;
    s.url = "rtmp://127.0.0.1:9/live";
    s.captureMicrophone = false;
    for (const std::int64_t rate : {kMinVideoBitRate - 1, kMaxVideoBitRate + 1}) {
        s.videoBitRate = rate;
        EXPECT_THROW(LiveStream(s, nullptr), LiveStreamError) << rate;
    }
}

TEST(VirtualCameraTest, FindsLoopbackDevicesInNumberOrder) {
    const fs::path root = fs::temp_directory_path() / ("vantry-sysfs-" + std::to_string(::getpid()));
    const fs::path cls = root / "class" / "video4linux";
    for (const char* name : {"video10", "video2", "video0", "videoX", "media0"})
        fs::create_directories(cls / name);
    fs::create_directories(cls / "video0" / "device");  // a camera on a bus
    EXPECT_EQ(virtualCameraDevices(root.string()), (std::vector<std::string>{"/dev/video2", "/dev/video10"}));
    EXPECT_TRUE(virtualCameraDevices((root / "missing").string()).empty());
    fs::remove_all(root);
}

}  // namespace
}  // namespace vantry::platform
