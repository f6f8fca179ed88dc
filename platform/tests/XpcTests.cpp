#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "TestFolder.hpp"
#include "quillfern/HelperInfo.hpp"
#include "quillfern/platform/XpcConnection.hpp"
#include "quillfern/platform/XpcListener.hpp"

using namespace quillfern;
using namespace quillfern::xpc;

namespace {

// Answers every request at once and counts them.
class Recorder : public QuillfernHelperProtocol {
public:
    std::atomic<int> calls{0};
    std::mutex lock;
    std::vector<std::string> texts;

    void versionWithReply(VersionReply reply) override {
        ++calls;
        reply("1");
    }
    void writeHosts(const std::string& text, Reply reply) override {
        ++calls;
        {
            std::lock_guard guard(lock);
            texts.push_back(text);
        }
        reply(text == "fail" ? std::optional<std::string>("no") : std::nullopt);
    }
    void flushDNSWithReply(Reply reply) override {
        ++calls;
        reply(std::nullopt);
    }
};

// What one call on a connection saw, in order.
struct Outcome {
    std::mutex lock;
    std::vector<std::string> events;
    std::promise<void> invalidated;

    void add(std::string event) {
        std::lock_guard guard(lock);
        events.push_back(std::move(event));
    }
};

std::vector<std::string> call(const std::filesystem::path& socket, Request request,
                              std::optional<std::string> requirement = std::nullopt) {
    auto outcome = std::make_shared<Outcome>();
    auto done = outcome->invalidated.get_future();
    {
        Connection connection(socket);
        if (requirement) connection.setPeerRequirement(*requirement);
        connection.setInvalidationHandler([outcome] {
            outcome->add("invalidated");
            outcome->invalidated.set_value();
        });
        connection.resume();
        connection.send(
            std::move(request),
            [outcome, &connection](Reply reply) {
                outcome->add("reply " + reply.value.value_or("<none>"));
                connection.invalidate();
            },
            [outcome](const std::string& reason) { outcome->add("error " + reason); });
        done.wait();
    }
    std::lock_guard guard(outcome->lock);
    return outcome->events;
}

struct Service {
    TestFolder folder;
    std::filesystem::path socket = folder / "s";
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    Listener listener{listenOn(socket)};

    explicit Service(std::optional<std::string> requirement = HelperInfo::clientRequirement()) {
        if (requirement) listener.setConnectionRequirement(*requirement);
        listener.setDelegate([this](ExportedConnection& connection) {
            connection.setExportedObject(recorder);
            connection.resume();
            return true;
        });
        listener.resume();
    }
};

}  // namespace

TEST(Xpc, ARequestGetsItsReplyAndThenTheConnectionEnds) {
    Service service;
    EXPECT_EQ(
        call(service.socket, {"writeHosts:reply:", {std::string("text")}}, HelperInfo::helperRequirement()),
        (std::vector<std::string>{"reply <none>", "invalidated"}));
    EXPECT_EQ(call(service.socket, {"writeHosts:reply:", {std::string("fail")}}),
              (std::vector<std::string>{"reply no", "invalidated"}));
    EXPECT_EQ(call(service.socket, {"versionWithReply:", {}}),
              (std::vector<std::string>{"reply 1", "invalidated"}));
    EXPECT_EQ(service.recorder->calls, 3);
}

TEST(Xpc, NothingListeningInvalidatesBeforeAnyError) {
    TestFolder folder;
    EXPECT_EQ(call(folder / "absent", {"flushDNSWithReply:", {}}),
              (std::vector<std::string>{"invalidated", "error The connection was invalidated."}));
}

TEST(Xpc, PeersThatFailARequirementAreNeverServed) {
    {
        Service refusing("identifier \"com.vandrel.Other\"");
        EXPECT_EQ(call(refusing.socket, {"flushDNSWithReply:", {}}).front(), "invalidated");
        EXPECT_EQ(refusing.recorder->calls, 0);
    }
    {
        Service unparsable("anchor apple");
        EXPECT_EQ(call(unparsable.socket, {"flushDNSWithReply:", {}}).front(), "invalidated");
        EXPECT_EQ(unparsable.recorder->calls, 0);
    }
    {
        Service service;
        EXPECT_EQ(
            call(service.socket, {"flushDNSWithReply:", {}}, "certificate leaf[subject.OU] = \"ZZZZZZZZZZ\"")
                .front(),
            "invalidated");
        EXPECT_EQ(service.recorder->calls, 0);
    }
}

