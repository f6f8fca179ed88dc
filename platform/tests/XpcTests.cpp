/*
 * Tests the connection layer over a local socket: a Listener made by listenOn accepts connections,
 * checks each peer against a requirement and serves an exported QuillfernHelperProtocol object,
 * while a Connection can check the listener against its own requirement, sends a Request and
 * receives a Reply or an error. The call helper drives one request end to end, invalidating the
 * connection from the reply handler and blocking until the invalidation handler runs, then returns
 * the events in the order they happened. Other tests cover dispatch of the three selectors, where
 * and how listenOn places and protects the socket file, the administrator check, failed thread
 * starts, and the interface named in the hello.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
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
    // calls is atomic and texts is guarded by lock because requests may be served on the
    // listener's threads.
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
        // The text "fail" gets the error "no"; any other text is reported as written.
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
    // Fulfilled by the invalidation handler; a second invalidation would make set_value throw.
    std::promise<void> invalidated;

    void add(std::string event) {
        std::lock_guard guard(lock);
        events.push_back(std::move(event));
    }
};

std::vector<std::string> call(const std::filesystem::path& socket, Request request,
                              std::optional<std::string> requirement = std::nullopt) {
    // Held by shared_ptr so the handlers, which may run on another thread, keep it alive.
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
        // Blocks until invalidation, so every event has been recorded before the connection goes
        // away.
        done.wait();
    }
    // The lock covers handlers that might still be adding events from another thread.
    std::lock_guard guard(outcome->lock);
    return outcome->events;
}

struct Service {
    TestFolder folder;
    std::filesystem::path socket = folder / "s";
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    // Declared last so that it is built after socket, and destroyed first, before recorder and
    // folder.
    Listener listener{listenOn(socket)};

    // The default requirement is the client requirement; std::nullopt skips
    // setConnectionRequirement altogether.
    explicit Service(std::optional<std::string> requirement = HelperInfo::clientRequirement()) {
        if (requirement) listener.setConnectionRequirement(*requirement);
        // The delegate captures this, so the Service must stay where it was built while the
        // listener runs; it gives every connection the same recorder.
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
    // The first call also checks the listener against the helper requirement before sending.
    EXPECT_EQ(
        call(service.socket, {"writeHosts:reply:", {std::string("text")}}, HelperInfo::helperRequirement()),
        (std::vector<std::string>{"reply <none>", "invalidated"}));
    EXPECT_EQ(call(service.socket, {"writeHosts:reply:", {std::string("fail")}}),
              (std::vector<std::string>{"reply no", "invalidated"}));
    EXPECT_EQ(call(service.socket, {"versionWithReply:", {}}),
              (std::vector<std::string>{"reply 1", "invalidated"}));
    // Three calls made, so three requests served.
    EXPECT_EQ(service.recorder->calls, 3);
}

TEST(Xpc, NothingListeningInvalidatesBeforeAnyError) {
    TestFolder folder;
    // With no listener, the invalidation handler runs first and the send's error handler after it,
    // with the invalidation as the reason.
    EXPECT_EQ(call(folder / "absent", {"flushDNSWithReply:", {}}),
              (std::vector<std::string>{"invalidated", "error The connection was invalidated."}));
}

TEST(Xpc, PeersThatFailARequirementAreNeverServed) {
    {
        Service refusing("identifier \"com.vandrel.Other\"");
        // The listener refuses a peer that fails its requirement before any request is served.
        EXPECT_EQ(call(refusing.socket, {"flushDNSWithReply:", {}}).front(), "invalidated");
        EXPECT_EQ(refusing.recorder->calls, 0);
    }
    {
        Service unparsable("anchor apple");
        // Requirement text that can't be parsed refuses every peer rather than admitting them.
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
    // The selector must be one of the three and the arguments must match it exactly: writeHosts
    // needs one present string, and the other two take none.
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
        // A refused request returns false and never calls the reply.
        EXPECT_FALSE(dispatch(recorder, request, [](Reply) { FAIL() << "replied"; })) << request.selector;
    }
    EXPECT_EQ(recorder.calls, 0);

    std::vector<Reply> replies;
    auto keep = [&](Reply reply) { replies.push_back(reply); };
    EXPECT_TRUE(dispatch(recorder, {"versionWithReply:", {}}, keep));
    EXPECT_TRUE(dispatch(recorder, {"writeHosts:reply:", {std::string("fail")}}, keep));
    EXPECT_TRUE(dispatch(recorder, {"flushDNSWithReply:", {}}, keep));
    // Replies arrive in call order: the version, the "fail" error, then success.
    EXPECT_EQ(replies, (std::vector<Reply>{{"1"}, {"no"}, {std::nullopt}}));
}

TEST(Xpc, AStaleSocketIsReplacedButALiveOneIsNot) {
    TestFolder folder;
    auto path = folder / "s";
    { Listener first(listenOn(path)); }
    Listener second(listenOn(path));  // the first left its socket file behind
    // A socket that still has a live listener is not replaced.
    EXPECT_THROW(listenOn(path), std::system_error);
    writeText(folder / "file", "x");
    EXPECT_THROW(listenOn(folder / "file"), std::system_error);
    // A path holding a regular file is refused and the file keeps its content.
    EXPECT_EQ(readText(folder / "file"), "x");
}

// Whoever may change the socket's folder could swap a link to a file of their choosing in for
// the new socket; giving the socket its mode must never reach that file. The racer here runs in a
// folder the listener accepts, so it shows the mode is not set through the path.
TEST(Xpc, ALinkSwappedInForTheNewSocketLeavesItsTargetsModeAlone) {
    TestFolder folder;
    const auto socket = folder / "s";
    const auto target = folder / "target";
    const auto link = folder / "link";
    writeText(target, "secret");
    chmod(target.c_str(), 0600);

    std::atomic<bool> done{false};
    std::atomic<int> swaps{0};
    std::thread racer([&] {
        // The racer swaps link and socket atomically with RENAME_EXCHANGE, so for an instant the
        // new socket's name points at the target.
        symlink(target.c_str(), link.c_str());
        while (!done) {
            // Trades places with the socket the moment it appears; fails harmlessly until then.
            if (renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, socket.c_str(), RENAME_EXCHANGE) != 0) continue;
            struct stat info {};
            // A swap is counted only when what landed at link is really the socket.
            if (lstat(link.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ++swaps;
            unlink(link.c_str());
            // Puts a fresh link back in place for the next round.
            symlink(target.c_str(), link.c_str());
        }
    });
    // The racer wins within a few hundred tries here when the mode is set by path.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int tries = 0;
    mode_t mode = 0600;
    // Up to 20000 tries or ten seconds, stopping early as soon as the target's mode changes.
    for (; tries < 20000 && mode == 0600 && std::chrono::steady_clock::now() < until; ++tries) {
        try {
            // listenOn returns the listening descriptor, which is closed at once since only the
            // socket's creation matters here.
            close(listenOn(socket));
        } catch (const std::system_error&) {
            // The listener may find the link in place of its socket and give up: that is fine.
        }
        std::error_code ignored;
        std::filesystem::remove(socket, ignored);
        struct stat info {};
        // The lower twelve bits hold the permissions; a failed stat gives 0, which also ends the
        // loop and fails the check.
        mode = stat(target.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
    done = true;
    racer.join();
    EXPECT_EQ(mode, 0600u) << "after " << tries << " tries, " << swaps << " sockets swapped";
    EXPECT_EQ(readText(target), "secret");
}

// Anyone who may add, remove or rename entries in the folder could swap the socket for something
// else; only root and the listener's own user may hold such a folder.
TEST(Xpc, ASocketIsMadeOnlyInAFolderNoOtherUserMayChange) {
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
        bool accepted;
    };
    const uid_t self = geteuid();
    const std::vector<Case> cases{
        {"private", 0700, self, true},
        {"others may enter", 0755, self, true},
        {"group may write", 0770, self, false},
        {"anyone may write", 0777, self, false},
        {"anyone may write, sticky like /tmp", 01777, self, false},
        {"another user's", 0755, 65534, false},
        {"another user's, private", 0700, 65534, false},
    };
    // The socket keeps its mode whatever the process's umask.
    const mode_t umaskBefore = umask(0077);
    for (const auto& c : cases) {
        // Handing a folder to another owner needs root, so without it those cases are skipped.
        if (c.owner != self && self != 0) continue;  // only root can give a folder away
        TestFolder base;
        const auto folder = base / "run";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chown(folder.c_str(), c.owner, static_cast<gid_t>(-1)), 0) << c.name;
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0) << c.name;
        const auto socket = folder / "s";
        if (!c.accepted) {
            EXPECT_THROW(listenOn(socket), std::system_error) << c.name;
            // symlink_status also catches a dangling entry: a refused listenOn leaves nothing
            // behind in the folder.
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket))) << c.name;
            continue;
        }
        int fd = -1;
        EXPECT_NO_THROW(fd = listenOn(socket)) << c.name;
        struct stat info {};
        ASSERT_EQ(lstat(socket.c_str(), &info), 0) << c.name;
        EXPECT_TRUE(S_ISSOCK(info.st_mode)) << c.name;
        // The socket is open to every local user.
        EXPECT_EQ(info.st_mode & 07777, 0666u) << c.name;
        close(fd);
    }
    umask(umaskBefore);

    // A link standing for the folder is not followed, even to a folder that would do.
    TestFolder base;
    std::filesystem::create_directory(base / "real");
    std::filesystem::create_directory_symlink(base / "real", base / "link");
    // The last folder in the path is a symlink to a folder that would qualify, and listenOn still
    // refuses it and creates nothing in the real folder.
    EXPECT_THROW(listenOn(base / "link" / "s"), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(base / "real" / "s"));

    // Straight in /tmp, where every user may make entries.
    const std::filesystem::path inTmp = "/tmp/qf-" + std::to_string(getpid()) + ".sock";
    try {
        close(listenOn(inTmp));
        ADD_FAILURE() << "listened straight in /tmp";
        // Removes the socket only if listening wrongly succeeded.
        std::filesystem::remove(inTmp);
    } catch (const std::system_error&) {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(inTmp)));
    }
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
        // Root is admitted even for a group that doesn't exist; other users are admitted only
        // through membership, including by primary group, and a group that doesn't exist admits
        // nobody else.
        EXPECT_EQ(isRootOrMember(c.uid, c.group), c.admitted) << c.uid << " " << c.group;
    }
}

TEST(Xpc, AConnectionWhoseThreadCantStartIsClosedAndTheNextIsServed) {
    Service service;
    std::atomic<int> refusals{3};
    service.listener.setThreadStarter([&](std::function<void()> work) {
        // Post-decrement throws while the counter reads 3, 2 and 1, so exactly three thread starts
        // fail and the fourth succeeds.
        if (refusals-- > 0) throw std::system_error(EAGAIN, std::generic_category(), "no thread");
        std::thread(std::move(work)).detach();
    });
    for (int i = 0; i < 3; ++i) {
        // Each connection whose thread can't start is closed, which the client sees as
        // invalidation, and the listener keeps accepting.
        EXPECT_EQ(call(service.socket, {"flushDNSWithReply:", {}}).front(), "invalidated");
    }
    EXPECT_EQ(call(service.socket, {"flushDNSWithReply:", {}}),
              (std::vector<std::string>{"reply <none>", "invalidated"}));
    // Only the fourth connection reached the recorder.
    EXPECT_EQ(service.recorder->calls, 1);
}

TEST(Xpc, TheHelloNamesTheInterfaceAndAClientExpectingAnotherSendsNothing) {
    Service service;
    auto outcome = std::make_shared<Outcome>();
    auto done = outcome->invalidated.get_future();
    {
        Connection connection(service.socket);
        // The client expects an interface the listener's hello doesn't name.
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
    // The mismatch is reported first, then the invalidation, then the pending send's error; the
    // service never sees the request.
    EXPECT_EQ(outcome->events, (std::vector<std::string>{"unexpected interface", "invalidated", "error"}));
    EXPECT_EQ(service.recorder->calls, 0);
}