TEST(Xpc, DispatchKnowsExactlyTheThreeSelectors) {
    const std::vector<Request> refused{
        {"writeHosts:reply:", {}},
        {"writeHosts:reply:", {std::nullopt}},
        {"writeHosts:reply:", {std::string("a"), std::string("b")}},
        {"flushDNSWithReply:", {std::string("a")}},
        {"versionWithReply:", {std::nullopt}},
        {"removeHosts:", {}},
        {"writeHosts:", {std::string("a")}},
        {"", {}},
    };
    Recorder recorder;
    for (const auto& request : refused) {
        EXPECT_FALSE(dispatch(recorder, request, [](Reply) { FAIL() << "replied"; })) << request.selector;
    }
    EXPECT_EQ(recorder.calls, 0);

    std::vector<Reply> replies;
    auto keep = [&](Reply reply) { replies.push_back(reply); };
    EXPECT_TRUE(dispatch(recorder, {"versionWithReply:", {}}, keep));
    EXPECT_TRUE(dispatch(recorder, {"writeHosts:reply:", {std::string("fail")}}, keep));
    EXPECT_TRUE(dispatch(recorder, {"flushDNSWithReply:", {}}, keep));
    EXPECT_EQ(replies, (std::vector<Reply>{{"1"}, {"no"}, {std::nullopt}}));
}

TEST(Xpc, AStaleSocketIsReplacedButALiveOneIsNot) {
    TestFolder folder;
    auto path = folder / "s";
    { Listener first(listenOn(path)); }
    Listener second(listenOn(path));  // the first left its socket file behind
    EXPECT_THROW(listenOn(path), std::system_error);
    writeText(folder / "file", "x");
    EXPECT_THROW(listenOn(folder / "file"), std::system_error);
    EXPECT_EQ(readText(folder / "file"), "x");
}

TEST(Xpc, AdministratorsAreRootAndTheGroupsMembers) {
    struct Case {
        uid_t uid;
        const char* group;
        bool admitted;
    };
    // Debian's nobody has nogroup as its primary group and is in no other.
    const std::vector<Case> cases{
        {0, "sudo", true},        {0, "no-such-group", true},      {65534, "sudo", false},
        {65534, "nogroup", true}, {65534, "no-such-group", false}, {4000000, "nogroup", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isRootOrMember(c.uid, c.group), c.admitted) << c.uid << " " << c.group;
    }
}

TEST(Xpc, AConnectionWhoseThreadCantStartIsClosedAndTheNextIsServed) {
    Service service;
    std::atomic<int> refusals{3};
    service.listener.setThreadStarter([&](std::function<void()> work) {
        if (refusals-- > 0) throw std::system_error(EAGAIN, std::generic_category(), "no thread");
        std::thread(std::move(work)).detach();
    });
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(call(service.socket, {"flushDNSWithReply:", {}}).front(), "invalidated");
    }
    EXPECT_EQ(call(service.socket, {"flushDNSWithReply:", {}}),
              (std::vector<std::string>{"reply <none>", "invalidated"}));
    EXPECT_EQ(service.recorder->calls, 1);
}

TEST(Xpc, TheHelloNamesTheInterfaceAndAClientExpectingAnotherSendsNothing) {
    Service service;
    auto outcome = std::make_shared<Outcome>();
    auto done = outcome->invalidated.get_future();
    {
        Connection connection(service.socket);
        connection.setRemoteObjectInterface("SomethingElse");
        connection.setInterfaceHandler([outcome] { outcome->add("unexpected interface"); });
        connection.setInvalidationHandler([outcome] {
            outcome->add("invalidated");
            outcome->invalidated.set_value();
        });
        connection.resume();
        connection.send(
            {"flushDNSWithReply:", {}}, [outcome](Reply) { outcome->add("reply"); },
            [outcome](const std::string&) { outcome->add("error"); });
        done.wait();
    }
    EXPECT_EQ(outcome->events, (std::vector<std::string>{"unexpected interface", "invalidated", "error"}));
    EXPECT_EQ(service.recorder->calls, 0);
}
